#pragma once

#include "OverrideLED.h"

#include <juce_data_structures/juce_data_structures.h>

namespace QEL
{
//==============================================================================
/** A knob with the override lamp: while the unit reports that its own knob
    has taken over, the lamp shows and the knob cannot be turned.

    Listens to its parameter's node in the settings tree (the override flag
    lives on a child of it); repaints only when the flag changes.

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

    juce::Slider slider;
    OverrideLED overrideLED;

private:
    void showOverride (bool overridden);

    juce::ValueTree parameterNode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWithOverrideLED)
};
} // namespace QEL
