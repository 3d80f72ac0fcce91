#include "LinkFixture.h"

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
constexpr const char* unitAddress = "127.0.0.2";
constexpr const char* unitSerial = "0123456789";

class TcpIpTest : public LinkFixture
{
protected:
    void startUnit (std::vector<std::string> extra = {})
    {
        std::vector<std::string> args { "--unit", std::string (unitAddress) + "," + unitSerial, "--rate", "0" };
        args.insert (args.end(), extra.begin(), extra.end());
        ASSERT_TRUE (sim.start (args)) << sim.error();
        setDeviceIp (unitAddress);
    }
};
} // namespace

TEST (Ipv4Address, OnlyPlainDottedQuadsAreAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        { "127.0.0.2", true },   { "0.0.0.0", true },       { "255.255.255.255", true }, { "192.168.1.20", true },
        { "", false },           { " ", false },             { "...", false },            { "300.1.1.1", false },
        { "1.2.3.4.5", false },  { "1.2.3", false },         { "01.2.3.4", false },       { "1.2.3.4 ", false },
        { " 1.2.3.4", false },   { "1.2.3.4\r\n", false },   { "1.2.3.4\r\nX: y", false }, { "unit.local", false },
        { "1.2.3.-4", false },   { "1..2.3", false },        { "1234.1.1.1", false },     { "1.2.3.4/24", false },
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ (QEL::isDottedQuad (text), valid) << "'" << text << "'";

    uint32_t address = 0;
    ASSERT_TRUE (QEL::parseDottedQuad ("192.0.2.33", address));
    EXPECT_EQ (address, 0xc0000221u);
    EXPECT_EQ (QEL::formatDottedQuad (address), "192.0.2.33");
}

TEST_F (TcpIpTest, WholeAnswerModeFetchesTheDevicePage)
{
    startUnit();
    ASSERT_EQ (client->getSite (0, "/dinfo", true, unitAddress), 1);

    const auto page = client->getLastResponse();
    EXPECT_TRUE (page.startsWith ("HTTP/1.1 200"));
    EXPECT_TRUE (page.contains ("VARDORC"));
    EXPECT_TRUE (page.contains ("SNR: \"0123456789\""));
    EXPECT_GE (page.length(), 200);

    const auto requests = sim.control.requests ("");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/dinfo");
}

TEST_F (TcpIpTest, WholeAnswerModeReadsAPageSplitOverSegments)
{
    startUnit ({ "--fault", "split=4,30" });
    ASSERT_EQ (client->getSite (0, "/dinfo", true, unitAddress), 1);
    EXPECT_TRUE (client->getLastResponse().contains ("SNR: \"0123456789\""));
    EXPECT_GE (client->getLastResponse().length(), 200) << "only the first segment was kept";

    EXPECT_TRUE (client->getSiteText ("/dinfo", unitAddress).contains ("SNR: \"0123456789\""));
}

TEST_F (TcpIpTest, ByteModeReadsUntilTheUnitCloses)
{
    startUnit();
    ASSERT_EQ (client->getSite (0, "/info", false, unitAddress), 1);
    EXPECT_TRUE (client->getLastResponse().contains ("\"port\": "));
}

TEST_F (TcpIpTest, ByteModeKeepsWhatArrivedWhenTheUnitHoldsTheConnectionOpen)
{
    startUnit ({ "--fault", "keepopen" });
    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_EQ (client->getSite (0, "/info", false, unitAddress), 1);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    EXPECT_TRUE (client->getLastResponse().contains ("\"port\": "));
    EXPECT_GE (elapsed, 1900u) << "the read ends with the receive time-out";
    EXPECT_LT (elapsed, 4000u);
}

