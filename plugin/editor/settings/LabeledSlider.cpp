#include "LabeledSlider.h"

LabeledSlider::LabeledSlider (juce::Identifier property, juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state),
      propertyId (property)
{
    setName (propertyId.toString());
    setText (propertyId.toString());
    setTextLabelPosition (juce::Justification::centredTop);
    slider.setNumDecimalPlacesToDisplay (0);
    showStoredValue();

    // Only a user's move reaches here: stored values are shown without notification.
    slider.onValueChange = [this] { valueTreeState.state.setProperty (propertyId, slider.getValue(), nullptr); };
    addAndMakeVisible (slider);
    valueTreeState.state.addListener (this);
}

LabeledSlider::~LabeledSlider()
{
    valueTreeState.state.removeListener (this);
}

void LabeledSlider::setRange (double minimum, double maximum, double step)
{
    slider.setRange (minimum, maximum, step);
    showStoredValue();
}

void LabeledSlider::resized()
{
    slider.setBounds (10, 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 20));
}

void LabeledSlider::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == propertyId)
        showStoredValue();
}

void LabeledSlider::showStoredValue()
{
    const auto& root = valueTreeState.state;
    if (root.hasProperty (propertyId))
        slider.setValue (static_cast<double> (root[propertyId]), juce::dontSendNotification);
}
