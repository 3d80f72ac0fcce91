/*
 * Paints the lamp as a rounded rectangle filled with the ledColourId colour, with a faint dark
 * outline.
 */
#include "OverrideLED.h"

namespace QEL
{
void OverrideLED::paint (juce::Graphics& g)
{
    if (! isVisible())
        return;

    // The half-pixel inset keeps the thin outline inside the bounds, and jmax prevents a negative
    // size.
    const juce::Rectangle<float> area (0.5f, 0.5f, juce::jmax ((float) getWidth() - 1.0f, 0.0f),
                                       juce::jmax ((float) getHeight() - 1.0f, 0.0f));
    g.setColour (findColour (ledColourId));
    g.fillRoundedRectangle (area, 2.0f);
    g.setColour (juce::Colour (0x4c000000));
    g.drawRoundedRectangle (area, 2.0f, 0.5f);
}
} // namespace QEL
