#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/** A framed slider for one number in the settings tree's root.

    It shows the value in force, in the unit a person reads (a mapping turns
    the stored number into the shown one and back; with nothing stored the
    mapping says what the plug-in uses instead), and writes only when the
    user moves it, so opening the editor never changes a setting. A replaced
    settings tree (a preset load, a restore) is shown at once.

    Threads: message thread; a change of the tree written on another thread
    is shown on the message thread. Owned by the settings pages of the
    generic editor.
*/
class LabeledSlider : public juce::GroupComponent,
                      public juce::ValueTree::Listener
{
public:
    /** toShown gets the stored value (void when none is stored); toStored
        turns a position of the slider into what is written. */
    struct Mapping
    {
        std::function<double (const juce::var&)> toShown;
        std::function<juce::var (double)> toStored;
    };

    LabeledSlider (juce::Identifier propertyId, juce::AudioProcessorValueTreeState& valueTreeState);
    ~LabeledSlider() override;

    /** Sets the slider's range and shows the stored number again within it. */
    void setRange (double minimum, double maximum, double step);

    /** How the stored number is shown and written; shows it again. */
    void setMapping (Mapping mapping);

    /** The unit after the number ("px", "fps", "%"), and the decimals shown
        (-1: as many as the value has, up to two). */
    void setUnit (const juce::String& unit, int decimals);

    /** Shows the value in force in the tree as it is now. */
    void showStoredValue();

    /** What the slider's box shows now. */
    juce::String getShownText() { return slider.getTextFromValue (slider.getValue()); }

    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    juce::Slider slider;

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Identifier propertyId;
    Mapping mapping;
    juce::String unitText;
    int decimals = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LabeledSlider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledSlider)
};
