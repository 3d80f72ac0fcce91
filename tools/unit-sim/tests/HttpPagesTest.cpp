// The unit's web pages on TCP port 80 and the faults that spoil them.

#include "ContractReading.h"
#include "HttpFetch.h"
#include "SimFixture.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

namespace contract = testsupport::contract;
namespace http = testsupport::http;

namespace
{
const std::string unit = "127.0.0.2";
const std::string serial = "0123456789";

class HttpPages : public testsupport::SimFixture
{
protected:
    void SetUp() override
    {
        // Stream port 9123 and the type name are set on the command line because the pages must
        // report both.
        ASSERT_NO_FATAL_FAILURE (startSimulator ({ "--unit", unit + "," + serial, "--stream-port", "9123",
                                                   "--type", "VardoMk2", "--paused" }));
    }

    void fault (const std::string& words)
    {
        // Fails the test at once if the channel does not accept the fault, so later checks never
        // run against the wrong state.
        ASSERT_EQ (command ("fault " + words).substr (0, 2), "OK") << words;
    }
};
} // namespace

TEST_F (HttpPages, DevicePageCarriesTheMarkersInOneRead)
{
    // fetchFirstRead keeps only the first read, so every marker has to arrive in one segment of at
    // least 200 bytes.
    const auto answer = http::fetchFirstRead (unit, "/dinfo");
    ASSERT_EQ (answer.connectError, 0);

    EXPECT_GE (answer.text.size(), 200u);
    // checkDevicePage gives 1 for a usable page with the expected serial, 2 when the page is
    // usable but holds another serial, and -1 for an unusable page, as the fault cases below show.
    EXPECT_EQ (contract::checkDevicePage (answer.text, serial), 1) << answer.text;
    EXPECT_EQ (contract::serialFromDevicePage (answer.text), serial);
    EXPECT_NE (answer.text.find ("VardoMk2"), std::string::npos);
    // Another instance's serial must be told apart from this unit's.
    EXPECT_EQ (contract::checkDevicePage (answer.text, "9999999999"), 2);
}

TEST_F (HttpPages, InfoPageAnnouncesTheStreamPortAndCloses)
{
    auto answer = http::fetchUntilClosed (unit, "/info");
    ASSERT_EQ (answer.connectError, 0);
    EXPECT_TRUE (answer.closedByPeer);
    // The port on /info is the stream's destination port: 9123 from the command line, then 8080
    // once the target command has changed it.
    EXPECT_EQ (contract::portFromInfoPage (answer.text), 9123) << answer.text;

    ASSERT_EQ (command ("target 127.0.0.1 8080").substr (0, 2), "OK");
    answer = http::fetchUntilClosed (unit, "/info");
    EXPECT_EQ (contract::portFromInfoPage (answer.text), 8080) << answer.text;
}

TEST_F (HttpPages, ProbeIsAcceptedAndNotTakenForARequest)
{
    // probe connects and sends nothing; 0 means accepted. It must be counted as a probe, while the
    // 404 fetch is the single HTTP request.
    EXPECT_EQ (http::probe (unit), 0);
    EXPECT_EQ (http::fetchUntilClosed (unit, "/nothing-here").text.find ("HTTP/1.1 404"), 0u);

    // The probe is counted once its connection has been seen to close.
    std::string stats;
    // At most 50 polls 20 ms apart, about one second, give the unit time to notice the probe's
    // close.
    for (int attempt = 0; attempt < 50 && stats.find ("probes=1") == std::string::npos; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        stats = command ("stats");
    }
    EXPECT_NE (stats.find ("probes=1"), std::string::npos) << stats;
    EXPECT_NE (stats.find ("http=1"), std::string::npos) << stats;
}

