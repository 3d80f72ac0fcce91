#include "DeviceFixture.h"
#include "NetLab.h"
#include "StatusLine.h"

#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

// Several units and several instances on one computer, in one process or in
// two (as a sandboxing host runs them): each instance on its own unit, one
// sweep on the wire for all, each datagram to the instance bound to its
// sender. Two simulated units in the namespace lab.
using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
const std::string serialA ("0123456789"), serialB ("1111111111");
const juce::String addressOne ("192.0.2.2"), addressTwo ("192.0.2.3");

float panelOf (const std::string& serial, int id) { return 10.0f * (float) id + (serial == serialA ? 0.5f : 3.5f); }
float sessionOf (const std::string& serial, int id) { return 100.0f + 7.0f * (float) id + (serial == serialA ? 0.25f : 1.75f); }

juce::String addressOf (QEL::Vardo& d) { return d.getSettingsTree()[IDs::DEVICE_IP].toString().trim(); }
std::string serialOf (QEL::Vardo& d) { return d.getSettingsTree()[IDs::SERIAL].toString().toStdString(); }
bool connected (QEL::Vardo& d) { return addressOf (d).isNotEmpty() && ! (bool) d.getSettingsTree()[IDs::PLUGIN_INIT]; }

class UnitDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useFreshHome();
        ASSERT_TRUE (lab.create ({ addressOne.toStdString(), addressTwo.toStdString() })) << lab.error();
    }

    /** Unit A at `a`, unit B at `b`, their front panels at panelOf. */
    bool powerOn (const juce::String& a, const juce::String& b)
    {
        addressA = a;
        addressB = b;
        if (! sim.start ({ "--unit", (a + "," + juce::String (serialA)).toStdString(), "--unit",
                           (b + "," + juce::String (serialB)).toStdString(), "--rate", "50", "--stream-port", "9123",
                           "--control", addressOne.toStdString() + ":7000" },
                         lab.enterUnitNamespace()))
            return false;
        for (int id = 1; id <= 9; ++id)
            if (! sim.control.setControl (unitOf (serialA), id, panelOf (serialA, id))
                || ! sim.control.setControl (unitOf (serialB), id, panelOf (serialB, id)))
                return false;
        return true;
    }

    std::string unitOf (const std::string& serial) const
    {
        return (serial == serialA ? addressA : addressB).toStdString();
    }

    float unitPosition (const std::string& serial, int id)
    {
        const auto reading = sim.control.control (unitOf (serial), id);
        return reading ? (float) reading->first : -1.0f;
    }

    /** Discovery answers the unit gave: one per sweep that reached it. */
    int sweepsSeenBy (const std::string& serial)
    {
        const auto stats = sim.control.query (unitOf (serial), "stats");
        if (! stats)
            return -1;
        const auto at = stats->find ("discovery=");
        return at == std::string::npos ? -1 : std::stoi (stats->substr (at + 10));
    }

    /** Every knob of `d` and of its unit at `expected`. */
    ::testing::AssertionResult agreeOn (QEL::Vardo& d, const std::string& serial, float (*expected) (const std::string&, int),
                                        int timeoutMs = 12000)
    {
        const auto agree = [&]
        {
            for (int id = 1; id <= 9; ++id)
                if (std::abs (valueIn (d, id) - expected (serial, id)) > 0.01f
                    || std::abs (unitPosition (serial, id) - expected (serial, id)) > 0.01f)
                    return false;
            return true;
        };
        if (waitFor (agree, timeoutMs))
            return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "unit " << serial << " (instance bound to " << serialOf (d) << " at "
                                                     << addressOf (d) << "):\n";
        for (int id = 1; id <= 9; ++id)
            failure << "knob " << id << ": host " << valueIn (d, id) << ", unit " << unitPosition (serial, id)
                    << ", expected " << expected (serial, id) << "\n";
        return failure;
    }

    NetLab lab;
    SimUnits sim;
    juce::String addressA, addressB;
};

