#include <gtest/gtest.h>

#include "UnitWatch.h"

#include <limits>
#include <optional>
#include <vector>

using QEL::UnitWatch;

namespace
{
constexpr juce::uint32 second = 1000, minute = 60 * second;

// Every case runs from a clock at zero and from one that wraps during it.
constexpr auto clockMax = std::numeric_limits<juce::uint32>::max();

//==============================================================================
// The loss rules. What the first search after a loss found at the unit's
// last address, and whether the instance stood down instead of asking the
// unit; as the device runs them, a loss it stood down for is not checked in.
struct LossStep
{
    juce::uint32 t;
    enum What { lost, tookBack } what;
    std::optional<double> connectMs; // how long the last address took to accept; nothing: it did not
    bool streamBack;                 // the stream reached this computer again before anything was asked
    bool standsDown;
};

struct LossCase
{
    const char* name;
    std::vector<LossStep> steps;
};

constexpr double quick = 4.0, late = 1800.0, atTheLimit = UnitWatch::upAllAlongMs;
const std::optional<double> refused;

// The stream stayed away after a quick accept: a power cycle or another computer.
LossStep upAllAlong (juce::uint32 t, bool standsDown) { return { t, LossStep::lost, quick, false, standsDown }; }
// It came back by itself: the network lost datagrams.
LossStep flaky (juce::uint32 t) { return { t, LossStep::lost, quick, true, false }; }
LossStep away (juce::uint32 t, std::optional<double> connectMs) { return { t, LossStep::lost, connectMs, false, false }; }
LossStep takeBack (juce::uint32 t) { return { t, LossStep::tookBack, {}, false, false }; }

void run (const LossCase& c, juce::uint32 clockStart)
{
    SCOPED_TRACE (c.name);
    UnitWatch watch;
    for (const auto& step : c.steps)
    {
        const auto now = clockStart + step.t;
        if (step.what == LossStep::tookBack)
        {
            watch.tookBack (now);
            continue;
        }
        const bool displacedIfUpAllAlong = watch.wouldBeDisplaced (now);
        const auto loss = UnitWatch::lossOf (step.connectMs, step.streamBack);
        const bool stoodDown = UnitWatch::standsDown (loss, displacedIfUpAllAlong);
        EXPECT_EQ (stoodDown, step.standsDown) << "loss at " << step.t / second << " s";
        if (! stoodDown)
            watch.lossChecked (now, loss);
    }
}
} // namespace

TEST (UnitWatch, LossesTellAnotherComputerFromAPowerCycleAndAFlakyNetwork)
{
    constexpr auto memory = (juce::uint32) UnitWatch::fightMemoryMs;
    const std::vector<LossCase> cases = {
        { "a power cycle is recalled", { upAllAlong (0, false) } },
        { "a unit back late, or not at all, is an outage, however often",
          { away (0, late), away (1 * minute, refused), away (2 * minute, atTheLimit), away (3 * minute, late) } },
        { "another computer taking the unit twice within ten minutes stands this one down",
          { upAllAlong (0, false), upAllAlong (memory - 1, true) } },
        { "twice eleven minutes apart is recalled twice, and the second is remembered",
          { upAllAlong (0, false), upAllAlong (11 * minute, false), upAllAlong (12 * minute, true) } },
        { "ten minutes to the millisecond is forgotten", { upAllAlong (0, false), upAllAlong (memory, false) } },
        { "a real outage forgets the first",
          { upAllAlong (0, false), away (1 * minute, refused), upAllAlong (2 * minute, false), upAllAlong (3 * minute, true) } },
        { "a stream back after a late connect is an outage still",
          { upAllAlong (0, false), { 1 * minute, LossStep::lost, late, true, false }, upAllAlong (2 * minute, false) } },
        { "taken back, it stands down at the next take-over at once",
          { upAllAlong (0, false), upAllAlong (1 * minute, true), takeBack (3 * minute), upAllAlong (4 * minute, true) } },
        { "taken back more than ten minutes ago, it is recalled", { takeBack (0), upAllAlong (11 * minute, false) } },
        { "a flaky network twice within ten minutes does not stand down",
          { flaky (0), flaky (3 * minute), flaky (4 * minute) } },
        { "flaky losses do not count toward another computer",
          { flaky (0), upAllAlong (1 * minute, false), flaky (2 * minute), upAllAlong (3 * minute, true) } },
        { "a flaky loss after a take-over neither stands down nor forgets it",
          { upAllAlong (0, false), flaky (1 * minute), flaky (2 * minute), upAllAlong (5 * minute, true) } },
        { "a flaky loss after taking back does not stand down", { takeBack (0), flaky (1 * minute), upAllAlong (2 * minute, true) } },
    };

    for (const auto start : { 0u, clockMax - 3 * minute })
        for (const auto& c : cases)
            run (c, start);
}

