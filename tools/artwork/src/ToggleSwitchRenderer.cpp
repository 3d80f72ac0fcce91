/*
 * Paints a front view of a toggle switch into an ARGB image: the nut assembly (washer, hex flanks
 * shaded by the light angle, face, threaded bushing, hole), then a chrome lever pointing up or
 * down. All drawing uses fixed coordinates around the centre of an imageSize square, and render()
 * scales them with a transform. render() paints nut and lever into one layer, derives a blurred,
 * offset shadow from that layer, and draws the shadow under it.
 */
#include "ToggleSwitchRenderer.h"

#include "Lighting.h"
#include "SoftShadow.h"

namespace artwork
{

namespace
{
    juce::Colour grey (float level)
    {
        // A slightly cool grey, with blue at the full level and green and red a little lower;
        // level 0.5 gives RGB 0.49, 0.495, 0.5.
        return juce::Colour::fromFloatRGBA (level * 0.98f, level * 0.99f, level, 1.0f);
    }

    // Direction the light comes from, as an angle in the picture's own axes.
    const float lightAngle = std::atan2 (Lighting::light().y, Lighting::light().x);
}

//==============================================================================
void ToggleSwitchRenderer::paintNut (juce::Graphics& g, juce::Point<float> c)
{
    // Mounting washer.
    const auto washer = juce::Rectangle<float> (88.0f, 88.0f).withCentre (c);
    g.setGradientFill (juce::ColourGradient (grey (0.86f), washer.getTopLeft(), grey (0.42f), washer.getBottomRight(), false));
    g.fillEllipse (washer);
    g.setColour (grey (0.28f).withAlpha (0.8f));
    g.drawEllipse (washer.reduced (0.5f), 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.drawEllipse (washer.reduced (3.0f), 0.8f);

    // Hex nut: the six chamfered flanks, then its flat face.
    constexpr float outerRadius = 37.0f;
    juce::Path hex;

    for (int i = 0; i < 6; ++i)
    {
        // Corners start at 30 degrees and step by 60, so with y pointing down the hex has vertical
        // flanks left and right and points at top and bottom.
        const auto a0 = juce::MathConstants<float>::pi / 6.0f + (float) i * juce::MathConstants<float>::pi / 3.0f;
        const auto a1 = a0 + juce::MathConstants<float>::pi / 3.0f;
        const auto mid = (a0 + a1) * 0.5f;

        juce::Path flank;
        flank.startNewSubPath (c);
        flank.lineTo (c.x + outerRadius * std::cos (a0), c.y + outerRadius * std::sin (a0));
        flank.lineTo (c.x + outerRadius * std::cos (a1), c.y + outerRadius * std::sin (a1));
        flank.closeSubPath();

        // Cosine between the flank's mid-angle and the light direction: a flank facing the light
        // (1) gets grey 0.88, one facing away (-1) gets grey 0.16.
        const auto facing = std::cos (mid - lightAngle);
        g.setColour (grey (0.52f + 0.36f * facing));
        g.fillPath (flank);

        // The outline reuses the flank corners: the first corner starts the path and each flank
        // adds its far corner, so six lineTo calls go all the way round.
        if (i == 0)
            hex.startNewSubPath (c.x + outerRadius * std::cos (a0), c.y + outerRadius * std::sin (a0));

        hex.lineTo (c.x + outerRadius * std::cos (a1), c.y + outerRadius * std::sin (a1));
    }

    hex.closeSubPath();
    g.setColour (grey (0.2f).withAlpha (0.7f));
    g.strokePath (hex, juce::PathStrokeType (0.8f));

    const auto face = juce::Rectangle<float> (62.0f, 62.0f).withCentre (c);
    juce::ColourGradient faceFill (grey (0.93f), face.getTopLeft(), grey (0.55f), face.getBottomRight(), false);
    faceFill.addColour (0.45, grey (0.74f));
    g.setGradientFill (faceFill);
    g.fillEllipse (face);
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.drawEllipse (face, 0.8f);

    // Threaded bushing.
    const auto bushing = juce::Rectangle<float> (38.0f, 38.0f).withCentre (c);
    g.setGradientFill (juce::ColourGradient (grey (0.62f), bushing.getTopLeft(), grey (0.22f), bushing.getBottomRight(), false));
    g.fillEllipse (bushing);

    for (int i = 0; i < 5; ++i)
    {
        // Five rings inset by 1.0, 2.6, 4.2, 5.8 and 7.4 px, alternately dark and light, draw the
        // thread.
        const auto ring = bushing.reduced (1.0f + (float) i * 1.6f);
        g.setColour ((i % 2 == 0 ? juce::Colours::black : juce::Colours::white).withAlpha (0.22f));
        g.drawEllipse (ring, 0.7f);
    }

    const auto hole = juce::Rectangle<float> (20.0f, 20.0f).withCentre (c);
    g.setGradientFill (juce::ColourGradient (grey (0.02f), hole.getTopLeft(), grey (0.18f), hole.getBottomRight(), false));
    g.fillEllipse (hole);
}

void ToggleSwitchRenderer::paintLever (juce::Graphics& g, juce::Point<float> c, bool up)
{
    // y grows downward in the image, so up uses -1 and puts the tip 52 px above the centre.
    const auto direction = up ? -1.0f : 1.0f;
    const auto tipY = c.y + direction * 52.0f;
    const auto neckY = c.y + direction * 46.0f;

    // Tapers from 16 px wide at the centre to 11.6 px at the neck, which ends 6 px short of the
    // tip so that the ball, drawn later, covers the end.
    juce::Path shaft;
    shaft.startNewSubPath (c.x - 8.0f, c.y);
    shaft.lineTo (c.x - 5.8f, neckY);
    shaft.lineTo (c.x + 5.8f, neckY);
    shaft.lineTo (c.x + 8.0f, c.y);
    shaft.closeSubPath();

    // Chrome cylinder: a bright streak left of centre, a dark core, a soft
    // reflection on the right.
    juce::ColourGradient chrome (grey (0.28f), c.x - 8.0f, 0.0f, grey (0.25f), c.x + 8.0f, 0.0f, false);
    chrome.addColour (0.18, grey (0.97f));
    chrome.addColour (0.33, grey (0.78f));
    chrome.addColour (0.55, grey (0.34f));
    chrome.addColour (0.8, grey (0.62f));
    g.setGradientFill (chrome);
    g.fillPath (shaft);

    // Collar where the lever leaves the bushing.
    const auto collar = juce::Rectangle<float> (18.0f, 10.0f).withCentre (c);
    g.setGradientFill (juce::ColourGradient (grey (0.8f), collar.getTopLeft(), grey (0.2f), collar.getBottomRight(), false));
    g.fillEllipse (collar);

    // Ball tip, nearest the eye.
    const auto ball = juce::Rectangle<float> (20.0f, 17.0f).withCentre ({ c.x, tipY });
    // A radial gradient centred up and left inside the ball and reaching dark grey at its
    // bottom-right corner reads as a highlight on a sphere.
    juce::ColourGradient ballFill (juce::Colours::white, ball.getX() + 5.5f, ball.getY() + 4.5f,
                                   grey (0.18f), ball.getRight(), ball.getBottom(), true);
    ballFill.addColour (0.25, grey (0.85f));
    ballFill.addColour (0.7, grey (0.4f));
    g.setGradientFill (ballFill);
    g.fillEllipse (ball);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (ball, 0.6f);
}

juce::Image ToggleSwitchRenderer::render (bool leverUp, float scale)
{
    // The centre stays in unscaled units and the transform does the scaling, so scale 2 gives a
    // 300 px image of the same picture.
    const juce::Point<float> centre ((float) imageSize * 0.5f, (float) imageSize * 0.5f);
    const auto size = juce::roundToInt ((float) imageSize * scale);

    juce::Image parts (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (parts);
        // The transform has to be in place before painting so that every later call is scaled.
        g.addTransform (juce::AffineTransform::scale (scale));
        paintNut (g, centre);
        paintLever (g, centre, leverUp);
    }

    // The lever stands off the panel, so its shadow falls further than the nut's.
    const auto shadow = SoftShadow::cast (parts, 2.5f * scale, { juce::roundToInt (3.0f * scale), juce::roundToInt (5.0f * scale) }, 0.55f);

    // The shadow is drawn first so the parts cover it; at scale 1 it sits 3 px right and 5 px
    // down, blurred with sigma 2.5.
    juce::Image result (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (result);
        g.drawImageAt (shadow, 0, 0);
        g.drawImageAt (parts, 0, 0);
    }

    return result;
}

} // namespace artwork
