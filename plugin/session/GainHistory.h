#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <vector>

namespace QEL
{
//==============================================================================
/** The unit's gain reduction over the last seconds: each reading the unit's
    stream brought (its meter value, 0..255 for 0..20 dB), with the time it
    came, kept while it can still be shown.

    Only changes are kept: a reading equal to the one before adds nothing and
    tells nobody, so a unit that streams a steady value costs nothing here
    and nothing in an editor that draws this. The reading in force before
    the oldest one kept is that oldest one (the strip's left end shows it).

    The instance keeps it, so an editor closed and opened again shows the
    last seconds at once; it is emptied when the unit changes or goes (the
    readings were another unit's, or are stale).

    Threads: message thread only; listeners are told there, at once, after
    the reading is in. Owned by the device processor.
*/
class GainHistory
{
public:
    /** What a strip shows: the last ten seconds. */
    static constexpr double spanMs = 10000.0;

    /** Readings kept at most: ten seconds at 100 a second (the unit sends 50). */
    static constexpr int capacity = 1024;

    struct Reading
    {
        double timeMs;
        float value;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        /** A new reading came, or the history was emptied. Message thread. */
        virtual void gainHistoryChanged() = 0;
    };

    /** Milliseconds on a monotonic clock; tests drive their own. */
    using Clock = std::function<double()>;

    GainHistory();

    void setClock (Clock newClock);
    double now() const { return clock(); }

    /** A reading from the unit's stream, taken at now(); the same value as
        the last adds nothing. */
    void add (float reading);
    void clear();

    bool isEmpty() const noexcept { return count == 0; }
    int size() const noexcept { return count; }

    /** The newest reading; only when not empty. */
    const Reading& latest() const;

    /** When the newest reading came; only when not empty. */
    double latestTimeMs() const { return latest().timeMs; }

    /** Calls `visit` for the reading in force at `fromMs` (the oldest kept if
        none is older) and every later one, oldest first. */
    void forEachFrom (double fromMs, const std::function<void (const Reading&)>& visit) const;

    /** True when one reading has been in force since `fromMs` (or there is
        none): a line drawn from there is flat and does not move as time goes. */
    bool isSteadySince (double fromMs) const noexcept { return count <= 1 || latest().timeMs <= fromMs; }

    /** The largest reading in force at any time from `fromMs` on; only when
        not empty. */
    float peakFrom (double fromMs) const;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    const Reading& at (int index) const { return readings[(size_t) ((first + index) % capacity)]; }
    int firstIndexInForceAt (double timeMs) const;

    Clock clock;
    std::array<Reading, capacity> readings {};
    int first = 0, count = 0;
    void tellListeners();
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainHistory)
};
} // namespace QEL
