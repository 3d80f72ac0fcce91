#include <gtest/gtest.h>

#include "KnobBatchProcessor.h"
#include "SimUnits.h"
#include "TestEnvironment.h"

#include <algorithm>
#include <map>
#include <chrono>
#include <mutex>
#include <thread>

using namespace vardo::test;

// The sender needs no message loop: nothing here pumps it, every wait only
// sleeps while it looks at the simulator.
namespace
{
bool waitWithoutMessages (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;
        juce::Thread::sleep (2);
    }
    return condition();
}

int64_t steadyMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::map<std::string, std::string> asMap (const unitsim::KnobCommand& command)
{
    return { command.pairs.begin(), command.pairs.end() };
}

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
        waitWithoutMessages ([&]
                             {
                                 commands = sim.control.knobCommands ("");
                                 return commands.size() >= count;
                             },
                             timeoutMs);
        return commands;
    }

    bool lastValueArrived (const std::string& id, const std::string& value)
    {
        const auto commands = sim.control.knobCommands ("");
        return ! commands.empty() && asMap (commands.back())[id] == value;
    }

    SimUnits sim;
    KnobBatchProcessor batch;
};
} // namespace

TEST_F (KnobBatchTest, AChangeReachesTheUnitWithoutTheMessageLoop)
{
    batch.queueKnobValue ("3", "42.5");

    const auto commands = waitForCommands (1);
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (asMap (commands[0]), (std::map<std::string, std::string> { { "3", "42.5" } }));
}

TEST_F (KnobBatchTest, AWakeFromAnyThreadCollectsThroughTheHookOnTheSenderThread)
{
    // As the controller does it: the change is an atomic, the hook moves it in.
    std::atomic<int> recorded { -1 };
    juce::String hookThreadName;
    batch.onBeforeFlush = [&]
    {
        if (const auto value = recorded.exchange (-1); value >= 0)
        {
            hookThreadName = juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName() : "?";
            batch.queueKnobValue ("7", juce::String (value));
        }
    };

    recorded = 120;
    std::thread ([this] { batch.wake(); }).join();

    const auto commands = waitForCommands (1);
    batch.onBeforeFlush = nullptr;
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (asMap (commands[0]), (std::map<std::string, std::string> { { "7", "120" } }));
    EXPECT_EQ (hookThreadName, "Knob Sender");
}

TEST_F (KnobBatchTest, ControlsPendingTogetherLeaveAsOneRequestExactlyAsBuilt)
{
    // Hold the sender in its hook so the three changes are surely pending together.
    juce::WaitableEvent inHook, release { true };
    batch.onBeforeFlush = [&]
    {
        inHook.signal();
        release.wait (5000);
    };
    batch.wake();
    ASSERT_TRUE (inHook.wait (2000));

    batch.queueKnobValue ("1", "12.5");
    batch.queueKnobValue ("0", "1.0");
    batch.queueKnobValue ("12", "0.0");

    const auto request = batch.buildRequest();
    EXPECT_TRUE (request.startsWith ("http://127.0.0.2/knob?"));
    const auto query = request.fromFirstOccurrenceOf ("?", false, false);
    EXPECT_EQ (juce::StringArray::fromTokens (query, "/", "").size(), 6);
    EXPECT_FALSE (query.containsAnyOf ("=&")) << query;
    EXPECT_FALSE (query.endsWith ("/"));

    release.signal();
    const auto commands = waitForCommands (1);
    batch.onBeforeFlush = nullptr;
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].query, query.toStdString()) << "the query reaches the unit exactly as built";
    EXPECT_EQ (asMap (commands[0]), (std::map<std::string, std::string> { { "1", "12.5" }, { "0", "1.0" }, { "12", "0.0" } }));
}