//==============================================================================
// The second process of the two-process test: one fresh instance that reports
// the unit it took, then the hand turns it follows (values from the parent).
int runChild()
{
    const auto report = juce::File (juce::SystemStats::getEnvironmentVariable ("VARDO_DIRECTORY_REPORT", {}));
    const auto values = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("VARDO_DIRECTORY_VALUES", {}), ",", {});
    const auto say = [&report] (const juce::String& line) { report.appendText (line + "\n"); };

    QEL::Vardo device;
    if (! waitFor ([&] { return connected (device); }, 10000))
        return 2;
    say ("serial " + juce::String (serialOf (device)));

    for (const auto& v : values)
    {
        if (! waitFor ([&] { return std::abs (valueIn (device, 4) - v.getFloatValue()) < 0.01f; }, 10000))
        {
            say ("stuck at " + juce::String (valueIn (device, 4)) + " waiting for " + v + ", role "
                 + juce::String ((int) device.getUnitDirectory().getRole()));
            return 3;
        }
        say ("followed " + v);
    }
    return 0;
}
} // namespace

TEST (UnitDirectoryChild, FollowsItsUnit)
{
    if (juce::SystemStats::getEnvironmentVariable ("VARDO_DIRECTORY_REPORT", {}).isEmpty())
        GTEST_SKIP() << "runs only as the second process of the two-process test";
    useFreshHome();
    const auto code = runChild();
    // The instance is gone; the framework's own threads may still run, so
    // the process ends without tearing its statics down under them.
    std::fflush (nullptr);
    std::_Exit (code);
}

//==============================================================================
// Two instances made together: two units, one sweep, each on its own unit
// and following the hand turns of its own unit only.
TEST_F (UnitDirectoryTest, TwoFreshInstancesTakeTwoUnitsWithOneSweep)
{
    ASSERT_TRUE (powerOn (addressOne, addressTwo));
    QEL::Vardo first, second;
    ASSERT_TRUE (waitFor ([&] { return connected (first) && connected (second); }, 10000))
        << "first at '" << addressOf (first) << "', second at '" << addressOf (second) << "'";

    EXPECT_NE (serialOf (first), serialOf (second)) << "two fresh instances took one unit";
    EXPECT_EQ (sweepsSeenBy (serialA), 1);
    EXPECT_EQ (sweepsSeenBy (serialB), 1);
    EXPECT_EQ (first.countOtherInstancesOnUnit(), 0);
    EXPECT_EQ (second.countOtherInstancesOnUnit(), 0);

    // One stream port, two units: each datagram reaches the instance of its sender.
    ASSERT_TRUE (sim.control.setControl (unitOf (serialOf (first)), 4, 201.0, true));
    ASSERT_TRUE (sim.control.setControl (unitOf (serialOf (second)), 4, 102.0, true));
    EXPECT_TRUE (waitFor ([&] { return valueIn (first, 4) == 201.0f && valueIn (second, 4) == 102.0f; }, 5000))
        << "first " << valueIn (first, 4) << ", second " << valueIn (second, 4);
    for (int id : { 1, 6, 9 })
    {
        EXPECT_FLOAT_EQ (valueIn (first, id), panelOf (serialOf (first), id));
        EXPECT_FLOAT_EQ (valueIn (second, id), panelOf (serialOf (second), id));
    }
}

