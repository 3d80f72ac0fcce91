/*
 * Paints the fixed-size logo image: a grey vertical gradient, a white emblem with a ring, a meter
 * arc, seven ticks and a needle, and then the maker's name beside it, shrunk if needed so it fits
 * its box.
 */
#include "LogoRenderer.h"

#include "Typefaces.h"

namespace artwork
{

juce::Image LogoRenderer::render()
{
    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Graphics g (image);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6b6f74), 0.0f, 0.0f,
                                             juce::Colour (0xff54575c), 0.0f, (float) height, false));
    g.fillAll();

    // Emblem: a meter's arc and needle inside a ring.
    const juce::Point<float> c (190.0f, 150.0f);
    g.setColour (juce::Colours::white);
    g.drawEllipse (juce::Rectangle<float> (184.0f, 184.0f).withCentre (c), 9.0f);

    juce::Path arc;
    // The arc's centre sits 34 below the ring's centre. Its radius is 92, and it spans -0.85 to
    // 0.85 radians about upright.
    arc.addCentredArc (c.x, c.y + 34.0f, 92.0f, 92.0f, 0.0f, -0.85f, 0.85f, true);
    g.strokePath (arc, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Draws seven ticks from radius 76 inwards. Ticks 0, 3 and 6 reach to 62 and the rest to 68.
    for (int i = 0; i <= 6; ++i)
    {
        const auto a = -0.85f + 1.7f * (float) i / 6.0f;
        const auto inner = 76.0f, outer = i % 3 == 0 ? 62.0f : 68.0f;
        g.drawLine (c.x + inner * std::sin (a), c.y + 34.0f - inner * std::cos (a),
                    c.x + outer * std::sin (a), c.y + 34.0f - outer * std::cos (a), 5.0f);
    }

    juce::Path needle;
    needle.startNewSubPath (c.x, c.y + 34.0f);
    // The needle is 70 long, leaning 0.38 radians right of upright from the arc's centre.
    needle.lineTo (c.x + 70.0f * std::sin (0.38f), c.y + 34.0f - 70.0f * std::cos (0.38f));
    g.strokePath (needle, juce::PathStrokeType (7.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (c.translated (0.0f, 34.0f)));

    // As large as the space beside the emblem allows, never clipped.
    const juce::Rectangle<float> textArea (340.0f, 40.0f, 800.0f, 210.0f);
    auto font = Typefaces::brand (180.0f);
    font.setExtraKerningFactor (0.02f);
    const auto natural = font.getStringWidthFloat ("Morvane");

    // The font only shrinks, never grows. If the natural width is 1000 against the 800-wide box,
    // the height becomes 180 * 0.8 = 144.
    if (natural > textArea.getWidth())
        font = font.withHeight (font.getHeight() * textArea.getWidth() / natural);

    g.setFont (font);
    g.drawText ("Morvane", textArea, juce::Justification::centredLeft, false);

    return image;
}

} // namespace artwork
