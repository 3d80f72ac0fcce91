/*
 * Draws the menu key's square picture: shadow, gradient body, outline and three bars, all laid out
 * in a 52-wide by 37-high space. The transform stretches that space by 52/37 vertically, so the
 * editor's squeeze back to 37 rows restores the drawn shape. Scale then enlarges everything, so
 * scale 2 yields a 104-pixel picture.
 */
#include "MenuIconRenderer.h"

namespace artwork
{

juce::Image MenuIconRenderer::render (bool pressed, float scale)
{
    const auto size = juce::roundToInt ((float) imageSize * scale);
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);

    // Draw in the proportions the user sees, then stretch to the square picture.
    g.addTransform (juce::AffineTransform::scale (1.0f, (float) imageSize / shownHeight).scaled (scale));

    const auto w = (float) imageSize;
    // Insets of 2 leave a key 32.5 high, and its shadow, shifted down by up to 1.8, still fits
    // inside.
    const auto key = juce::Rectangle<float> (2.0f, 2.0f, w - 4.0f, shownHeight - 4.5f);

    // Shadow under the key.
    g.setColour (juce::Colours::black.withAlpha (pressed ? 0.25f : 0.5f));
    g.fillRoundedRectangle (key.translated (0.0f, pressed ? 0.8f : 1.8f), 6.0f);

    const auto top = pressed ? juce::Colour (0xff1d1e21) : juce::Colour (0xff4a4d53);
    const auto bottom = pressed ? juce::Colour (0xff2c2e32) : juce::Colour (0xff26282c);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, key.getY(), bottom, 0.0f, key.getBottom(), false));
    g.fillRoundedRectangle (key, 6.0f);

    g.setColour (pressed ? juce::Colours::black.withAlpha (0.5f) : juce::Colours::white.withAlpha (0.22f));
    g.drawRoundedRectangle (key.reduced (0.5f), 5.5f, 1.0f);

    const auto bar = pressed ? juce::Colour (0xffffa23a) : juce::Colour (0xffe4e2dc);
    const auto centreY = key.getCentreY() + (pressed ? 0.6f : 0.0f);

    // Bars sit 7 apart around the centre, each with a dark copy 0.9 lower as its drop shadow.
    for (int i = -1; i <= 1; ++i)
    {
        const auto r = juce::Rectangle<float> (22.0f, 3.2f).withCentre ({ key.getCentreX(), centreY + (float) i * 7.0f });
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillRoundedRectangle (r.translated (0.0f, 0.9f), 1.6f);
        g.setColour (bar);
        g.fillRoundedRectangle (r, 1.6f);
    }

    return image;
}

} // namespace artwork
