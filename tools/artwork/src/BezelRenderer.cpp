/*
 * Paints the meter's bezel: a square plate with a rounded window cut through it, shaded pixel by
 * pixel from signed distances to the plate's and window's outlines, with a soft drop shadow and
 * printed legend and screws. render samples shadeAt on a 3 x 3 grid in each pixel for colour and
 * coverage, blurs the coverage into an offset shadow kept out of the window, and composes both
 * into an ARGB image. Then paintPrint's drawing is blended in only where the plate covers a pixel
 * fully. roundedBoxDistance is the shape test used throughout: negative inside a box, positive
 * outside.
 */
#include "BezelRenderer.h"

#include "FloatPlane.h"
#include "Lighting.h"
#include "Noise.h"
#include "PanelGeometry.h"
#include "Typefaces.h"

namespace artwork
{

namespace
{
    // Widths in pixels of the sloped rim along the plate's outer edge and of the bright chamfer
    // around the window.
    constexpr float outerBevel = 9.0f;
    constexpr float windowChamfer = 9.0f;

    juce::Point<float> gradient (juce::Point<float> p, juce::Rectangle<float> box, float corner)
    {
        // Differences of the distance field half a pixel either side give the outward direction
        // from the box's outline, normalised to unit length; where both differences cancel the
        // result is the zero vector.
        const auto gx = BezelRenderer::roundedBoxDistance (p.translated (0.5f, 0.0f), box, corner)
                        - BezelRenderer::roundedBoxDistance (p.translated (-0.5f, 0.0f), box, corner);
        const auto gy = BezelRenderer::roundedBoxDistance (p.translated (0.0f, 0.5f), box, corner)
                        - BezelRenderer::roundedBoxDistance (p.translated (0.0f, -0.5f), box, corner);
        const auto l = std::sqrt (gx * gx + gy * gy);
        return l > 0.0f ? juce::Point<float> (gx / l, gy / l) : juce::Point<float>();
    }