TEST_F (HttpPages, DevicePageFaultsMakeThePageUnusable)
{
    const auto normal = http::fetchUntilClosed (unit, "/dinfo").text;
    ASSERT_EQ (contract::checkDevicePage (normal, serial), 1);

    struct Case
    {
        std::string fault;
        std::function<void (const http::Answer& firstRead)> check;
    };
    // Each case sets one fault, checks the first read of /dinfo, then clears the fault, so faults
    // never combine across cases.
    const std::vector<Case> cases = {
        { "split 3 100",
          [&] (const http::Answer& firstRead)
          {
              // With the page split, the first read is under 200 bytes and unusable. Reading on to
              // the close still yields exactly the normal page.
              EXPECT_LT (firstRead.text.size(), 200u);
              EXPECT_EQ (contract::checkDevicePage (firstRead.text, serial), -1);
              // Read to the end, the segments add up to the normal page.
              EXPECT_EQ (http::fetchUntilClosed (unit, "/dinfo").text, normal);
          } },
        { "short",
          [&] (const http::Answer& firstRead)
          {
              // short alone cuts the answer to 150 bytes. That still holds the quoted serial and
              // the device tag, but it is not a usable page; "short 60" cuts to 60 bytes.
              EXPECT_EQ (firstRead.text.size(), 150u);
              EXPECT_NE (firstRead.text.find ("SNR: \"" + serial + "\""), std::string::npos) << firstRead.text;
              EXPECT_TRUE (contract::containsWholeWord (firstRead.text, contract::deviceTag));
              EXPECT_EQ (contract::checkDevicePage (firstRead.text, serial), -1);
          } },
        { "short 60",
          [&] (const http::Answer& firstRead) { EXPECT_EQ (firstRead.text.size(), 60u); } },
        { "404",
          [&] (const http::Answer& firstRead)
          {
              // The 404 fault sends a full-length page with "Error 404" somewhere after its start
              // and the serial still inside. The page reader then takes "Error" as the serial.
              EXPECT_GE (firstRead.text.size(), 200u);
              const auto marker = firstRead.text.find ("Error 404");
              ASSERT_NE (marker, std::string::npos) << firstRead.text;
              EXPECT_GT (marker, 0u);
              EXPECT_NE (firstRead.text.find (serial), std::string::npos);
              EXPECT_EQ (contract::checkDevicePage (firstRead.text, serial), -1);
              EXPECT_EQ (contract::serialFromDevicePage (firstRead.text), "Error");
          } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.fault);
        ASSERT_NO_FATAL_FAILURE (fault (testCase.fault));
        const auto firstRead = http::fetchFirstRead (unit, "/dinfo");
        ASSERT_EQ (firstRead.connectError, 0);
        testCase.check (firstRead);
        ASSERT_NO_FATAL_FAILURE (fault ("clear"));
    }

    // With every fault cleared, one read again returns the whole normal page.
    EXPECT_EQ (http::fetchFirstRead (unit, "/dinfo").text, normal);
}

TEST_F (HttpPages, InfoPageFaultsHideThePort)
{
    // info500 answers /info with status 500 and noport leaves out the word "port". In both cases
    // no port can be read, which portFromInfoPage reports as -1.
    ASSERT_NO_FATAL_FAILURE (fault ("info500"));
    auto answer = http::fetchUntilClosed (unit, "/info");
    EXPECT_EQ (answer.text.find ("HTTP/1.1 500"), 0u) << answer.text;
    EXPECT_EQ (contract::portFromInfoPage (answer.text), -1);

    ASSERT_NO_FATAL_FAILURE (fault ("clear"));
    ASSERT_NO_FATAL_FAILURE (fault ("noport"));
    answer = http::fetchUntilClosed (unit, "/info");
    EXPECT_EQ (answer.text.find ("port"), std::string::npos) << answer.text;
    EXPECT_EQ (contract::portFromInfoPage (answer.text), -1);
}

TEST_F (HttpPages, KeepOpenLeavesTheConnectionOpenAfterACompleteAnswer)
{
    ASSERT_NO_FATAL_FAILURE (fault ("keepopen"));
    // Waits only 400 ms for the close: the complete answer arrives under keepopen, but the unit
    // does not close within that time.
    const auto answer = http::fetchUntilClosed (unit, "/info", 400);
    EXPECT_FALSE (answer.closedByPeer);
    EXPECT_EQ (contract::portFromInfoPage (answer.text), 9123) << answer.text;

    ASSERT_NO_FATAL_FAILURE (fault ("keepopen off"));
    EXPECT_TRUE (http::fetchUntilClosed (unit, "/info", 400).closedByPeer);
}

TEST_F (HttpPages, SlowUnitAnswersLateButTakesTheKnobCommandAtOnce)
{
    ASSERT_NO_FATAL_FAILURE (fault ("slow 600"));

    // slow 600 holds the answer at least 600 ms; the 3000 ms limit leaves room for it, and the
    // late page must still be usable.
    const auto answer = http::fetchFirstRead (unit, "/dinfo", 3000);
    EXPECT_GE (answer.firstByteMs, 600);
    EXPECT_EQ (contract::checkDevicePage (answer.text, serial), 1);

    // The knob sender gives up after 100 ms; the command still counts.
    ASSERT_EQ (http::sendAndHangUp (unit, "/knob?5/77", 100), 0);
    EXPECT_EQ (command ("get 5"), "OK 77 0");
}

TEST_F (HttpPages, NoServerRefusesConnectionsUntilSwitchedOff)
{
    ASSERT_NO_FATAL_FAILURE (fault ("noserver"));
    // noserver refuses both a bare probe and a page fetch with ECONNREFUSED until the fault is
    // switched off.
    EXPECT_EQ (http::probe (unit), ECONNREFUSED);
    EXPECT_EQ (http::fetchFirstRead (unit, "/dinfo").connectError, ECONNREFUSED);

    ASSERT_NO_FATAL_FAILURE (fault ("noserver off"));
    EXPECT_EQ (http::probe (unit), 0);
    EXPECT_EQ (contract::checkDevicePage (http::fetchFirstRead (unit, "/dinfo").text, serial), 1);
}