TEST_F (KnobBatchTest, ABurstDuringASendLeavesAsOneRequestWithTheNewestValues)
{
    // The unit answers late: the first request stays on its way for the whole time-out.
    ASSERT_TRUE (sim.control.setFault ("", "slow 1000"));
    batch.queueKnobValue ("5", "1");
    ASSERT_EQ (waitForCommands (1).size(), 1u);

    for (int step = 2; step <= 50; ++step)
    {
        batch.queueKnobValue ("5", juce::String (step));
        batch.queueKnobValue ("7", juce::String (100 + step));
    }
    ASSERT_EQ (batch.getNumRequestsStarted(), 1) << "the burst was meant to be made while the first request was on its way";

    const auto commands = waitForCommands (2);
    ASSERT_EQ (commands.size(), 2u);
    EXPECT_EQ (asMap (commands[1]), (std::map<std::string, std::string> { { "5", "50" }, { "7", "150" } }));
}

TEST_F (KnobBatchTest, ABurstFromIdleGoesOutAtOnceAndTheRestFollowsAsOneRequest)
{
    for (int i = 0; i < 10; ++i)
        batch.queueKnobValue ("3", juce::String (10.0f + (float) i));

    ASSERT_TRUE (waitWithoutMessages ([this] { return lastValueArrived ("3", juce::String (19.0f).toStdString()); }))
        << "the last value never arrived";
    const auto commands = sim.control.knobCommands ("");
    EXPECT_LE (commands.size(), 2u) << "the first change may leave alone; everything after it travels together";
    for (const auto& command : commands)
        EXPECT_EQ (command.pairs.size(), 1u) << command.query;
}

