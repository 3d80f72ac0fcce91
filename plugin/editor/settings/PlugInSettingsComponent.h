#pragma once

#include "LabeledSlider.h"

//==============================================================================
/** The plug-in's options page: knob resolution, frame-rate limit and size.

    Threads: message thread only. Owned by the generic editor, shown as a
    tab of the settings window.
*/
class PlugInSettingsComponent : public juce::Component
{
public:
    explicit PlugInSettingsComponent (juce::AudioProcessorValueTreeState& valueTreeState);
    ~PlugInSettingsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::AudioProcessorValueTreeState& parameterState;
    std::unique_ptr<LabeledSlider> sizeSlider;
    std::unique_ptr<LabeledSlider> fpsSlider;
    std::unique_ptr<LabeledSlider> knobResolutionSlider;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlugInSettingsComponent)
};
