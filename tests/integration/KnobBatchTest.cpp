#include <gtest/gtest.h>

#include "KnobBatchProcessor.h"
#include "SimUnits.h"
#include "TestEnvironment.h"

using namespace vardo::test;

namespace
{
class KnobBatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789", "--rate", "0" })) << sim.error();
        batch.setDeviceAddress ("127.0.0.2");
    }

    std::vector<unitsim::KnobCommand> waitForCommands (size_t count, int timeoutMs = 2000)
    {
        std::vector<unitsim::KnobCommand> commands;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            pumpMessages (20);
            commands = sim.control.knobCommands ("");
            if (commands.size() >= count)
                break;
        }
        return commands;
    }

    SimUnits sim;
    KnobBatchProcessor batch;
};

std::map<std::string, std::string> asMap (const unitsim::KnobCommand& command)
{
    return { command.pairs.begin(), command.pairs.end() };
}
} // namespace

TEST_F (KnobBatchTest, ManyChangesOfOneControlLeaveAsOnePairWithTheLastValue)
{
    for (int i = 0; i < 10; ++i)
        batch.queueKnobValue ("3", juce::String (10.0f + (float) i));

    const auto commands = waitForCommands (1);
    pumpMessages (100);
    ASSERT_EQ (sim.control.knobCommands ("").size(), 1u);
    ASSERT_EQ (commands[0].pairs.size(), 1u);
    EXPECT_EQ (commands[0].pairs[0].first, "3");
    EXPECT_EQ (commands[0].pairs[0].second, juce::String (19.0f).toStdString());
}

TEST_F (KnobBatchTest, ThreeControlsInOneTickMakeOneRequest)
{
    batch.queueKnobValue ("1", "12.5");
    batch.queueKnobValue ("0", "1.0");
    batch.queueKnobValue ("12", "0.0");

    const auto request = batch.buildRequest();
    EXPECT_TRUE (request.startsWith ("http://127.0.0.2/knob?"));
    const auto query = request.fromFirstOccurrenceOf ("?", false, false);
    EXPECT_EQ (juce::StringArray::fromTokens (query, "/", "").size(), 6);
    EXPECT_FALSE (query.containsAnyOf ("=&")) << query;
    EXPECT_FALSE (query.endsWith ("/"));

    const auto commands = waitForCommands (1);
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].query, query.toStdString()) << "the query reaches the unit exactly as built";
    EXPECT_EQ (asMap (commands[0]), (std::map<std::string, std::string> { { "1", "12.5" }, { "0", "1.0" }, { "12", "0.0" } }));
}

TEST_F (KnobBatchTest, NothingPendingNothingSent)
{
    pumpMessages (100);
    EXPECT_TRUE (sim.control.knobCommands ("").empty());
    EXPECT_EQ (batch.getNumRequestsStarted(), 0);
}

TEST_F (KnobBatchTest, NoUsableAddressDropsTheBatchQuietly)
{
    for (const auto* address : { "", " ", "127.0.0.2\r\nX: y" })
    {
        batch.setDeviceAddress (address);
        batch.queueKnobValue ("5", "200.0");
        pumpMessages (60);
        EXPECT_EQ (batch.buildRequest(), "http://" + juce::String (address) + "/knob?") << "pending was not cleared";
    }
    pumpMessages (100);
    EXPECT_TRUE (sim.control.knobCommands ("").empty());

    batch.setDeviceAddress ("127.0.0.2");
    batch.queueKnobValue ("5", "201.0");
    EXPECT_EQ (waitForCommands (1).size(), 1u) << "the next change goes out again";
}

TEST_F (KnobBatchTest, AnUnreachableUnitCostsTheWorkerAtMostTheTimeOut)
{
    std::system ("ip route add 198.51.100.0/24 dev lo 2>/dev/null");
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (KnobBatchProcessor::sendRequest ("http://198.51.100.7/knob?1/2.0", 100));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);
    EXPECT_FALSE (KnobBatchProcessor::sendRequest ("http://127.0.0.9/knob?1/2.0", 100)) << "refused";
    EXPECT_TRUE (KnobBatchProcessor::sendRequest ("http://127.0.0.2/knob?1/2.0", 100));
}

TEST_F (KnobBatchTest, AVanishedUnitCollectsNoBacklogOfRequests)
{
    // Nobody answers there: each request runs into the connect time-out.
    std::system ("ip route add 198.51.100.0/24 dev lo 2>/dev/null");
    batch.setDeviceAddress ("198.51.100.7");
    for (int step = 0; step < 200; ++step)
    {
        batch.queueKnobValue ("3", juce::String (step));
        pumpMessages (5);
    }
    // A second of changes at every tick: one request per time-out, not one per tick.
    EXPECT_LE (batch.getNumRequestsStarted(), 1000 / KnobBatchProcessor::requestTimeoutMs + 4);

    // The unit is reachable again: the next change goes out at once, not behind a queue.
    batch.setDeviceAddress ("127.0.0.2");
    batch.queueKnobValue ("3", "500");
    const auto commands = waitForCommands (1, 1000);
    ASSERT_FALSE (commands.empty()) << "the change waited behind stale requests";
    EXPECT_EQ (asMap (commands.back()), (std::map<std::string, std::string> { { "3", "500" } }));
}

TEST_F (KnobBatchTest, ASlowUnitGetsItsCommandsInTheOrderTheyWereMade)
{
    ASSERT_TRUE (sim.control.setFault ("", "slow 150"));
    for (int step = 1; step <= 8; ++step)
    {
        batch.queueKnobValue ("5", juce::String (step));
        pumpMessages (20);
    }
    ASSERT_TRUE (waitFor ([this] { auto c = sim.control.knobCommands (""); return ! c.empty() && c.back().pairs.back().second == "8"; }, 4000))
        << "the last value never arrived";

    int previous = 0;
    for (const auto& command : sim.control.knobCommands (""))
    {
        const auto value = std::stoi (command.pairs.back().second);
        EXPECT_GT (value, previous) << "an older value arrived after a newer one";
        previous = value;
    }
    const auto control = sim.control.control ("", 5);
    ASSERT_TRUE (control.has_value());
    EXPECT_EQ (control->first, 8.0);
}
