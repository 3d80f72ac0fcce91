/*
 * Integration tests for QEL::DeviceFinder, run against simulated units and against hand-built HTTP
 * answers. Each fixture test starts the simulator at a loopback address through startUnit and
 * points DEVICE_IP at it. The tests then check the integer outcome codes of checkRightDevice and
 * loadAndCheck, the serial and port read from the unit's pages, the log lines for rejected
 * answers, and the tree properties that findDevice publishes. Faults set through sim.control
 * provoke error pages, short pages, missing ports and slow answers. The DevicePage test calls the
 * static page judges directly, with no simulator running.
 */
#include "LinkFixture.h"

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
constexpr const char* unitAddress = "127.0.0.2";

class DeviceFinderTest : public LinkFixture
{
protected:
    // The serial is appended after a comma, so one string can carry further comma-separated
    // fields, as the OTHERDEV test does. The unit serves its stream port as 9123, which
    // PortFromTheInfoPage expects back. A failed ASSERT_TRUE here returns only from this helper,
    // not from the calling test.
    void startUnit (const std::string& serial = "0123456789", std::vector<std::string> extra = {})
    {
        std::vector<std::string> args { "--unit", std::string (unitAddress) + "," + serial, "--rate", "0",
                                        "--stream-port", "9123" };
        args.insert (args.end(), extra.begin(), extra.end());
        ASSERT_TRUE (sim.start (args)) << sim.error();
        // The finder sends its requests to DEVICE_IP, so the address is set only once the unit is
        // listening.
        setDeviceIp (unitAddress);
    }
};
} // namespace

TEST_F (DeviceFinderTest, CheckRightDeviceOutcomes)
{
    startUnit();

    // An empty SERIAL is judged by the page alone, so it gives 1, the same code as a matching
    // serial.
    EXPECT_EQ (finder->checkRightDevice (0), 1) << "no serial known yet: this device's page";

    tree.setProperty (IDs::SERIAL, "0123456789", nullptr);
    EXPECT_EQ (finder->checkRightDevice (0), 1);

    tree.setProperty (IDs::SERIAL, "9999999999", nullptr);
    EXPECT_EQ (finder->checkRightDevice (0), 2) << "right device, other serial";

    // A wrong device name outranks the serial check: -9 even though the serial differs.
    tree.setProperty (IDs::DEVICE_NAME, "OTHERDEV", nullptr);
    EXPECT_EQ (finder->checkRightDevice (0), -9);
    // The name is restored so that the next check fails only on the address.
    tree.setProperty (IDs::DEVICE_NAME, "VARDORC", nullptr);

    setDeviceIp ("127.0.0.9");
    EXPECT_EQ (finder->checkRightDevice (0), -2);
}

