#pragma once

#include "LabeledSlider.h"

//==============================================================================
/** The unit's options page: the screen and LED brightness.

    Threads: message thread only. Owned by the generic editor, shown as a
    tab of the settings window.
*/
class DeviceSettingsComponent : public juce::Component
{
public:
    explicit DeviceSettingsComponent (juce::AudioProcessorValueTreeState& valueTreeState);
    ~DeviceSettingsComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::AudioProcessorValueTreeState& parameterState;
    std::unique_ptr<LabeledSlider> brightnessSlider;
    juce::OwnedArray<juce::Component> extraComponents;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSettingsComponent)
};
