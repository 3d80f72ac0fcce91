/*
 * A knob with its override lamp, driven by the parameter's node in the settings tree, where the
 * flag is the MANUAL_OVERRIDE property of a child of that type. Tree callbacks and followNode pass
 * the flag to showOverride. showOverride keeps the flag in flagged, so setUnitPresent can weigh it
 * again later.
 */
#include "SliderWithOverrideLED.h"

#include <qel_ids/qel_ids.h>

namespace QEL
{
SliderWithOverrideLED::SliderWithOverrideLED (juce::ValueTree node)
{
    overrideLED.setBounds (0, 0, 10, 10);
    overrideLED.setColour (OverrideLED::ledColourId, juce::Colours::red);
    addAndMakeVisible (slider);
    // Added hidden; only showOverride makes the lamp visible.
    addChildComponent (overrideLED);
    followNode (node);
}

SliderWithOverrideLED::~SliderWithOverrideLED()
{
    parameterNode.removeListener (this);
}

void SliderWithOverrideLED::resized()
{
    slider.setBounds (getLocalBounds());
    // Only a shown lamp is placed, and showOverride calls this after each change. A 100 x 80 knob
    // puts the lamp at (88, 68).
    if (overrideLED.isVisible())
        overrideLED.setBounds (getWidth() - 12, getHeight() - 12, 10, 10);
}

void SliderWithOverrideLED::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == IDs::MANUAL_OVERRIDE)
        showOverride (tree[IDs::MANUAL_OVERRIDE]);
}

void SliderWithOverrideLED::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child)
{
    // The feedback path creates the flag's node with the flag already set.
    if (child.hasProperty (IDs::MANUAL_OVERRIDE))
        showOverride (child[IDs::MANUAL_OVERRIDE]);
}

void SliderWithOverrideLED::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree& child, int)
{
    if (child.hasType (IDs::MANUAL_OVERRIDE))
        showOverride (false);
}

void SliderWithOverrideLED::followNode (juce::ValueTree node)
{
    parameterNode.removeListener (this);
    parameterNode = node;
    parameterNode.addListener (this);
    showOverride (isOverridden (parameterNode));
}

bool SliderWithOverrideLED::isOverridden (const juce::ValueTree& node)
{
    // A node without the child yields an invalid tree whose property is void, which converts to
    // false.
    return (bool) node.getChildWithName (IDs::MANUAL_OVERRIDE)[IDs::MANUAL_OVERRIDE];
}

void SliderWithOverrideLED::setUnitPresent (bool present)
{
    unitPresent = present;
    showOverride (flagged);
}

void SliderWithOverrideLED::showOverride (bool flag)
{
    flagged = flag;
    // The lamp shows only when both hold: a flag set without a unit leaves it dark and the knob
    // turning.
    const auto overridden = flag && unitPresent;

    // The unit repeats its flags many times a second: only a change repaints.
    if (overrideLED.isVisible() == overridden)
        return;

    overrideLED.setVisible (overridden);
    slider.setEnabled (! overridden);
    resized();
}
} // namespace QEL
