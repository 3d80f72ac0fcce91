/*
 * Paints the options page's background and stacks its sliders in one column; a slider not yet made
 * is skipped by the layout.
 */
#include "PlugInSettingsComponent.h"
#include "SettingsColumn.h"

PlugInSettingsComponent::PlugInSettingsComponent (juce::AudioProcessorValueTreeState& state)
    : parameterState (state)
{
}

PlugInSettingsComponent::~PlugInSettingsComponent() = default;

void PlugInSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkslategrey);
}

void PlugInSettingsComponent::resized()
{
    SettingsColumn::layOut (getLocalBounds(), { knobResolutionSlider.get(), fpsSlider.get(), sizeSlider.get() });
}