// A duplicated track: the copy is bound to the same unit. Both say so, and
// Change Device lists every unit, marking the one the other instance holds.
TEST_F (UnitDirectoryTest, ADuplicatedInstanceSaysSoAndTheMenuMarksItsUnit)
{
    ASSERT_TRUE (powerOn (addressOne, addressTwo));
    QEL::Vardo original;
    ASSERT_TRUE (waitFor ([&] { return connected (original); }, 10000));
    juce::MemoryBlock chunk;
    original.getStateInformation (chunk);

    QEL::Vardo copy;
    copy.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (waitFor ([&] { return addressOf (copy) == addressOf (original); }, 10000));
    EXPECT_EQ (serialOf (copy), serialOf (original));
    EXPECT_TRUE (waitFor ([&] { return original.countOtherInstancesOnUnit() == 1 && copy.countOtherInstancesOnUnit() == 1; }, 3000));

    QEL::StatusLine line (original, original.getSettingsTree(), {});
    EXPECT_TRUE (waitFor ([&] { return line.getText().startsWith ("Also controlled by another instance"); }, 4000)) << line.getText();

    const auto units = copy.getKnownUnits();
    ASSERT_EQ (units.size(), 2u) << "both units belong in Change Device";
    for (const auto& u : units)
        EXPECT_EQ (u.boundElsewhere, u.serial.toStdString() == serialOf (original)) << u.serial << " at " << u.address;

    // Once the copy moves to the other unit, neither is shared any more.
    const auto other = serialOf (original) == serialA ? addressB : addressA;
    copy.setIPAddress (other);
    EXPECT_TRUE (waitFor ([&] { return connected (copy) && addressOf (copy) == other; }, 10000));
    EXPECT_TRUE (waitFor ([&] { return original.countOtherInstancesOnUnit() == 0 && copy.countOtherInstancesOnUnit() == 0; }, 3000));
    EXPECT_TRUE (waitFor ([&] { return line.getText().startsWith ("Connected: "); }, 4000)) << line.getText();
}

// After a reopen with the units' addresses swapped (DHCP), each instance
// finds its own serial and recalls its session onto it.
TEST_F (UnitDirectoryTest, SwappedAddressesAfterAReopenEachFindsItsOwnUnit)
{
    ASSERT_TRUE (powerOn (addressOne, addressTwo));
    juce::MemoryBlock chunkOne, chunkTwo;
    std::string serialOne, serialTwo;
    {
        QEL::Vardo first, second;
        ASSERT_TRUE (waitFor ([&] { return connected (first) && connected (second); }, 10000));
        serialOne = serialOf (first);
        serialTwo = serialOf (second);
        ASSERT_NE (serialOne, serialTwo);
        for (int id = 1; id <= 9; ++id)
        {
            setIn (first, id, sessionOf (serialOne, id));
            setIn (second, id, sessionOf (serialTwo, id));
        }
        ASSERT_TRUE (agreeOn (first, serialOne, sessionOf));
        ASSERT_TRUE (agreeOn (second, serialTwo, sessionOf));
        first.getStateInformation (chunkOne);
        second.getStateInformation (chunkTwo);
    }

    sim.stop();
    ASSERT_TRUE (powerOn (addressTwo, addressOne)); // A where B was and the reverse, panels moved by hand meanwhile

    // The project reopened: nothing is looked for before the restores (a
    // restore drops the start-up search anyway), so however long making the
    // instances takes, their searches start only with the two restores, one
    // right after the other.
    QEL::Vardo first;
    first.getDeviceLink()->cancel();
    QEL::Vardo second;
    second.getDeviceLink()->cancel();
    ASSERT_EQ (sweepsSeenBy (serialA), 0);
    ASSERT_EQ (sweepsSeenBy (serialB), 0);
    first.setStateInformation (chunkOne.getData(), (int) chunkOne.getSize());
    second.setStateInformation (chunkTwo.getData(), (int) chunkTwo.getSize());

    EXPECT_TRUE (agreeOn (first, serialOne, sessionOf));
    EXPECT_TRUE (agreeOn (second, serialTwo, sessionOf));
    EXPECT_EQ (serialOf (first), serialOne);
    EXPECT_EQ (serialOf (second), serialTwo);
    EXPECT_EQ (addressOf (first), (serialOne == serialA ? addressA : addressB));
    EXPECT_EQ (addressOf (second), (serialTwo == serialA ? addressA : addressB));

    // Each old address answered with the other serial: one sweep, shared.
    EXPECT_EQ (sweepsSeenBy (serialA), 1);
    EXPECT_EQ (sweepsSeenBy (serialB), 1);
}

//==============================================================================
// Sweeps end by what they found: a fresh instance takes the units that
// answered together and does not wait out the answer window; a unit that
// answers late, within the second it may take, is still found.
class SweepEndTest : public ::testing::Test
{
protected:
    void SetUp() override { useFreshHome(); }

