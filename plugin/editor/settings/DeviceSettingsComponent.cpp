#include "DeviceSettingsComponent.h"
#include "SettingsColumn.h"

DeviceSettingsComponent::DeviceSettingsComponent (juce::AudioProcessorValueTreeState& state)
    : parameterState (state)
{
}

DeviceSettingsComponent::~DeviceSettingsComponent() = default;

void DeviceSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkslategrey);
}

void DeviceSettingsComponent::resized()
{
    // Every child gets a box, so a control added later needs no layout code.
    SettingsColumn::layOut (getLocalBounds(), getChildren());
}
