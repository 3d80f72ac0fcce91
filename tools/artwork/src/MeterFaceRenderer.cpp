/*
 * Prints the meter's face straight into the front-panel picture in three passes. The backlight
 * overwrites each pixel under the face. The scale is then drawn over it with vector graphics
 * through the editor-to-panel transform. The window shadow comes last and multiplies what is
 * already there, so reordering the passes would lose layers. The per-pixel passes go through
 * forEachPanelPixel, which maps an editor-space area into panel pixels and hands back each pixel
 * together with its centre in editor coordinates.
 */
#include "MeterFaceRenderer.h"

#include "Noise.h"
#include "PanelGeometry.h"
#include "Shade.h"
#include "Typefaces.h"

namespace artwork
{

namespace
{
    // The needle's tip just overreaches the ticks; the numerals sit inside the arc.
    constexpr float scaleRadius = 97.0f;
    constexpr float majorTick = 7.5f;
    constexpr float minorTick = 4.0f;
    constexpr float numeralRadius = 87.0f;

    const juce::Colour faceInk (0xff1b1410);
    const juce::Colour faceRed (0xffb8231a);

    // Angles count from straight up and grow clockwise; the point lies radius editor pixels from
    // the needle's pivot.
    juce::Point<float> onScale (float dB, float radius)
    {
        const auto a = PanelGeometry::needleAngleForGainReduction (dB);
        const auto p = PanelGeometry::needlePivot();
        return { p.x + radius * std::sin (a), p.y - radius * std::cos (a) };
    }

    /** Runs f for every panel pixel whose centre lies in an editor-space area. */
    template <typename Function>
    void forEachPanelPixel (const juce::Image& panel, juce::Rectangle<float> editorArea, Function&& f)
    {
        const auto toPanel = PanelGeometry::editorToPanel (PanelGeometry::scaleOf (panel));
        // The area is widened to whole pixels and clipped to the picture, so no pixel outside the
        // image is touched; the containment test below trims the widened edge back.
        const auto area = editorArea.transformedBy (toPanel).getSmallestIntegerContainer()
                              .getIntersection (panel.getBounds());
        const auto toEditor = toPanel.inverted();
        juce::Image::BitmapData data (panel, juce::Image::BitmapData::readWrite);

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                auto e = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).transformedBy (toEditor);

                if (editorArea.contains (e))
                    f (*reinterpret_cast<juce::PixelRGB*> (data.getPixelPointer (x, y)), e);
            }
        }
    }
}

//==============================================================================
juce::Rectangle<float> MeterFaceRenderer::windowBounds()
{
    return PanelGeometry::bezelToEditor (PanelGeometry::bezelWindow());
}

juce::Rectangle<float> MeterFaceRenderer::faceBounds()
{
    // The extra 6 pixels reach under the plate's edge all round the window.
    return windowBounds().expanded (6.0f);
}

// Every mark is a whole number of dB, which paintScale relies on when it prints numerals.
juce::Array<float> MeterFaceRenderer::majorMarks()  { return { 0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f, 14.0f, 20.0f }; }
juce::Array<float> MeterFaceRenderer::minorMarks()  { return { 1.0f, 3.0f, 5.0f, 7.0f, 9.0f, 12.0f, 16.0f, 18.0f }; }

//==============================================================================
void MeterFaceRenderer::paintBacklight (juce::Image& panel)
{
    // Two small lamps behind the face, low and central: warm in the middle,
    // amber towards the corners.
    const Shade edge (0.90f, 0.66f, 0.30f);
    const Shade middle (1.0f, 0.93f, 0.72f);
    const auto pivot = PanelGeometry::needlePivot();

    forEachPanelPixel (panel, faceBounds(), [&] (juce::PixelRGB& pixel, juce::Point<float> e)
    {
        // The glow is a Gaussian centred 45 pixels above the pivot, 125 wide and 95 high. At its
        // centre it is 1 and the middle shade dominates; 125 pixels to either side it falls to
        // about 0.37.
        const auto gx = (e.x - pivot.x) / 125.0f;
        const auto gy = (e.y - (pivot.y - 45.0f)) / 95.0f;
        const auto glow = std::exp (-(gx * gx + gy * gy));
        // Grain of at most 1.2 % is sampled three times per editor pixel from seeded noise, so
        // every render matches.
        const auto grain = 0.012f * Noise::signedUnit ((int) (e.x * 3.0f), (int) (e.y * 3.0f), 21u);
        (edge.mixedWith (middle, glow) * (1.0f + grain)).writeTo (pixel);
    });
}