    /** Units at 192.0.2.2 and up, serials 1000000000 + index, each with its discovery answer `lateMs` late. */
    bool powerOn (const std::vector<int>& lateMs)
    {
        std::vector<std::string> addresses;
        for (size_t i = 0; i < lateMs.size(); ++i)
            addresses.push_back ("192.0.2." + std::to_string (2 + i));
        if (! lab.create (addresses))
            return false;

        std::vector<std::string> args { "--rate", "50", "--stream-port", "9124", "--control", addresses[0] + ":7000" };
        for (size_t i = 0; i < lateMs.size(); ++i)
        {
            args.push_back ("--unit");
            args.push_back (addresses[i] + "," + serial (i));
        }
        if (! sim.start (args, lab.enterUnitNamespace()))
            return false;
        for (size_t i = 0; i < lateMs.size(); ++i)
            if (lateMs[i] > 0 && ! sim.control.setFault (addresses[i], "late " + std::to_string (lateMs[i])))
                return false;
        units = addresses;
        return true;
    }

    static std::string serial (size_t index) { return std::to_string (1000000000 + index); }

    int discoveryAnswers (size_t index)
    {
        const auto stats = sim.control.query (units[index], "stats");
        const auto at = stats ? stats->find ("discovery=") : std::string::npos;
        return at == std::string::npos ? -1 : std::stoi (stats->substr (at + 10));
    }

    NetLab lab;
    SimUnits sim;
    std::vector<std::string> units;
};

// Four tracks of a project saved before any unit was met, opened together:
// each instance looks for a unit as a fresh one does, and all four are served
// by one sweep. Each is restored as it is made, which drops its start-up
// search; the search that follows a restore is asked for on the message
// thread, so all four start together once the loop runs, however long
// making the instances took.
TEST_F (SweepEndTest, FourFreshInstancesTakeFourUnitsWithOneSweep)
{
    ASSERT_TRUE (powerOn ({ 0, 0, 0, 0 })) << lab.error() << sim.error();
    std::vector<std::unique_ptr<QEL::Vardo>> instances;
    for (int i = 0; i < 4; ++i)
    {
        auto& d = *instances.emplace_back (std::make_unique<QEL::Vardo>());
        juce::MemoryBlock neverConnected;
        d.getStateInformation (neverConnected);
        d.setStateInformation (neverConnected.getData(), (int) neverConnected.getSize());
    }
    for (size_t i = 0; i < 4; ++i)
        ASSERT_EQ (discoveryAnswers (i), 0) << "unit " << i << " was looked for before the instances were all there";

    ASSERT_TRUE (waitFor ([&] { return std::all_of (instances.begin(), instances.end(), [] (auto& d) { return connected (*d); }); }, 10000));
    std::set<std::string> taken;
    for (auto& d : instances)
        taken.insert (serialOf (*d));
    EXPECT_EQ (taken.size(), 4u) << "fresh instances shared a unit";
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (discoveryAnswers (i), 1) << "unit " << i;
}

