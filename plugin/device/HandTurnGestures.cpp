/*
 * Tracks, for each of up to 32 controls, whether a hand move is under way and when its value last
 * changed, and brackets each move with begin and end gesture calls on the Parameters interface.
 * follow opens a knob's gesture at its first real change and stamps each later one; tick,
 * released, takenByEditor and endAll close it. A switch gets its begin, set and end all at once.
 */
#include "HandTurnGestures.h"

#include <cmath>

namespace QEL
{
namespace
{
    bool valid (int control) { return control >= 0 && control < HandTurnGestures::maxControls; }

    // `now` has reached `due`, by the wrapping clock.
    bool reached (juce::uint32 now, juce::uint32 due) { return (juce::int32) (now - due) >= 0; }
} // namespace

void HandTurnGestures::follow (int control, bool isSwitch, float normalised, juce::uint32 nowMs)
{
    if (! valid (control))
        return;

    const auto index = (size_t) control;
    // A change must exceed sameValue, so rounding noise opens no gesture.
    const bool changed = std::abs (parameters.getValue (control) - normalised) > sameValue;

    if (isSwitch)
    {
        // A flip is over as it happens.
        if (moving[index])
            end (control);
        if (changed)
        {
            parameters.beginGesture (control);
            parameters.setValue (control, normalised);
            parameters.endGesture (control);
        }
        return;
    }

    if (! changed)
        return;

    if (! moving[index])
    {
        moving[index] = true;
        parameters.beginGesture (control);
    }
    // Stamped only on a real change, so repeated equal reports do not keep a move alive.
    lastChangeMs[index] = nowMs;
    parameters.setValue (control, normalised);
}

void HandTurnGestures::released (int control)
{
    if (valid (control) && moving[(size_t) control])
        end (control);
}

void HandTurnGestures::endAll()
{
    for (int control = 0; control < maxControls; ++control)
        if (moving[(size_t) control])
            end (control);
}

void HandTurnGestures::tick (juce::uint32 nowMs)
{
    for (int control = 0; control < maxControls; ++control)
        if (moving[(size_t) control] && reached (nowMs, lastChangeMs[(size_t) control] + holdMs))
            end (control);
}

bool HandTurnGestures::isMoving (int control) const
{
    return valid (control) && moving[(size_t) control];
}

std::optional<juce::uint32> HandTurnGestures::nextEndMs() const
{
    std::optional<juce::uint32> next;
    for (size_t i = 0; i < moving.size(); ++i)
        if (moving[i])
        {
            const auto due = lastChangeMs[i] + holdMs;
            // Compared by signed difference, so the earliest due time wins even across the
            // counter's wrap: a due just past the wrap, such as 5, counts as later than one just
            // before it.
            if (! next || (juce::int32) (due - *next) < 0)
                next = due;
        }
    return next;
}

void HandTurnGestures::end (int control)
{
    // Cleared first: a host that answers the end with a change of its own
    // finds no move under way.
    moving[(size_t) control] = false;
    parameters.endGesture (control);
}
} // namespace QEL