TEST_F (KnobBatchTest, RequestsNeverStartCloserThanTheSpacing)
{
    // The unit stamps a request once it has read it, a varying while after
    // it started. So the sender's own moment is taken from its hook, which it
    // calls before it takes each request: request i+1 arriving less than the
    // spacing after the hook before request i means it started too early,
    // whatever the unit's delays. Both clocks are the machine's monotonic one.
    std::mutex stampsLock;
    std::vector<int64_t> hookMicros;
    hookMicros.reserve (100000);
    batch.onBeforeFlush = [&]
    {
        const std::lock_guard<std::mutex> guard (stampsLock);
        hookMicros.push_back (steadyMicros());
    };

    // Changes far more often than the unit may take requests, for a while.
    int step = 0;
    const auto end = juce::Time::getMillisecondCounter() + 300;
    while (juce::Time::getMillisecondCounter() < end)
    {
        batch.queueKnobValue ("9", juce::String (++step));
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    ASSERT_TRUE (waitWithoutMessages ([&] { return lastValueArrived ("9", std::to_string (step)); }))
        << "the last value never arrived";
    batch.onBeforeFlush = nullptr;

    const auto commands = sim.control.knobCommands ("");
    ASSERT_GE (commands.size(), 10u) << "the sender should have run back to back";

    std::vector<int64_t> startedAtOrAfter;
    for (const auto& command : commands)
    {
        const auto next = std::lower_bound (hookMicros.begin(), hookMicros.end(), command.arrivalMicros);
        ASSERT_NE (next, hookMicros.begin()) << "a request without a collection before it";
        startedAtOrAfter.push_back (*(next - 1));
    }

    constexpr int64_t spacingMicros = KnobBatchProcessor::requestSpacingMs * 1000;
    constexpr int64_t clockGranularityMicros = 2;
    for (size_t i = 1; i < commands.size(); ++i)
        EXPECT_GE (commands[i].arrivalMicros - startedAtOrAfter[i - 1], spacingMicros - clockGranularityMicros)
            << "requests " << i - 1 << " and " << i;

    // At most one request per spacing over the whole run.
    EXPECT_GE (commands.back().arrivalMicros - startedAtOrAfter.front(),
               (int64_t) (commands.size() - 1) * spacingMicros - clockGranularityMicros);
}

TEST_F (KnobBatchTest, NothingPendingNothingSent)
{
    batch.wake();
    juce::Thread::sleep (100);
    EXPECT_TRUE (sim.control.knobCommands ("").empty());
    EXPECT_EQ (batch.getNumRequestsStarted(), 0);
}

TEST_F (KnobBatchTest, NoUsableAddressSendsNothingAndTheNextUnitGetsNoneOfIt)
{
    for (const auto* address : { "", " ", "127.0.0.2\r\nX: y" })
    {
        batch.setDeviceAddress (address);
        batch.queueKnobValue ("5", "200.0");
    }
    juce::Thread::sleep (200);
    EXPECT_TRUE (sim.control.knobCommands ("").empty());

    batch.setDeviceAddress ("127.0.0.2");
    batch.queueKnobValue ("6", "201.0");
    const auto commands = waitForCommands (1);
    ASSERT_EQ (commands.size(), 1u) << "the next change goes out again";
    EXPECT_EQ (asMap (commands[0]), (std::map<std::string, std::string> { { "6", "201.0" } }));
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
    const auto began = juce::Time::getMillisecondCounter();
    for (int step = 0; step < 200; ++step)
    {
        batch.queueKnobValue ("3", juce::String (step));
        juce::Thread::sleep (5);
    }
    // About a second of changes every few ms: one request per time-out, not one per change.
    const auto elapsedMs = (int) (juce::Time::getMillisecondCounter() - began);
    EXPECT_LE (batch.getNumRequestsStarted(), elapsedMs / KnobBatchProcessor::requestTimeoutMs + 2);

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
        juce::Thread::sleep (20);
    }
    ASSERT_TRUE (waitWithoutMessages ([this] { return lastValueArrived ("5", "8"); }, 4000))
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

// Destroying the sender while a request waits for a unit that never answers
// (or while it is about to send) must come back: the stop request ends the
// send. The test has nothing to measure; a hang would fail it.
TEST (KnobBatchDestruction, EndsWhileASendWaitsForAUnitThatNeverAnswers)
{
    SimUnits sim;
    ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789", "--rate", "0" })) << sim.error();
    ASSERT_TRUE (sim.control.setFault ("", "slow 2000"));

    for (const bool untilSending : { false, true })
    {
        SCOPED_TRACE (untilSending ? "during the send" : "right after the change");
        ASSERT_TRUE (sim.control.clearKnobCommands (""));
        auto batch = std::make_unique<KnobBatchProcessor>();
        batch->setDeviceAddress ("127.0.0.2");
        batch->queueKnobValue ("4", "77");
        if (untilSending)
        {
            ASSERT_TRUE (waitWithoutMessages ([&] { return ! sim.control.knobCommands ("").empty(); }))
                << "the request never reached the unit";
            ASSERT_EQ (batch->getNumRequestsStarted(), 1);
        }
        batch.reset();
    }
}

// A request the unit did not take (a network hiccup) is tried again until it
// does: the unit must not keep the old value for good.
TEST_F (KnobBatchTest, ARequestThatFailedIsTriedAgainWithTheNewestValue)
{
    ASSERT_TRUE (sim.control.setFault ("", "noserver"));
    batch.queueKnobValue ("3", "10");
    batch.queueKnobValue ("4", "20");
    juce::Thread::sleep (150);
    batch.queueKnobValue ("3", "11"); // newer than what failed
    juce::Thread::sleep (150);
    ASSERT_TRUE (sim.control.clearFault ("", "noserver"));

    ASSERT_TRUE (waitWithoutMessages ([&]
                                      {
                                          std::map<std::string, std::string> seen;
                                          for (const auto& command : sim.control.knobCommands (""))
                                              for (const auto& [id, value] : command.pairs)
                                                  seen[id] = value;
                                          return seen["3"] == "11" && seen["4"] == "20";
                                      },
                                      4000))
        << "the failed pairs never reached the unit";
}

// What waited for the previous address is never sent to the next one.
TEST_F (KnobBatchTest, ANewAddressDropsWhatWasMeantForThePreviousOne)
{
    batch.setDeviceAddress ("127.0.0.5"); // nothing answers there: kept and retried
    batch.queueKnobValue ("3", "10");
    juce::Thread::sleep (150);

    batch.setDeviceAddress ("127.0.0.2");
    EXPECT_EQ (batch.getNumPending(), 0);
    batch.queueKnobValue ("4", "20");
    const auto commands = waitForCommands (1);
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (asMap (commands[0]), (std::map<std::string, std::string> { { "4", "20" } }));
}
