#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/** A framed slider for one number in the settings tree's root.

    It shows the stored number and writes only when the user moves it, so
    opening the editor never changes a setting.

    Threads: message thread. The settings tree it listens to is also written
    by the network hand-over, but only on the message thread. Owned by the
    settings pages of the generic editor.
*/
class LabeledSlider : public juce::GroupComponent,
                      public juce::ValueTree::Listener
{
public:
    LabeledSlider (juce::Identifier propertyId, juce::AudioProcessorValueTreeState& valueTreeState);
    ~LabeledSlider() override;

    /** Sets the slider's range and shows the stored number again within it. */
    void setRange (double minimum, double maximum, double step);

    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::Slider slider;

private:
    void showStoredValue();

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Identifier propertyId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledSlider)
};
