#include "GainHistory.h"

#include <qel_debug/qel_debug.h>

#include <algorithm>

namespace QEL
{
GainHistory::GainHistory()
    : clock ([] { return juce::Time::getMillisecondCounterHiRes(); })
{
}

void GainHistory::setClock (Clock newClock)
{
    QEL_ASSERT_MESSAGE_THREAD;
    clock = std::move (newClock);
}

void GainHistory::add (float reading)
{
    QEL_ASSERT_MESSAGE_THREAD;
    if (count > 0 && juce::approximatelyEqual (latest().value, reading))
        return;

    const auto time = clock();
    if (count == capacity)
    {
        first = (first + 1) % capacity;
        --count;
    }
    readings[(size_t) ((first + count) % capacity)] = { time, reading };
    ++count;

    // What is older than the span and no longer in force at its start is
    // never shown again: make room early.
    while (count > 2 && at (1).timeMs <= time - spanMs)
    {
        first = (first + 1) % capacity;
        --count;
    }

    tellListeners();
}

void GainHistory::clear()
{
    QEL_ASSERT_MESSAGE_THREAD;
    if (count == 0)
        return;
    first = count = 0;
    tellListeners();
}

void GainHistory::addListener (Listener* listener)
{
    QEL_ASSERT_MESSAGE_THREAD;
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void GainHistory::removeListener (Listener* listener)
{
    QEL_ASSERT_MESSAGE_THREAD;
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void GainHistory::tellListeners()
{
    // A listener may come or go while told: each one still there is told once.
    const auto toTell = listeners;
    for (auto* listener : toTell)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->gainHistoryChanged();
}

const GainHistory::Reading& GainHistory::latest() const
{
    jassert (count > 0);
    return at (count - 1);
}

int GainHistory::firstIndexInForceAt (double timeMs) const
{
    // The last reading that came at or before timeMs; the oldest if none did.
    int index = 0;
    for (int i = count - 1; i > 0; --i)
        if (at (i).timeMs <= timeMs)
        {
            index = i;
            break;
        }
    return index;
}

void GainHistory::forEachFrom (double fromMs, const std::function<void (const Reading&)>& visit) const
{
    for (int i = firstIndexInForceAt (fromMs); i < count; ++i)
        visit (at (i));
}

float GainHistory::peakFrom (double fromMs) const
{
    jassert (count > 0);
    const auto start = firstIndexInForceAt (fromMs);
    auto peak = at (start).value;
    for (int i = start + 1; i < count; ++i)
        peak = juce::jmax (peak, at (i).value);
    return peak;
}
} // namespace QEL
