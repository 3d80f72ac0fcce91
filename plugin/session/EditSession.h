#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <deque>
#include <functional>

namespace QEL
{
//==============================================================================
/** What an engineer does to one instance's 13 controls, kept so it can be
    compared and taken back: an undo history of the user's own changes, two
    complete settings to switch between (A and B), and the settings as text
    for the clipboard.

    Only what the user does in the editor is a step: a knob drag or a run of
    key turns on one knob, a switch press, a preset load, an A/B switch or
    copy, a paste. Host automation and controls turned by hand on the unit
    are not: the host and the unit own those. A step keeps the whole
    session before and after it (the 13 values, the other setting, which one
    is active); undoing puts back what the step changed, and only that (the
    host's automation since stays), as a host gesture each, so the host
    records them like a knob turn and the unit follows, all in one request.

    The other setting and which one is active live in the settings tree (one
    AB_COMPARE node), so they go with the host state; a state without the
    node (saved before there was A/B) gives both settings its own values.
    The history belongs to the session, not to an editor: an editor closed
    and opened again shows the same one; a restore of the host state starts
    a new one. Listeners hear of every change of the history or of A/B as a
    change message, on the message thread.

    Threads: message thread only. Owned by the device processor; borrows its
    parameter state, which outlives it.
*/
class EditSession : public juce::ChangeBroadcaster
{
public:
    static constexpr int numControls = 13;
    static constexpr int maxSteps = 200;
    static constexpr int keyRunMs = 600; // key turns on one knob this close together are one step

    using Values = std::array<float, numControls>; // by control number

    /** The session as one step sees it. */
    struct Snapshot
    {
        Values live {};  // the controls as they are
        Values other {}; // the setting not active
        bool bActive = false;
        bool operator== (const Snapshot& o) const { return live == o.live && other == o.other && bActive == o.bActive; }
        bool operator!= (const Snapshot& o) const { return ! operator== (o); }
    };

    /** `parameterIdOf` names a control's parameter, `nameOf` its name on
        the panel; `setControls` sets controls as host gestures and sends
        them to the unit in one request. */
    EditSession (juce::AudioProcessorValueTreeState& state,
                 std::function<juce::String (int)> parameterIdOf,
                 std::function<juce::String (int)> nameOf,
                 std::function<void (const std::vector<std::pair<int, float>>&)> setControls);

    //==============================================================================
    /** A gesture of the editor's: a drag or a key turn on a control begins
        and ends. Nested gestures count as the outer one. `keyTurn` steps on
        the same control in quick succession merge into one. */
    void beginGesture (const juce::String& name);
    void endGesture (bool keyTurn = false);

    /** A switch was pressed in the editor; its parameter may or may not have
        followed yet, so the step is built from what the press did. */
    void switchPressed (int control, bool nowOn);

    /** Runs `change` as one step named `name` (a preset load, say). */
    void perform (const juce::String& name, const std::function<void()>& change);

    bool canUndo() const noexcept { return position > 0; }
    bool canRedo() const noexcept { return position < (int) steps.size(); }
    juce::String getUndoName() const { return canUndo() ? steps[(size_t) position - 1].name : juce::String(); }
    juce::String getRedoName() const { return canRedo() ? steps[(size_t) position].name : juce::String(); }
    int getNumSteps() const noexcept { return (int) steps.size(); }
    bool undo();
    bool redo();

    //==============================================================================
    bool isBActive() const;
    /** The setting A or B: the live values for the active one. */
    Values getSetting (bool b) const;
    void switchAB();
    void copyAToB();
    void copyBToA();

    //==============================================================================
    /** The controls as a person reads them, one per line ("Low Boost: 64.00",
        "Bypass: Off"), after a first line naming the plug-in. */
    juce::String toText() const;

    /** Reads such text; a control missing, unknown or out of range, or a
        text that is not one at all, is refused with the reason. */
    juce::Result parseText (const juce::String& text, Values& values) const;

    /** Pastes such text as one step; refused text changes nothing. */
    juce::Result paste (const juce::String& text);

    //==============================================================================
    /** The host state was restored: a new history, and the A/B node of the
        new tree (or both settings equal to the restored values). */
    void restored();

    Snapshot snapshot() const;

private:
    Values liveValues() const;
    juce::ValueTree abNode() const;
    void writeAB (const Values& other, bool bActive);
    void apply (const Snapshot& target);
    struct Step;
    Snapshot stepTarget (const Step& step, bool backwards) const;
    void push (const juce::String& name, const Snapshot& before, const Snapshot& after, bool mergeable);
    void changed();
    static bool isSwitch (int control) { return control == 0 || control >= 10; }

    juce::AudioProcessorValueTreeState& state;
    std::function<juce::String (int)> parameterIdOf, nameOf;
    std::function<void (const std::vector<std::pair<int, float>>&)> setControls;

    struct Step
    {
        juce::String name;
        Snapshot before, after;
        bool mergeable = false;
        juce::uint32 madeMs = 0;
    };
    std::deque<Step> steps;
    int position = 0; // steps before it are done, from it on undone

    int gestureDepth = 0;
    juce::String gestureName;
    Snapshot gestureBefore;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditSession)
};
} // namespace QEL
