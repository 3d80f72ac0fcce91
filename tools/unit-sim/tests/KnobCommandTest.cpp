// Knob commands: "/knob?" with id/value pairs joined by "/".

#include "HttpFetch.h"
#include "MiniJson.h"
#include "SimFixture.h"

#include <chrono>

namespace http = testsupport::http;

namespace
{
const std::string unit = "127.0.0.2";

class KnobCommands : public testsupport::SimFixture
{
protected:
    void SetUp() override
    {
        // One paused unit. get returns a control's value followed by its override flag.
        ASSERT_NO_FATAL_FAILURE (startSimulator ({ "--unit", unit, "--paused" }));
    }

    std::string get (int id) { return command ("get " + std::to_string (id)); }

    // Steady-clock microseconds, the same scale as the arrival times the simulator records.
    static std::int64_t steadyMicros()
    {
        using namespace std::chrono;
        return duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
    }
};
} // namespace

TEST_F (KnobCommands, PairsAreAppliedAndRecordedWithTheirArrivalTime)
{
    // Control 3 starts at 200 with its override set, so the test can see the command replace the
    // value while the flag stays.
    ASSERT_TRUE (control.setControl ({}, 3, 200.0, true));

    const auto before = steadyMicros();
    // Pairs are 1=12.5, 3=0, 0=1.0 and 10=1. Controls 0 and 10 are switches, and "1.0" shows that
    // float text is accepted.
    const auto answer = http::fetchUntilClosed (unit, "/knob?1/12.5/3/0/0/1.0/10/1");
    const auto after = steadyMicros();
    EXPECT_EQ (answer.text.find ("HTTP/1.1 200"), 0u) << answer.text;
    EXPECT_TRUE (answer.closedByPeer);

    EXPECT_EQ (get (1), "OK 12.5 0");
    // A command moves the control; the hand-override flag is the unit's own.
    EXPECT_EQ (get (3), "OK 0 1");
    EXPECT_EQ (get (0), "OK 1 0");
    EXPECT_EQ (get (10), "OK 1 0");

    // One request gives one record: the raw query, its id/value pairs as text in order, and an
    // arrival time between the two clock readings.
    const auto commands = control.knobCommands ({});
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].query, "1/12.5/3/0/0/1.0/10/1");
    const std::vector<std::pair<std::string, std::string>> pairs { { "1", "12.5" }, { "3", "0" }, { "0", "1.0" }, { "10", "1" } };
    EXPECT_EQ (commands[0].pairs, pairs);
    EXPECT_GE (commands[0].arrivalMicros, before);
    EXPECT_LE (commands[0].arrivalMicros, after);

    // Clearing empties the record, so counting starts again from zero.
    ASSERT_TRUE (control.clearKnobCommands ({}));
    EXPECT_TRUE (control.knobCommands ({}).empty());
}

TEST_F (KnobCommands, EachCommandIsRecordedInArrivalOrder)
{
    // Three sequential requests. The record keeps them in order with non-decreasing times, and the
    // last value sent to control 1, 20, is the one that stays.
    for (const auto* query : { "1/10", "1/20", "2/30" })
        ASSERT_EQ (http::fetchUntilClosed (unit, std::string ("/knob?") + query).connectError, 0);

    const auto commands = control.knobCommands ({});
    ASSERT_EQ (commands.size(), 3u);
    EXPECT_EQ (commands[0].query, "1/10");
    EXPECT_EQ (commands[2].query, "2/30");
    EXPECT_LE (commands[0].arrivalMicros, commands[1].arrivalMicros);
    EXPECT_LE (commands[1].arrivalMicros, commands[2].arrivalMicros);
    EXPECT_EQ (get (1), "OK 20 0");
}

TEST_F (KnobCommands, OnlyWellFormedPairsMoveControls)
{
    struct Case
    {
        std::string query;
        int id;
        std::string expected;   // reply of "get id" afterwards
    };
    // Worked cases: 300 on knob 9 is clamped to the maximum 255 and -3 on knob 4 to 0. 5 on switch
    // 11 becomes 1. In 2/7/5 the id 5 has no value and is dropped.
    const std::vector<Case> cases = {
        { "7/128.0", 7, "OK 128 0" },          // the framework's float text
        { "9/300", 9, "OK 255 0" },            // a knob stops at its end
        { "4/-3", 4, "OK 0 0" },
        { "11/5", 11, "OK 1 0" },              // a switch is on or off
        { "2/7/5", 2, "OK 7 0" },              // a last id without a value is dropped...
        { "2/7/5", 5, "OK 0 0" },              // ...and changes nothing
        { "6=12/8=3", 6, "OK 0 0" },           // no "=" in this protocol
        { "8/abc", 8, "OK 0 0" },
        { "13/1", 13, "OK 0.5 0" },            // the brightness is no control
        { "", 1, "OK 0 0" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE ("/knob?" + testCase.query);
        ASSERT_EQ (http::fetchUntilClosed (unit, "/knob?" + testCase.query).text.find ("HTTP/1.1 200"), 0u);
        EXPECT_EQ (get (testCase.id), testCase.expected);
    }
    // Every request is recorded, even one that moves nothing, so the count equals the number of
    // cases.
    EXPECT_EQ (control.knobCommands ({}).size(), cases.size());
}

TEST_F (KnobCommands, WholeUrlOnTheRequestLineIsUnderstood)
{
    // An absolute URL on the request line must be reduced to its path, leaving 6/42 as the
    // recorded query.
    ASSERT_EQ (http::fetchUntilClosed (unit, "http://" + unit + "/knob?6/42").text.find ("HTTP/1.1 200"), 0u);
    EXPECT_EQ (get (6), "OK 42 0");
    const auto commands = control.knobCommands ({});
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].query, "6/42");
}

TEST_F (KnobCommands, AppliedValuesShowInTheStateDatagram)
{
    // Sets 5=64.25 and switch 12=1. The "state" reply after "OK " is the JSON a datagram carries:
    // 14 entries, each holding its value first.
    ASSERT_EQ (http::fetchUntilClosed (unit, "/knob?5/64.25/12/1").connectError, 0);
    const auto reply = command ("state");
    ASSERT_EQ (reply.substr (0, 3), "OK ");

    const auto state = testsupport::MiniJson::parse (reply.substr (3));
    ASSERT_TRUE (state.has_value()) << reply;
    const auto* knobs = state->member ("knobs");
    ASSERT_TRUE (knobs != nullptr && knobs->items.size() == 14) << reply;
    EXPECT_DOUBLE_EQ (knobs->items[5].items.at (0).number, 64.25);
    EXPECT_DOUBLE_EQ (knobs->items[12].items.at (0).number, 1.0);
}
