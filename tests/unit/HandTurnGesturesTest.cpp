/*
 * Drives HandTurnGestures with scripted steps against a fake host that records each begin, set and
 * end call as a string, checking after every step exactly what the host heard since the previous
 * one. The cases cover a knob move kept open until holdMs pass without a change, a switch as one
 * short gesture, moves ended early by a release, endAll, or the editor taking the control, and the
 * millisecond clock wrapping mid-move. A second test checks that nextEndMs follows the oldest open
 * move and that forgetAll drops moves without telling the host.
 */
#include <gtest/gtest.h>

#include "HandTurnGestures.h"

#include <map>
#include <string>
#include <vector>

using QEL::HandTurnGestures;

namespace
{
// The host's side: what it heard, in order, as "begin 3", "set 3 0.5", "end 3".
struct HeardByHost : HandTurnGestures::Parameters
{
    // A control the host has never been given reads as 0.
    float getValue (int control) const override
    {
        const auto it = values.find (control);
        return it == values.end() ? 0.0f : it->second;
    }
    void beginGesture (int control) override { heard.push_back ("begin " + std::to_string (control)); }
    void setValue (int control, float normalised) override
    {
        values[control] = normalised;
        // Values are recorded as 0..255 to avoid float text: 10 / 255 times 255 rounds back to 10.
        heard.push_back ("set " + std::to_string (control) + " " + std::to_string ((int) std::lround (normalised * 255.0f)));
    }
    void endGesture (int control) override { heard.push_back ("end " + std::to_string (control)); }

    std::map<int, float> values;
    std::vector<std::string> heard;
};

// One step of a case: at `t` ms, what happens; "expect" is what the host
// has heard since the previous step.
struct Step
{
    juce::uint32 t;
    // turn and flip move a knob or switch, hold repeats the host's current value, release, lose,
    // editor and tick call the matching method.
    enum What { turn, flip, hold, release, lose, editor, tick } what;
    int control;
    int position; // 0..255 for a knob, 0/1 for a switch
    std::vector<std::string> expect;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
};

// Control indices used in the cases; the host prints them as they are.
constexpr int lowFreq = 3, output = 9, bypass = 0;
constexpr juce::uint32 hold = HandTurnGestures::holdMs;

void run (const Case& c, juce::uint32 clockStart)
{
    SCOPED_TRACE (c.name);
    HeardByHost host;
    HandTurnGestures gestures (host);
    for (const auto& step : c.steps)
    {
        // Unsigned arithmetic wraps: with clockStart 0xffffffff - 60, a step at 100 ms arrives as
        // now = 39.
        const auto now = clockStart + step.t;
        // Cleared so each step's expectation covers only what that step caused.
        host.heard.clear();
        switch (step.what)
        {
            case Step::turn: gestures.follow (step.control, false, (float) step.position / 255.0f, now); break;
            // Sends the value the host already holds, so the step exercises a report with no
            // change.
            case Step::hold: gestures.follow (step.control, false, host.getValue (step.control), now); break;
            // A switch's 0/1 position is passed as the value itself, not scaled.
            case Step::flip: gestures.follow (step.control, true, (float) step.position, now); break;
            case Step::release: gestures.released (step.control); break;
            case Step::lose: gestures.endAll(); break;
            case Step::editor: gestures.takenByEditor (step.control); break;
            case Step::tick: gestures.tick (now); break;
        }
        EXPECT_EQ (host.heard, step.expect) << "at " << step.t << " ms";
    }
}
} // namespace