TEST_F (TcpIpTest, RequestFailuresReturnTheirCodesAndLogLines)
{
    startUnit();
    ASSERT_EQ (client->getSite (0, "/dinfo", true, unitAddress), 1);
    const auto previous = client->getLastResponse();

    EXPECT_EQ (client->getSite (0, "", true, unitAddress), -3);
    EXPECT_TRUE (logText().contains ("202:::No webpage specified:::"));

    const auto logBefore = logText();
    EXPECT_EQ (client->getSite (0, "/dinfo", true, ""), -3);
    EXPECT_EQ (logText(), logBefore) << "an empty host is not logged";

    setDeviceIp ("127.0.0.9"); // nothing listens there
    EXPECT_EQ (client->getSite (0, "/dinfo", true, "127.0.0.9"), -6);
    EXPECT_EQ (client->getLastResponse(), previous);
    EXPECT_EQ (logText(), logBefore) << "a refused connection is not logged";

    EXPECT_EQ (client->getSiteText ("/dinfo", "127.0.0.9"), "Error");
    EXPECT_EQ (client->getSiteText ("", unitAddress), "Error");
}

TEST_F (TcpIpTest, NoTextButADottedQuadEverReachesTheNetwork)
{
    startUnit();
    const char* const hostile[] = { "127.0.0.2\r\nX-Injected: 1", "127.0.0.2 ", " 127.0.0.2", "localhost",
                                    "127.0.0.02", "127.0.0.2/dinfo" };

    for (const auto* text : hostile)
    {
        SCOPED_TRACE (text);
        setDeviceIp (text);
        EXPECT_EQ (client->getSite (0, "/dinfo", true, text), -6);
        EXPECT_EQ (client->checkSocketConnection(), -1);

        setDeviceIp (unitAddress);
        EXPECT_EQ (client->getSite (0, "/dinfo", true, text), -6) << "the Host header gets no foreign text";
        EXPECT_EQ (client->getSiteText ("/dinfo", text), "Error");
    }

    EXPECT_TRUE (sim.control.requests ("").empty()) << "a request went out with an unchecked address";
}

TEST_F (TcpIpTest, ProbeAcceptedRefusedAndSilent)
{
    startUnit();
    EXPECT_EQ (client->checkSocketConnection(), 1);
    EXPECT_TRUE (sim.control.requests ("").empty()) << "the probe sends nothing";

    setDeviceIp ("127.0.0.9");
    EXPECT_EQ (client->checkSocketConnection(), -1);
    EXPECT_TRUE (logText().contains (":::Error in connection:::") || logText().contains (":::Error connecting:::"));

    routeBlackHole();
    setDeviceIp (silentAddress);
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (client->checkSocketConnection(), -1);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    EXPECT_GE (elapsed, 900u);
    EXPECT_LT (elapsed, 3000u);
    EXPECT_TRUE (logText().contains ("2:::Timeout or error():::TcpIp.cpp:::"));
}

TEST_F (TcpIpTest, NewAddressRewritesTheRememberedAddressFile)
{
    tree.setProperty (IDs::SERVER, true, nullptr);
    setDeviceIp ("192.0.2.10");

    const auto file = home.getChildFile (".local/share/Morvanelle/ZUNO/1/IP.txt");
    EXPECT_EQ (file.loadFileAsString(), "192.0.2.10");
    EXPECT_EQ (tree[IDs::SLAVE_CONNECTED_IP].toString(), "192.0.2.10");
    EXPECT_FALSE ((bool) tree[IDs::EXIT_LOAD_AND_SAFE]);

    setDeviceIp ("192.0.2.11");
    EXPECT_EQ (file.loadFileAsString(), "192.0.2.11") << "overwritten, no line end";
}

TEST_F (TcpIpTest, RememberedAddressNeverLeavesItsFolder)
{
    tree.setProperty (IDs::SLAVE_INDEX, "../../escaped", nullptr);
    client->setIP ("192.0.2.10");

    EXPECT_FALSE (home.getChildFile (".local/escaped").exists());
    EXPECT_FALSE (home.getChildFile (".local/share/escaped").exists());
    EXPECT_EQ (tree[IDs::SLAVE_CONNECTED_IP].toString(), "192.0.2.10");
    EXPECT_FALSE ((bool) tree[IDs::EXIT_LOAD_AND_SAFE]);

    tree.setProperty (IDs::SLAVE_INDEX, "2", nullptr);
    client->setIP ("192.0.2.12");
    EXPECT_EQ (home.getChildFile (".local/share/Morvanelle/ZUNO/2/IP.txt").loadFileAsString(), "192.0.2.12");
}
