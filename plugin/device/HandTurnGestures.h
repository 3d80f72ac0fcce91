#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace QEL
{
//==============================================================================
/** Turns the unit's hand moves into host gestures: one gesture per move, not
    one per state datagram, so a host recording in Touch or Latch mode keeps
    the whole move.

    A knob's first change opens a gesture on its parameter; every value the
    unit reports while it moves goes inside it; it ends once the knob has
    rested for `holdMs`, when the unit drops the control's override flag, or
    at once when the unit is lost, the session is replaced or the editor
    takes the control. A switch flipped by hand is one short gesture. An
    instance that goes drops its moves unannounced.

    The clock is the caller's (milliseconds, wrapping like
    juce::Time::getMillisecondCounter), so the rule is tested without sleeps.

    Threads: message thread only.
*/
class HandTurnGestures
{
public:
    /** How long a knob must rest before its move ends. A hand re-gripping a
        knob mid-turn pauses for 200-300 ms and stays one move; the host
        gets its lane back soon after the hand lets go. */
    static constexpr juce::uint32 holdMs = 400;

    /** The host parameters, as the gestures reach them. */
    struct Parameters
    {
        virtual ~Parameters() = default;
        virtual float getValue (int control) const = 0; // normalised
        virtual void beginGesture (int control) = 0;
        virtual void setValue (int control, float normalised) = 0; // notifying the host
        virtual void endGesture (int control) = 0;
    };

    static constexpr int maxControls = 32;

    /** Normalised values closer than this are the same position (a quarter
        of the knobs' 0.01 step on 0..255): a value read back from the
        parameter rounds differently from the unit's. */
    static constexpr float sameValue = 1.0e-5f;

    explicit HandTurnGestures (Parameters& parametersToUse) : parameters (parametersToUse) {}

    /** The unit reports `control` under the hand (its override flag set) at
        `normalised`. Nothing happens unless the value differs from the
        parameter's or a move is under way. */
    void follow (int control, bool isSwitch, float normalised, juce::uint32 nowMs);

    /** The unit dropped the control's override flag: its move ends. */
    void released (int control);

    /** The editor (or the user's history) takes the control: its move ends
        before the editor's own gesture begins. */
    void takenByEditor (int control) { released (control); }

    /** The unit lost, the session replaced, the instance going: every move ends. */
    void endAll();

    /** The instance is going: moves under way are dropped without a word to
        the host, whose wrapper may be half torn down by now. */
    void forgetAll() { moving.fill (false); }

    /** Ends the moves that have rested for `holdMs` by `nowMs`. */
    void tick (juce::uint32 nowMs);

    bool isMoving (int control) const;

    /** When the next move will have rested long enough, if one is under way. */
    std::optional<juce::uint32> nextEndMs() const;

private:
    void end (int control);

    Parameters& parameters;
    std::array<bool, maxControls> moving {};
    std::array<juce::uint32, maxControls> lastChangeMs {};

    JUCE_DECLARE_NON_COPYABLE (HandTurnGestures)
};
} // namespace QEL