TEST (HandTurnGestures, OneGesturePerHandMove)
{
    // Each case lists steps in time order with the exact calls expected; `hold` fixes when a quiet
    // move ends, e.g. a last change at 40 ends at 40 + hold, not one millisecond before.
    const std::vector<Case> cases = {
        { "a turn is one gesture that carries every value, ending after the hold",
          { { 0, Step::turn, lowFreq, 10, { "begin 3", "set 3 10" } },
            { 20, Step::turn, lowFreq, 20, { "set 3 20" } },
            { 40, Step::turn, lowFreq, 30, { "set 3 30" } },
            { 40 + hold - 1, Step::tick, 0, 0, {} },
            { 40 + hold, Step::tick, 0, 0, { "end 3" } } } },
        { "a pause shorter than the hold keeps the move open",
          { { 0, Step::turn, lowFreq, 10, { "begin 3", "set 3 10" } },
            { hold - 50, Step::hold, lowFreq, 0, {} }, // the same position again: a rest, no set
            { hold - 50, Step::tick, 0, 0, {} },
            { hold - 20, Step::turn, lowFreq, 40, { "set 3 40" } },
            { hold + 100, Step::tick, 0, 0, {} },
            { 2 * hold - 20, Step::tick, 0, 0, { "end 3" } } } },
        { "a pause longer than the hold makes two moves",
          { { 0, Step::turn, lowFreq, 10, { "begin 3", "set 3 10" } },
            { hold + 10, Step::tick, 0, 0, { "end 3" } },
            { hold + 30, Step::turn, lowFreq, 50, { "begin 3", "set 3 50" } } } },
        { "a switch flipped by hand is one short gesture; the same position again is none",
          { { 0, Step::flip, bypass, 1, { "begin 0", "set 0 255", "end 0" } },
            { 20, Step::flip, bypass, 1, {} },
            { 40, Step::flip, bypass, 0, { "begin 0", "set 0 0", "end 0" } } } },
        { "the override flag dropping ends the move at once",
          { { 0, Step::turn, output, 100, { "begin 9", "set 9 100" } },
            { 20, Step::release, output, 0, { "end 9" } },
            { 20 + hold, Step::tick, 0, 0, {} },
            { 40, Step::release, output, 0, {} } } },
        { "a loss mid-turn ends every move under way",
          { { 0, Step::turn, lowFreq, 10, { "begin 3", "set 3 10" } },
            { 10, Step::turn, output, 90, { "begin 9", "set 9 90" } },
            { 20, Step::lose, 0, 0, { "end 3", "end 9" } },
            { 20 + hold, Step::tick, 0, 0, {} } } },
        { "a restore mid-turn ends the move; the next change is a new one",
          { { 0, Step::turn, lowFreq, 10, { "begin 3", "set 3 10" } },
            { 20, Step::lose, 0, 0, { "end 3" } },
            { 40, Step::turn, lowFreq, 60, { "begin 3", "set 3 60" } } } },
        { "the editor taking the control ends its move, and only its",
          { { 0, Step::turn, lowFreq, 10, { "begin 3", "set 3 10" } },
            { 5, Step::turn, output, 10, { "begin 9", "set 9 10" } },
            { 20, Step::editor, lowFreq, 0, { "end 3" } },
            { 5 + hold, Step::tick, 0, 0, { "end 9" } } } },
        { "two knobs turned together rest apart",
          { { 0, Step::turn, lowFreq, 10, { "begin 3", "set 3 10" } },
            { 100, Step::turn, output, 10, { "begin 9", "set 9 10" } },
            { hold, Step::tick, 0, 0, { "end 3" } },
            { hold + 100, Step::tick, 0, 0, { "end 9" } } } },
    };

    for (const auto& c : cases)
    {
        run (c, 1000);
        // Runs every case again starting 60 ms before the counter wraps, so timings must hold
        // across the wrap.
        run (c, 0xffffffffu - 60); // the millisecond counter wrapping mid-move
    }
}

TEST (HandTurnGestures, NextEndFollowsTheOldestMoveAndGoingAwayTellsTheHostNothing)
{
    HeardByHost host;
    {
        HandTurnGestures gestures (host);
        EXPECT_FALSE (gestures.nextEndMs().has_value());
        gestures.follow (lowFreq, false, 0.2f, 100);
        gestures.follow (output, false, 0.4f, 150);
        ASSERT_TRUE (gestures.nextEndMs().has_value());
        // lowFreq moved first at 100, so its end comes first: 100 + hold.
        EXPECT_EQ (*gestures.nextEndMs(), 100 + hold);
        gestures.tick (100 + hold);
        // Once lowFreq has ended, the next end is output's, which moved at 150.
        EXPECT_EQ (*gestures.nextEndMs(), 150 + hold);
        EXPECT_TRUE (gestures.isMoving (output));
        EXPECT_FALSE (gestures.isMoving (lowFreq));
        host.heard.clear();
        // The instance going: its wrapper may be half torn down, so no end reaches it.
        gestures.forgetAll();
        EXPECT_FALSE (gestures.isMoving (output));
        EXPECT_FALSE (gestures.nextEndMs().has_value());
        gestures.tick (10000);
    }
    EXPECT_TRUE (host.heard.empty());
}