// What each search takes from a fast unit and one that answers 700 ms late.
TEST_F (SweepEndTest, ALateUnitIsFoundYetDoesNotHoldUpTheOthers)
{
    ASSERT_TRUE (powerOn ({ 0, 700 })) << lab.error() << sim.error();

    // A fresh instance takes the fast unit; its sweep ended before the late
    // answer came, so the late unit is not even listed.
    {
        QEL::Vardo fresh;
        ASSERT_TRUE (waitFor ([&] { return connected (fresh); }, 10000));
        EXPECT_EQ (serialOf (fresh), serial (0));
        EXPECT_EQ (fresh.getSettingsTree().getChildWithName (IDs::DEVICE_IP_LIST).getNumChildren(), 1);
    }

    // Held by another instance, the fast unit is no longer free: the next
    // fresh instance waits for the late one and takes it.
    QEL::Vardo holder;
    ASSERT_TRUE (waitFor ([&] { return connected (holder); }, 10000));
    ASSERT_EQ (serialOf (holder), serial (0));
    QEL::Vardo second;
    ASSERT_TRUE (waitFor ([&] { return connected (second); }, 10000));
    EXPECT_EQ (serialOf (second), serial (1));

    // A project bound to the late unit at an address it no longer has: the
    // search for its serial waits for the late answer.
    juce::MemoryBlock chunk;
    second.getStateInformation (chunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (xml->hasAttribute (IDs::DEVICE_IP.toString()));
    xml->setAttribute (IDs::DEVICE_IP.toString(), "192.0.2.9");
    xml->setAttribute (IDs::LAST_DEVICE_IP.toString(), "192.0.2.9");
    juce::AudioProcessor::copyXmlToBinary (*xml, chunk);
    QEL::Vardo restored;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (waitFor ([&] { return addressOf (restored) == juce::String (units[1]); }, 10000))
        << "restored instance at '" << addressOf (restored) << "'";
    EXPECT_EQ (serialOf (restored), serial (1));
}

// Two processes, as a sandboxing host runs instances: the second takes the
// other unit through the first's sweep, each follows its own unit's hand
// turns although one process reads the stream port, and when the serving
// process's last instance goes, the other takes the port over.
TEST_F (UnitDirectoryTest, TwoProcessesEachFollowTheirOwnUnitAndOutliveTheServer)
{
    ASSERT_TRUE (powerOn (addressOne, addressTwo));
    auto own = std::make_unique<QEL::Vardo>();
    ASSERT_TRUE (waitFor ([&] { return connected (*own); }, 10000));
    ASSERT_EQ (own->getUnitDirectory().getRole(), QEL::UnitDirectory::Role::serving);

    const auto report = juce::File::createTempFile ("directory-child");
    report.deleteFile();
    const pid_t child = spawnThisProgram ("UnitDirectoryChild.FollowsItsUnit",
                                          { "VARDO_DIRECTORY_REPORT=" + report.getFullPathName().toStdString(),
                                            "VARDO_DIRECTORY_VALUES=77,88" });
    ASSERT_GT (child, 0);

    const auto reported = [&] (const juce::String& line) { juce::StringArray lines; report.readLines (lines); return lines.contains (line); };
    const auto childSerial = serialOf (*own) == serialA ? serialB : serialA;
    EXPECT_TRUE (waitFor ([&] { return reported ("serial " + juce::String (childSerial)); }, 12000))
        << "the other process did not take the free unit: " << report.loadFileAsString();

    ASSERT_TRUE (sim.control.setControl (unitOf (childSerial), 4, 77.0, true));
    ASSERT_TRUE (sim.control.setControl (unitOf (serialOf (*own)), 4, 55.0, true));
    EXPECT_TRUE (waitFor ([&] { return valueIn (*own, 4) == 55.0f; }, 5000)) << "the serving process's instance lost its unit";
    EXPECT_TRUE (waitFor ([&] { return reported ("followed 77"); }, 8000)) << report.loadFileAsString();

    // The serving process's last instance goes: the other process serves now.
    own.reset();
    ASSERT_TRUE (sim.control.setControl (unitOf (childSerial), 4, 88.0, true));

    int status = -1;
    EXPECT_TRUE (waitFor ([&] { return ::waitpid (child, &status, WNOHANG) == child; }, 15000)) << report.loadFileAsString();
    if (status == -1)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
    }
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << report.loadFileAsString();
    report.deleteFile();
}

//==============================================================================
// A sweep that cannot even start (here: the sweep's port stays taken) is the
// answer for every caller, however long it wanted to listen: starting the
// next one at once would fail the same way, over and over.
TEST (UnitDirectorySweep, ASweepThatFailsIsEveryCallersAnswer)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto directory = QEL::UnitDirectory::forThisProcess ("VARDORC");
    ASSERT_EQ (directory->getRole(), QEL::UnitDirectory::Role::serving);

    auto holder = QEL::Socket::openUdp();
    ASSERT_TRUE (holder.bind (0, QEL::Broadcast::localPort));

    const auto before = directory->getSweepsOnWire();
    QEL::UnitDirectory::SweepWant want;
    want.serial = "0123456789";
    want.listenMs = 6000;
    const auto sweep = directory->sweep ({ 0x7f0000ffu }, want);
    EXPECT_EQ (sweep.outcome, 10) << "the failure was not passed on";
    EXPECT_EQ (directory->getSweepsOnWire() - before, 1u) << "the caller kept starting sweeps that could only fail";
}