//==============================================================================
// The watch over time: silence, pauses between searches, the stream heard
// from the last address, standing down, any free unit.
namespace
{
using Step = UnitWatch::Step;

struct WatchStep
{
    juce::uint32 t;
    enum What
    {
        tick,     // the controller's timer: `n` datagrams so far, the link idle
        busyTick, // the same, the link busy
        bound,    // the unit (re)bound at DEVICE_IP
        lose,     // what the device does on loseUnit: waiting, and a search at once
        displace, // stood down for another computer
        ended,    // a search ended without the unit
        heard,    // `n` datagrams so far from the last address
        anyUnit   // from now on an instance without a unit looks for one
    } what;
    uint64_t n = 0;
    Step expect = Step::nothing;
};

struct WatchCase
{
    const char* name;
    bool verified;
    int waiting;
    std::vector<WatchStep> steps;
    std::vector<int> pauses = {}; // getCurrentPauseMs after each search ended
};

constexpr int lost = 2;

void run (const WatchCase& c, juce::uint32 clockStart)
{
    SCOPED_TRACE (c.name);
    UnitWatch watch;
    bool verified = c.verified;
    int waiting = c.waiting;
    uint64_t datagrams = 0;
    std::vector<int> pauses;
    for (const auto& step : c.steps)
    {
        const auto now = clockStart + step.t;
        switch (step.what)
        {
            case WatchStep::tick:
            case WatchStep::busyTick:
            {
                datagrams = step.n > datagrams ? step.n : datagrams;
                const auto got = watch.watch (now, datagrams, verified, true, waiting, step.what == WatchStep::tick);
                EXPECT_EQ ((int) got, (int) step.expect) << "at " << step.t << " ms";
                break;
            }
            case WatchStep::bound: watch.unitBound (now); verified = true; waiting = 0; break;
            case WatchStep::lose: watch.searchNow (now); verified = false; waiting = lost; break;
            case WatchStep::displace: waiting = UnitWatch::displaced; break;
            case WatchStep::ended: watch.searchEnded (now); pauses.push_back (watch.getCurrentPauseMs()); break;
            case WatchStep::heard: watch.heardFromLastAddress (now, step.n); break;
            case WatchStep::anyUnit: watch.lookForAnyUnit (now); break;
        }
    }
    EXPECT_EQ (pauses, c.pauses);
}
} // namespace

TEST (UnitWatch, SilenceLosesTheUnitAndSearchesFollowAtGrowingPauses)
{
    using W = WatchStep;
    const std::vector<WatchCase> cases = {
        { "a unit silent longer than silenceMs is lost, and datagrams count it from afresh",
          true, 0,
          { { 0, W::bound }, { 2000, W::tick }, { 2001, W::tick, 0, Step::loseUnit },
            { 2100, W::tick, 5 }, { 4100, W::tick, 5 }, { 4101, W::tick, 5, Step::loseUnit } } },
        { "the link busy, the loss waits for it",
          true, 0,
          { { 0, W::bound }, { 2500, W::busyTick }, { 2600, W::tick, 0, Step::loseUnit } } },
        { "after a loss the search runs at once, then after 1, 2, 4, 5 and 5 s",
          true, 0,
          { { 0, W::bound }, { 2100, W::lose }, { 2100, W::tick, 0, Step::search },
            { 2200, W::ended }, { 3199, W::tick }, { 3200, W::tick, 0, Step::search },
            { 3300, W::ended }, { 5299, W::tick }, { 5300, W::tick, 0, Step::search },
            { 5400, W::ended }, { 9399, W::tick }, { 9400, W::tick, 0, Step::search },
            { 9500, W::ended }, { 14499, W::tick }, { 14500, W::tick, 0, Step::search },
            { 14600, W::ended }, { 19599, W::tick }, { 19600, W::tick, 0, Step::search } },
          { 2000, 4000, 5000, 5000, 5000 } },
        { "a unit that streamed again starts the pauses afresh at its next loss",
          false, lost,
          { { 0, W::ended }, { 1000, W::ended }, { 3000, W::ended }, { 4000, W::bound }, { 4100, W::tick, 3 },
            { 6200, W::lose }, { 6200, W::tick, 3, Step::search }, { 6300, W::ended },
            { 7299, W::tick, 3 }, { 7300, W::tick, 3, Step::search } },
          { 2000, 4000, 5000, 2000 } },
        { "the stream heard from the last address brings the next search forward, a firstPauseMs after the last",
          false, lost,
          { { 0, W::ended }, { 1000, W::ended }, { 3000, W::ended }, { 7000, W::ended },
            { 7200, W::heard, 1 }, { 7999, W::tick }, { 8000, W::tick, 0, Step::search },
            { 8100, W::ended }, { 8200, W::heard, 1 }, { 9100, W::tick }, // the same count: nothing new
            { 9500, W::heard, 40 }, { 9500, W::tick, 0, Step::search } },
          { 2000, 4000, 5000, 5000, 5000 } },
        { "stood down for another computer, it searches for nothing, whatever it hears",
          false, lost,
          { { 0, W::displace }, { 0, W::tick }, { 0, W::ended }, { 60000, W::tick }, { 60100, W::heard, 7 }, { 60200, W::tick } },
          { 2000 } },
        { "with no unit, a free one is looked for only once asked to, then after the pauses",
          false, 0,
          { { 0, W::tick }, { 30000, W::tick }, { 30000, W::anyUnit }, { 30999, W::tick },
            { 31000, W::tick, 0, Step::searchFree }, { 31500, W::ended }, { 33499, W::tick },
            { 33500, W::tick, 0, Step::searchFree } },
          { 4000 } },
    };

    for (const auto start : { 0u, clockMax - 2 * second })
        for (const auto& c : cases)
            run (c, start);
}

//==============================================================================
TEST (UnitWatch, TheStreamComingBackIsWaitedForAShortWhile)
{
    // Already heard before the wait: back at once.
    EXPECT_TRUE (UnitWatch::streamComesBack ([] { return uint64_t { 3 }; }, 2));

    // Heard a little later: still back.
    int looks = 0;
    EXPECT_TRUE (UnitWatch::streamComesBack ([&looks] { return uint64_t (++looks < 3 ? 2 : 3); }, 2));

    // Never heard: not back, after looking for the whole window.
    looks = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (UnitWatch::streamComesBack ([&looks] { ++looks; return uint64_t { 2 }; }, 2));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, (double) UnitWatch::streamBackMs);
    EXPECT_GT (looks, 1);
}