void MeterFaceRenderer::paintScale (juce::Graphics& g)
{
    const auto pivot = PanelGeometry::needlePivot();
    const auto a0 = PanelGeometry::needleAngleForGainReduction (0.0f);
    const auto a20 = PanelGeometry::needleAngleForGainReduction (20.0f);

    // Heavy compression, marked red past 14 dB.
    {
        juce::Path red;
        // The red band runs from 14 to 20 dB, 2.4 pixels outside the black arc.
        red.addCentredArc (pivot.x, pivot.y, scaleRadius + 2.4f, scaleRadius + 2.4f, 0.0f,
                           PanelGeometry::needleAngleForGainReduction (14.0f), a20, true);
        g.setColour (faceRed);
        g.strokePath (red, juce::PathStrokeType (3.6f));
    }

    juce::Path arc;
    arc.addCentredArc (pivot.x, pivot.y, scaleRadius, scaleRadius, 0.0f, a0, a20, true);
    g.setColour (faceInk);
    g.strokePath (arc, juce::PathStrokeType (1.3f));

    auto tick = [&] (float dB, float length, float width)
    {
        g.setColour (dB >= 14.0f ? faceRed : faceInk);
        // Ticks start half a pixel inside the arc and reach outward, so they join the arc without
        // a gap.
        g.drawLine (juce::Line<float> (onScale (dB, scaleRadius - 0.5f), onScale (dB, scaleRadius + length)), width);
    };

    for (auto dB : minorMarks())
        tick (dB, minorTick, 1.0f);

    for (auto dB : majorMarks())
    {
        tick (dB, majorTick, 1.5f);

        // 8 sits too close to 10 on this scale to carry a number of its own.
        if (juce::approximatelyEqual (dB, 8.0f))
            continue;

        const auto at = onScale (dB, numeralRadius);
        g.setColour (dB >= 14.0f ? faceRed : faceInk);
        g.setFont (Typefaces::legend (10.5f));
        g.drawText (juce::String ((int) dB), juce::Rectangle<float> (30.0f, 12.0f).withCentre (at),
                    juce::Justification::centred, false);
    }

    g.setColour (faceInk);
    g.setFont (Typefaces::brand (21.0f));
    g.drawText ("VU", juce::Rectangle<float> (60.0f, 22.0f).withCentre ({ pivot.x, pivot.y - 48.0f }),
                juce::Justification::centred, false);

    auto maker = Typefaces::brandLight (8.0f);
    g.setFont (maker);
    g.drawText ("Morvane", juce::Rectangle<float> (60.0f, 10.0f).withCentre ({ pivot.x + 70.0f, pivot.y - 33.0f }),
                juce::Justification::centred, false);

    g.setFont (Typefaces::legend (8.5f));
    g.drawText ("dB", juce::Rectangle<float> (30.0f, 10.0f).withCentre ({ pivot.x - 72.0f, pivot.y - 33.0f }),
                juce::Justification::centred, false);
}

void MeterFaceRenderer::paintWindowShadow (juce::Image& panel)
{
    // The plate stands proud of the face and the light comes from above left:
    // its top and left edges throw a shadow into the window.
    const auto w = windowBounds();

    forEachPanelPixel (panel, faceBounds(), [&] (juce::PixelRGB& pixel, juce::Point<float> e)
    {
        // Each edge darkens a band inside the window: 9 pixels deep at the top, 7 at the left and
        // 3 at the right and bottom. Top and left carry the larger weights, and the sum is clamped
        // so corners where bands overlap never pass black.
        const auto top = 1.0f - Shade::smoothStep (0.0f, 9.0f, e.y - w.getY());
        const auto left = 1.0f - Shade::smoothStep (0.0f, 7.0f, e.x - w.getX());
        const auto right = 1.0f - Shade::smoothStep (0.0f, 3.0f, w.getRight() - e.x);
        const auto bottom = 1.0f - Shade::smoothStep (0.0f, 3.0f, w.getBottom() - e.y);
        const auto dark = Shade::clamp01 (0.55f * top + 0.4f * left + 0.15f * right + 0.15f * bottom);
        const auto k = 1.0f - dark;
        pixel.setARGB (255, (uint8_t) juce::roundToInt (pixel.getRed() * k), (uint8_t) juce::roundToInt (pixel.getGreen() * k),
                       (uint8_t) juce::roundToInt (pixel.getBlue() * k));
    });
}

void MeterFaceRenderer::paint (juce::Image& panel)
{
    paintBacklight (panel);

    {
        juce::Graphics g (panel);
        // The transform's scale comes from the picture's width, so a dense picture gets the same
        // layout drawn twice as fine.
        g.addTransform (PanelGeometry::editorToPanel (PanelGeometry::scaleOf (panel)));
        g.reduceClipRegion (faceBounds().getSmallestIntegerContainer());
        paintScale (g);
    }

    paintWindowShadow (panel);
}

} // namespace artwork
