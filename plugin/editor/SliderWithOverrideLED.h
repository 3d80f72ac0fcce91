#pragma once

#include "KeyboardControls.h"

#include "OverrideLED.h"

#include <juce_data_structures/juce_data_structures.h>

namespace QEL
{
//==============================================================================
/** A knob with the override lamp: while the unit reports that its own knob
    has taken over, the lamp shows and the knob cannot be turned. Without a
    unit the lamp rests.

    Listens to its parameter's node in the settings tree (the override flag
    lives on a child of it); repaints only when the flag changes. A preset
    load or a restore replaces the whole tree: the editor then hands over
    the new tree's node (followNode), and the lamp shows what that node says.

    Threads: message thread; override flags are written there by the
    feedback path. Owned by the generic editor.
*/
class SliderWithOverrideLED : public juce::Component,
                              public juce::ValueTree::Listener
{
public:
    explicit SliderWithOverrideLED (juce::ValueTree parameterNode);
    ~SliderWithOverrideLED() override;

    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    /** Listens to this node from now on and shows its flag. */
    void followNode (juce::ValueTree node);

    const juce::ValueTree& getNode() const noexcept { return parameterNode; }

    /** Without a unit no hand is on its knob: the lamp rests and the knob
        turns, whatever flag the tree still holds (message thread). */
    void setUnitPresent (bool present);

    KnobSlider slider;
    OverrideLED overrideLED;

private:
    void showOverride (bool overridden);
    static bool isOverridden (const juce::ValueTree& node);

    juce::ValueTree parameterNode;
    bool flagged = false, unitPresent = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWithOverrideLED)
};
} // namespace QEL