    // Zero-adjust screw of the movement, below the window where the pivot sits.
    juce::Point<float> adjusterCentre()
    {
        const auto pivot = PanelGeometry::needlePivot();
        const auto m = PanelGeometry::meterBounds();
        // Maps the pivot from the meter's bounds into the bezel's square, each axis scaled
        // separately, then 8 pixels lower: a pivot at the meter's horizontal middle lands at
        // bezelSize / 2.
        return { (pivot.x - m.getX()) * (float) PanelGeometry::bezelSize / m.getWidth(),
                 (pivot.y - m.getY()) * (float) PanelGeometry::bezelSize / m.getHeight() + 8.0f };
    }
}

//==============================================================================
float BezelRenderer::roundedBoxDistance (juce::Point<float> p, juce::Rectangle<float> box, float corner)
{
    const auto c = box.getCentre();
    const auto qx = std::abs (p.x - c.x) - (box.getWidth() * 0.5f - corner);
    const auto qy = std::abs (p.y - c.y) - (box.getHeight() * 0.5f - corner);
    const auto ox = juce::jmax (qx, 0.0f);
    const auto oy = juce::jmax (qy, 0.0f);
    // Box 0..100 square, corner 10: at (50, 50) qx = qy = -40, so the result is -40 - 10 = -50,
    // fifty inside; at (120, 50) qx = 30, qy = -40, giving 30 + 0 - 10 = 20, twenty outside the
    // right side.
    return std::sqrt (ox * ox + oy * oy) + juce::jmin (juce::jmax (qx, qy), 0.0f) - corner;
}

BezelRenderer::Sample BezelRenderer::shadeAt (juce::Point<float> p)
{
    const auto plate = PanelGeometry::bezelPlate();
    const auto window = PanelGeometry::bezelWindow();
    const auto dPlate = roundedBoxDistance (p, plate, PanelGeometry::bezelPlateCorner);
    const auto dWindow = roundedBoxDistance (p, window, PanelGeometry::bezelWindowCorner);

    // Outside the plate or inside the window the sample has zero coverage, which render turns into
    // transparency.
    if (dPlate > 0.0f || dWindow < 0.0f)
        return { Shade(), 0.0f };

    auto n = Lighting::normal (0.0f, 0.0f);
    auto cut = false;

    // Where the chamfer and the outer rim would overlap, the chamfer wins.
    if (dWindow < windowChamfer)
    {
        // Chamfer falling into the window, cut bright through the anodising.
        const auto g = gradient (p, window, PanelGeometry::bezelWindowCorner);
        // The gradient points away from the window; negated, it tilts the normal towards the
        // window so the surface falls into it.
        n = Lighting::normal (-g.x * 0.9f, -g.y * 0.9f);
        cut = true;
    }
    else if (-dPlate < outerBevel)
    {
        const auto g = gradient (p, plate, PanelGeometry::bezelPlateCorner);
        // t is 1 at the plate's edge and 0 at outerBevel pixels inside, so the slope is steepest
        // at the edge: 4.5 pixels in, t = 0.5 and the slope is 0.55.
        const auto t = 1.0f - (-dPlate) / outerBevel;
        const auto slope = 2.2f * t * t;
        n = Lighting::normal (g.x * slope, g.y * slope);
    }

    const auto diffuse = Lighting::diffuse (n);

    if (cut)
    {
        const auto lum = 0.28f + 0.55f * diffuse + 0.45f * Lighting::reflection (n, 30.0f);
        return { Shade (lum * 0.98f, lum * 0.99f, lum * 1.02f), 1.0f };
    }

    // Grain goes only on the anodised surface: pixel-to-pixel noise plus a slow variation over
    // about 60 pixels.
    const auto grain = 0.008f * Noise::signedUnit ((int) p.x, (int) p.y, 31u)
                       + 0.006f * Noise::smooth (p.x / 60.0f, p.y / 60.0f, 32u);
    const auto lum = 0.065f + 0.05f * diffuse + 0.3f * Lighting::reflection (n, 25.0f) + 0.04f * Lighting::reflection (n, 3.0f) + grain;
    return { Shade (lum, lum, lum * 1.05f), 1.0f };
}

void BezelRenderer::paintPrint (juce::Image& image)
{
    juce::Graphics g (image);
    const auto plate = PanelGeometry::bezelPlate();
    const auto window = PanelGeometry::bezelWindow();
    const auto adjuster = adjusterCentre();

    auto font = Typefaces::legend (23.0f);
    font.setExtraKerningFactor (0.2f);
    g.setFont (font);
    g.setColour (juce::Colour (0xffe9e6df).withAlpha (0.9f));
    g.drawText ("GAIN REDUCTION", juce::Rectangle<float> (plate.getX(), adjuster.y + 34.0f, plate.getWidth(), 30.0f),
                juce::Justification::centred, false);

    // The zero adjuster: a slotted screw sunk in a ring.
    const auto ring = juce::Rectangle<float> (40.0f, 40.0f).withCentre (adjuster);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff020202), ring.getX(), ring.getY(),
                                             juce::Colour (0xff3a3a3c), ring.getRight(), ring.getBottom(), false));
    g.fillEllipse (ring);

    const auto head = ring.reduced (6.0f);
    juce::ColourGradient metal (juce::Colour (0xffe6e6e4), head.getX() + 7.0f, head.getY() + 6.0f,
                                juce::Colour (0xff45474a), head.getRight(), head.getBottom(), true);
    g.setGradientFill (metal);
    g.fillEllipse (head);
    g.setColour (juce::Colour (0xff1c1c1e));
    g.drawLine (juce::Line<float> (head.getCentre().translated (-10.0f, 3.0f), head.getCentre().translated (10.0f, -3.0f)), 4.0f);

    // Two fixing screws, low on the plate.
    for (auto x : { plate.getX() + 34.0f, plate.getRight() - 34.0f })
    {
        const auto screw = juce::Rectangle<float> (30.0f, 30.0f).withCentre ({ x, plate.getBottom() - 36.0f });
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillEllipse (screw.translated (2.0f, 3.0f));
        juce::ColourGradient steel (juce::Colour (0xfff0f0ee), screw.getX() + 8.0f, screw.getY() + 7.0f,
                                    juce::Colour (0xff3c3e42), screw.getRight(), screw.getBottom(), true);
        steel.addColour (0.4, juce::Colour (0xffb0b2b5));
        g.setGradientFill (steel);
        g.fillEllipse (screw);

        juce::Path cross;
        const auto c = screw.getCentre();
        cross.startNewSubPath (c.translated (-8.0f, -3.0f));
        cross.lineTo (c.translated (8.0f, 3.0f));
        cross.startNewSubPath (c.translated (3.0f, -8.0f));
        cross.lineTo (c.translated (-3.0f, 8.0f));
        g.setColour (juce::Colour (0xff222326));
        g.strokePath (cross, juce::PathStrokeType (3.0f));
    }

    juce::ignoreUnused (window);
}

