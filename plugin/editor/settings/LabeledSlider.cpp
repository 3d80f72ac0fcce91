/*
 * Binds a slider to one property of the parameter state's tree. The mapping turns the stored value
 * into the shown one, and its inverse turns a user's move back into a stored value.
 * showStoredValue is the one path from the tree to the slider. Each setter that changes how the
 * value is read or shown calls it or refreshes the text. Tree notifications are passed to the
 * message thread before the slider is touched.
 */
#include "LabeledSlider.h"

#include <qel_debug/qel_debug.h>

LabeledSlider::LabeledSlider (juce::Identifier property, juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state),
      propertyId (property)
{
    // The weak reference's shared part is made here, on the message thread.
    juce::WeakReference<LabeledSlider> { this };

    setName (propertyId.toString());
    setText (propertyId.toString());
    setTextLabelPosition (juce::Justification::centredTop);

    // By default a missing property shows as 0, and the value is stored as it is shown.
    mapping.toShown = [] (const juce::var& stored) { return stored.isVoid() ? 0.0 : static_cast<double> (stored); };
    mapping.toStored = [] (double shown) { return juce::var (shown); };

    slider.textFromValueFunction = [this] (double value)
    {
        // With negative decimals, two places are used and trailing zeros and the dot are trimmed:
        // 1.50 becomes "1.5", 2.00 becomes "2", and -0.001 becomes "-0", which the next line turns
        // into "0".
        auto number = decimals >= 0 ? juce::String (value, decimals)
                                    : juce::String (value, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        if (number == "-0")
            number = "0";
        return unitText.isEmpty() ? number : number + " " + unitText;
    };
    // Typed text is read by its leading number, so a unit after it is ignored.
    slider.valueFromTextFunction = [] (const juce::String& typed) { return typed.getDoubleValue(); };
    showStoredValue();

    // Only a user's move reaches here: stored values are shown without notification.
    slider.onValueChange = [this] { valueTreeState.state.setProperty (propertyId, mapping.toStored (slider.getValue()), nullptr); };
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
    // The tree is read again so the shown value is placed against the new range.
    showStoredValue();
}

void LabeledSlider::setMapping (Mapping newMapping)
{
    mapping = std::move (newMapping);
    showStoredValue();
}

void LabeledSlider::setUnit (const juce::String& unit, int decimalsToShow)
{
    unitText = unit;
    decimals = decimalsToShow;
    slider.updateText();
}

void LabeledSlider::resized()
{
    // The slider keeps a 10-pixel margin on each side, and the size is clamped at zero for boxes
    // under 20 pixels.
    slider.setBounds (10, 10, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 20));
}

void LabeledSlider::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A writer on another thread (a host's restore) is followed on the message thread.
    if (property == propertyId && tree == valueTreeState.state)
        QEL::Threads::runOnMessageThread (*this, [] (LabeledSlider& s) { s.showStoredValue(); });
}

void LabeledSlider::valueTreeRedirected (juce::ValueTree&)
{
    // A redirected tree may hold a different value for any property, so the value is re-read
    // without checking which property changed.
    QEL::Threads::runOnMessageThread (*this, [] (LabeledSlider& s) { s.showStoredValue(); });
}

void LabeledSlider::showStoredValue()
{
    QEL_ASSERT_MESSAGE_THREAD;
    const auto& root = valueTreeState.state;
    slider.setValue (mapping.toShown (root.getProperty (propertyId)), juce::dontSendNotification);
    slider.updateText();
}