// With no serial known, nothing but a device page of this device is the unit:
// other web servers answer long pages too, and the type text is mostly empty.
TEST (DevicePage, WithoutASerialOnlyThisDevicesPageIsAccepted)
{
    // The body is padded with spaces to at least 200 characters, so only the "too short" case,
    // which is unpadded, fails on length. For example, a 150-character answer gets 50 spaces; jmax
    // keeps the count at zero for longer answers.
    const auto page = [] (const juce::String& body)
    {
        auto text = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<html><body>\n" + body
                    + "\n</body></html>\n";
        return text + juce::String::repeatedString (" ", juce::jmax (0, 200 - text.length()));
    };
    // The fields as the unit's /dinfo page has them.
    const auto unitPage = page ("<p>Device: VARDORC</p>\n<p>Type: Vardo</p>\n<p>SNR: \"0123456789\"</p>\n<p>IP: 127.0.0.2</p>");

    struct Case
    {
        const char* name;
        juce::String answer;
        bool devicePage;
        // withoutType is the result with an empty type text, and withType is the result with
        // "Vardo".
        int withoutType, withType; // judged with the type text "" and "Vardo"
    };
    // "another type" is still a device page, and it is rejected only when the type "Vardo" is
    // required.
    const Case cases[] = {
        { "the unit's page", unitPage, true, 1, 1 },
        { "a router's start page", page ("<h1>Welcome</h1><p>Please log in to configure your router.</p>"), false, -1, -1 },
        { "another device", page ("<p>Device: VARDORC2</p><p>Type: Vardo</p><p>SNR: \"0123456789\"</p>"), false, -1, -1 },
        { "the name inside a word", page ("<p>XVARDORC Vardo SNR: \"0123456789\"</p>"), false, -1, -1 },
        { "no serial field", page ("<p>Device: VARDORC</p><p>Type: Vardo</p>"), false, -1, -1 },
        { "an unclosed serial field", page ("<p>Device: VARDORC</p><p>Type: Vardo</p><p>SNR: 0123456789</p>"), false, -1, -1 },
        { "an empty serial", page ("<p>Device: VARDORC</p><p>Type: Vardo</p><p>SNR: \"\"</p>"), false, -1, -1 },
        { "another type", page ("<p>Device: VARDORC</p><p>Type: Other</p><p>SNR: \"0123456789\"</p>"), true, 1, -1 },
        { "an error page", unitPage.replace ("200 OK", "404 Not Found"), false, -1, -1 },
        { "too short", "VARDORC Vardo SNR: \"0123456789\"", false, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (QEL::DeviceFinder::isDevicePage (c.answer, "VARDORC"), c.devicePage);
        // In these cases judgeDeviceAnswer gives 1 for an accepted answer and -1 for every
        // rejection.
        EXPECT_EQ (QEL::DeviceFinder::judgeDeviceAnswer (c.answer, "VARDORC", {}, {}), c.withoutType);
        EXPECT_EQ (QEL::DeviceFinder::judgeDeviceAnswer (c.answer, "VARDORC", {}, "Vardo"), c.withType);
    }
    EXPECT_FALSE (QEL::DeviceFinder::isDevicePage (unitPage, {})) << "no device name, no device";
}

TEST_F (DeviceFinderTest, WithoutASerialAnotherDeviceIsNotTheUnit)
{
    // A device of another kind at the address, with a long page and a serial field.
    startUnit ("0123456789,OTHERDEV");
    EXPECT_EQ (finder->checkRightDevice (0), -1);
    EXPECT_EQ (finder->loadAndCheck(), -1);

    tree.setProperty (IDs::SERIAL, "0123456789", nullptr);
    // Once a serial is known, a device with another name yields the name-mismatch code -9 instead
    // of the plain -1.
    EXPECT_EQ (finder->checkRightDevice (0), -9) << "with a serial the result codes stay";
}

TEST_F (DeviceFinderTest, ASerialContaining404IsStillTheRightUnit)
{
    // The serial contains the digits 404, which the search for an error status in the answer must
    // not mistake for a 404 page.
    startUnit ("1404040404");
    tree.setProperty (IDs::SERIAL, "1404040404", nullptr);
    EXPECT_EQ (finder->checkRightDevice (0), 1);
    EXPECT_EQ (finder->getSerialFromDevice (unitAddress), "1404040404");
    EXPECT_EQ (finder->loadAndCheck(), 1);
}

TEST_F (DeviceFinderTest, ErrorAndShortPagesAreRejectedWithALogLine)
{
    startUnit ("0123456789", { "--fault", "404" });
    EXPECT_EQ (finder->checkRightDevice (0), -1);
    // Rejections are logged with code 101 and name the method that rejected the answer.
    EXPECT_TRUE (logText().contains ("101:::Error in CheckRightDevice, find 404:::"));
    EXPECT_EQ (finder->getSerialFromDevice (unitAddress), "Error");
    EXPECT_TRUE (logText().contains ("101:::Error in GetSerialFromDevice, find 404 1:::"));

    ASSERT_TRUE (sim.control.clearFaults (""));
    // The faults are cleared first so that only the 150-character answer is in effect.
    ASSERT_TRUE (sim.control.setFault ("", "short 150"));
    EXPECT_EQ (finder->checkRightDevice (0), -1);
    EXPECT_TRUE (logText().contains ("101:::Error in CheckRightDevice, length is 150 returned = "));
    // The logged length line ends with the probe result 1 and then the source file name.
    EXPECT_TRUE (logText().contains (" 1:::DeviceFinder.cpp:::")) << "the probe result ends the line";
    EXPECT_EQ (finder->getSerialFromDevice (unitAddress), "Error");
}

TEST_F (DeviceFinderTest, SerialComesFromTheMarkedField)
{
    startUnit ("0123456789");
    EXPECT_EQ (finder->getSerialFromDevice (unitAddress), "0123456789");
    // An address with no unit and text that is not an address both yield "Error".
    EXPECT_EQ (finder->getSerialFromDevice ("127.0.0.9"), "Error");
    EXPECT_EQ (finder->getSerialFromDevice ("not an address"), "Error");
}

TEST_F (DeviceFinderTest, PortFromTheInfoPage)
{
    startUnit();
    EXPECT_EQ (finder->getDevicePort (unitAddress), 9123);
    EXPECT_EQ ((int) tree[IDs::DEVICE_PORT], 9123);

    // A 500 answer from the info page returns -1 and leaves DEVICE_PORT and DEVICE_IP as they
    // were.
    ASSERT_TRUE (sim.control.setFault ("", "info500"));
    EXPECT_EQ (finder->getDevicePort (unitAddress), -1);
    EXPECT_EQ ((int) tree[IDs::DEVICE_PORT], 9123) << "a 500 answer changes nothing";

    ASSERT_TRUE (sim.control.clearFaults (""));
    // A page that answers but has no port resets DEVICE_PORT to 0 and clears DEVICE_IP.
    ASSERT_TRUE (sim.control.setFault ("", "noport"));
    EXPECT_EQ (finder->getDevicePort (unitAddress), -1);
    EXPECT_EQ ((int) tree[IDs::DEVICE_PORT], 0);
    EXPECT_EQ (tree[IDs::DEVICE_IP].toString(), "") << "no port: the address is dropped";
}

TEST_F (DeviceFinderTest, AUnitTooSlowForTheInfoPageKeepsItsAddress)
{
    startUnit();
    ASSERT_EQ (finder->getDevicePort (unitAddress), 9123);

    // No answer within the read time-out is no answer, not a page without a port.
    ASSERT_TRUE (sim.control.setFault ("", "slow 2500"));
    EXPECT_EQ (finder->getDevicePort (unitAddress), -1);
    EXPECT_EQ ((int) tree[IDs::DEVICE_PORT], -1);
    EXPECT_EQ (tree[IDs::DEVICE_IP].toString(), unitAddress);
}

TEST_F (DeviceFinderTest, ARefusedInfoRequestYieldsNoPortFromAnOldAnswer)
{
    startUnit();
    ASSERT_EQ (finder->getDevicePort (unitAddress), 9123); // the client now holds a good answer

    // The client held a good answer before this call, so a -1 here shows the old answer is not
    // reused.
    setDeviceIp ("127.0.0.9"); // requests go to DEVICE_IP: now nothing listens
    EXPECT_EQ (finder->getDevicePort ("127.0.0.9"), -1);
    EXPECT_EQ ((int) tree[IDs::DEVICE_PORT], -1);
}

TEST_F (DeviceFinderTest, LoadAndCheckTheKnownAddress)
{
    // Before startUnit no address is set, so there is nothing to load and the result is -1.
    EXPECT_EQ (finder->loadAndCheck(), -1) << "no address: nothing to check";

    startUnit();
    tree.setProperty (IDs::SERIAL, "0123456789", nullptr);
    EXPECT_EQ (finder->loadAndCheck(), 1);

    tree.setProperty (IDs::SERIAL, "9999999999", nullptr);
    EXPECT_EQ (finder->loadAndCheck(), -1);
    // Log code 121 marks a wrong device; a wrong serial alone never writes it and keeps DEVICE_IP.
    EXPECT_FALSE (logText().contains ("121:::")) << "a wrong serial is not the wrong device";
    EXPECT_EQ (tree[IDs::DEVICE_IP].toString(), unitAddress);

    tree.setProperty (IDs::DEVICE_NAME, "OTHERDEV", nullptr);
    EXPECT_EQ (finder->loadAndCheck(), -1);
    // The log file path follows DEVICE_NAME, so the 121 line is looked for under OTHERDEV.
    EXPECT_TRUE (home.getChildFile (".local/share/Morvanelle/OTHERDEV/Log.txt").loadFileAsString().contains ("121:::"));
    EXPECT_EQ (tree[IDs::DEVICE_IP].toString(), unitAddress) << "it still delivers a serial: the address stays";
}

TEST_F (DeviceFinderTest, FindDeviceWithTheKnownAddressPublishesTheOutcome)
{
    startUnit();
    tree.setProperty (IDs::SERIAL, "0123456789", nullptr);

    // findDevice first tries the known address. On success it logs code 35, publishes serial, port
    // and result 1, sets CONNECTION, and clears the finder, checker and searching flags.
    EXPECT_TRUE (finder->findDevice());

    EXPECT_TRUE (logText().contains ("35:::Device gefunden :::"));
    EXPECT_EQ (tree[IDs::SERIAL].toString(), "0123456789");
    EXPECT_EQ ((int) tree[IDs::DEVICE_PORT], 9123);
    EXPECT_FALSE ((bool) tree[IDs::DEVICE_FINDER]);
    EXPECT_TRUE ((bool) tree[IDs::CONNECTION]);
    EXPECT_FALSE ((bool) tree[IDs::DEVICE_CHECKER]);
    EXPECT_EQ ((int) tree[IDs::DEVICE_FINDER_RESULT], 1);
    EXPECT_FALSE ((bool) tree[IDs::DEVICE_FINDER_SEARCHING]);
}

TEST_F (DeviceFinderTest, FindDeviceWithNoUnitAndOnlyLoopbackGivesUp)
{
    // Inside the test's namespace only loopback exists: the sweep cannot start.
    EXPECT_FALSE (finder->findDevice());
    EXPECT_FALSE ((bool) tree[IDs::DEVICE_FINDER_SEARCHING]);
    EXPECT_FALSE ((bool) tree[IDs::BROADCAST]);
    EXPECT_FALSE (tree.hasProperty (IDs::DEVICE_COUNT));
}