juce::Image BezelRenderer::render()
{
    constexpr auto size = PanelGeometry::bezelSize;
    // Three by three samples per pixel, at offsets 1/6, 1/2 and 5/6 along each axis.
    constexpr int n = 3;

    FloatPlane coverage (size, size);
    std::vector<Shade> colours ((size_t) (size * size));

    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            Shade sum;
            auto covered = 0.0f;

            for (int j = 0; j < n; ++j)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto s = shadeAt ({ (float) x + ((float) i + 0.5f) / (float) n,
                                              (float) y + ((float) j + 0.5f) / (float) n });
                    sum = sum + s.colour * s.coverage;
                    covered += s.coverage;
                }
            }

            // Coverage is the share of the nine samples on the plate, while the colour averages
            // only the covered samples, so edge pixels keep the plate's colour and fade through
            // alpha instead of darkening.
            coverage.at (x, y) = covered / (float) (n * n);
            colours[(size_t) (y * size + x)] = covered > 0.0f ? sum * (1.0f / covered) : Shade();
        }
    }

    auto shadow = coverage;
    // The blurred coverage becomes the shadow, so it follows the plate's outline, window included.
    shadow.gaussianBlur (13.0f);

    const auto window = PanelGeometry::bezelWindow();
    juce::Image image (juce::Image::ARGB, size, size, true);
    {
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const auto cover = coverage.at (x, y);
                // Read 10 pixels left and 15 up, so the shadow falls 10 pixels right of and 15
                // below the plate.
                auto drop = 0.6f * shadow.clampedAt (x - 10, y - 15);

                // Nothing may fall into the window: the face shows there untouched.
                if (roundedBoxDistance ({ (float) x + 0.5f, (float) y + 0.5f }, window, PanelGeometry::bezelWindowCorner) < 1.0f)
                    drop = 0.0f;

                // Less than one 8-bit step of shadow is dropped, so pixels far from the plate stay
                // fully transparent.
                if (drop < 1.0f / 255.0f)
                    drop = 0.0f;

                // The shadow fills only what the plate leaves uncovered: cover 0.5 with drop 0.4
                // gives 0.5 + 0.4 x 0.5 = 0.7.
                const auto alpha = cover + drop * (1.0f - cover);
                auto& pixel = *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));

                if (alpha <= 0.0f)
                    pixel.setARGB (0, 0, 0, 0);
                else
                    (colours[(size_t) (y * size + x)] * (cover / alpha)).writeTo (pixel, alpha);
            }
        }
    }

    {
        juce::Image print (juce::Image::ARGB, size, size, true);
        paintPrint (print);

        // Print only where there is plate.
        juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
        juce::Image::BitmapData source (print, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                const auto cover = coverage.at (x, y);
                auto src = *reinterpret_cast<const juce::PixelARGB*> (source.getPixelPointer (x, y));

                // The print reaches only fully covered pixels, never the plate's anti-aliased
                // edge, the shadow or the window.
                if (src.getAlpha() == 0 || cover < 1.0f)
                    continue;

                reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))->blend (src);
            }
        }
    }

    return image;
}

} // namespace artwork
