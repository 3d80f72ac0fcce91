/*
 * Renders knob frames pixel by pixel: each output pixel maps into the knob's editor box, pixels
 * near the knob are supersampled, and shadeAt shades each sample. shadeAt picks a zone by radius:
 * shadow outside the gripped rim, the spun cap with its pointer groove, a polished chamfer, then
 * the satin skirt with its painted pointer line. render stacks every frame into one tall strip,
 * and renderFrame renders a single frame at any size. Both go through renderFrameInto and write
 * premultiplied ARGB.
 */
#include "KnobStripRenderer.h"

#include "Lighting.h"
#include "Noise.h"
#include "PanelGeometry.h"

namespace artwork
{

namespace
{
    // gripCount is the number of ridges round the skirt. Beyond shadowReach, pixels are left fully
    // transparent.
    constexpr int gripCount = 48;
    constexpr float chamferWidth = 2.5f;
    constexpr float edgeWidth = 6.0f;
    constexpr float shadowReach = 84.0f;
}

//==============================================================================
KnobStripRenderer::Sample KnobStripRenderer::shadeAt (float dx, float dy, float pointerAngle)
{
    constexpr auto rk = PanelGeometry::knobRadius;
    constexpr auto rc = PanelGeometry::knobCapRadius;

    const auto r = std::sqrt (dx * dx + dy * dy);
    // phi is 0 straight up and grows clockwise, the same convention as the pointer angle and
    // Lighting::azimuth.
    const auto phi = std::atan2 (dx, -dy);
    // The grip term moves with the pointer. Where grip is 1 the outer edge sits at rk - 0.5; where
    // it is -1, the edge is at rk.
    const auto grip = std::cos ((float) gripCount * (phi - pointerAngle));
    const auto outer = rk - 0.5f * (0.5f + 0.5f * grip);

    if (r > outer)
    {
        // Soft shadow thrown to the lower right, and a darker rim where the
        // skirt meets the panel.
        const auto sx = dx - 3.5f, sy = dy - 6.0f;
        const auto ds = std::sqrt (sx * sx + sy * sy);
        const auto drop = 0.5f * (1.0f - Shade::smoothStep (rk - 10.0f, rk + 12.0f, ds));
        const auto contact = 0.45f * (1.0f - Shade::smoothStep (rk - 0.5f, rk + 3.5f, r));
        return { Shade (0.0f), 1.0f - (1.0f - drop) * (1.0f - contact) };
    }

    // At the exact centre the outward direction falls back to zero, avoiding a division by r = 0.
    const auto ex = r > 0.0f ? dx / r : 0.0f;
    const auto ey = r > 0.0f ? dy / r : 0.0f;

    // Distance along and across the pointer line.
    const auto along = dx * std::sin (pointerAngle) - dy * std::cos (pointerAngle);
    const auto across = std::abs (dx * std::cos (pointerAngle) + dy * std::sin (pointerAngle));

    if (r < rc)
    {
        // Spun aluminium cap: fine turning rings and the bow-tie sheen that
        // circular grooves throw towards and away from the light.
        if (along > 7.0f && along < rc - 1.5f && across < 1.7f)
            return { Shade (0.06f, 0.06f, 0.065f), 1.0f };

        // c is 1 when facing towards or away from the light's direction, which gives the two-sided
        // bow-tie. Power 3 gives a broad lobe and power 40 a narrow streak.
        const auto c = std::abs (std::cos (phi - Lighting::azimuth()));
        const auto sheen = 0.26f * std::pow (c, 3.0f) + 0.16f * std::pow (c, 40.0f);
        // The noise depends only on r, so its variations form concentric rings.
        const auto rings = 0.03f * Noise::smooth (r * 2.7f, 11u) + 0.012f * Noise::smooth (r * 6.0f, 12u);
        // The light's x and y are negative, so the upper left, where dx and dy are negative, gets
        // a positive tilt and the lower right darkens.
        const auto tilt = -0.06f * (dx * Lighting::light().x + dy * Lighting::light().y) / rc;
        const auto lum = 0.47f + sheen + rings + tilt - 0.05f * (r / rc) * (r / rc);

        // A faint lip where the pointer groove breaks the surface.
        const auto lip = (along > 7.0f && along < rc - 1.5f && across < 2.4f) ? 0.08f : 0.0f;
        return { Shade (lum * 0.98f + lip, lum * 0.99f + lip, lum * 1.02f + lip), 1.0f };
    }

    if (r < rc + chamferWidth)
    {
        // Polished chamfer round the cap.
        const auto n = Lighting::normal (ex * 1.4f, ey * 1.4f);
        const auto diffuse = Lighting::diffuse (n);
        const auto lum = 0.22f + 0.75f * std::pow (diffuse, 1.5f) + 0.4f * Lighting::reflection (n, 40.0f);
        return { Shade (lum * 0.98f, lum * 0.99f, lum * 1.02f), 1.0f };
    }

    // Black satin skirt, its top gently falling away and its rim gripped.
    const auto tx = -ey, ty = ex;
    Lighting::Vector n;
    auto occlusion = 1.0f;

    // The flat top leans by 0.3. Across the last edgeWidth units the lean grows quadratically to
    // 3.0 at the rim, while occlusion darkens it to 0.65.
    if (r < rk - edgeWidth)
    {
        n = Lighting::normal (ex * 0.3f, ey * 0.3f);
    }
    else
    {
        const auto t = (r - (rk - edgeWidth)) / edgeWidth;
        const auto slope = 0.3f + 2.7f * t * t;
        const auto groove = 0.45f * std::sin ((float) gripCount * (phi - pointerAngle));
        n = Lighting::normal (ex * slope + tx * groove, ey * slope + ty * groove);
        occlusion = 1.0f - 0.35f * t;
    }

    const auto diffuse = Lighting::diffuse (n);

    // The painted pointer line on the skirt runs from just past the chamfer to 1 unit inside the
    // rim and is 3.2 wide, with much higher luminance than the satin.
    if (along > rc + chamferWidth + 0.5f && along < rk - 1.0f && across < 1.6f)
    {
        const auto paint = (0.78f + 0.2f * diffuse) * occlusion + 0.2f * Lighting::reflection (n, 30.0f);
        return { Shade (paint, paint * 0.985f, paint * 0.96f), 1.0f };
    }

    // Satin black has little diffuse light, one broad highlight and one wide, faint sheen.
    const auto lum = (0.045f + 0.06f * diffuse) * occlusion + 0.24f * Lighting::reflection (n, 22.0f) + 0.05f * Lighting::reflection (n, 4.0f);
    return { Shade (lum, lum, lum * 1.04f), 1.0f };
}

//==============================================================================
void KnobStripRenderer::renderFrameInto (juce::Image::BitmapData& data, int top, int width, int height, int frame)
{
    // Uses a 3 by 3 grid of samples inside knobRadius + 2. Further out only the soft shadow
    // remains, and one sample does.
    constexpr int subSamples = 3;

    const auto pointer = PanelGeometry::editorAngleForFrame (frame);
    // sx and sy map output pixels into the knob's editor box. If that box is 194 across and the
    // frame is 388 wide, sx is 0.5. A square strip frame stretched over a non-square box gives sx
    // ≠ sy, so the knob stays round on screen.
    const auto sx = (float) PanelGeometry::knobWidth / (float) width;
    const auto sy = (float) PanelGeometry::knobHeight / (float) height;
    const auto cx = (float) PanelGeometry::knobWidth * 0.5f;
    const auto cy = (float) PanelGeometry::knobHeight * 0.5f;

    for (int py = 0; py < height; ++py)
    {
        for (int px = 0; px < width; ++px)
        {
            auto& pixel = *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (px, top + py));

            const auto dx = ((float) px + 0.5f) * sx - cx;
            const auto dy = ((float) py + 0.5f) * sy - cy;
            const auto r = std::sqrt (dx * dx + dy * dy);

            // Outside the shadow every pixel is clear, so sampling is skipped.
            if (r > shadowReach)
            {
                pixel.setARGB (0, 0, 0, 0);
                continue;
            }

            const auto n = r < PanelGeometry::knobRadius + 2.0f ? subSamples : 1;
            Shade sum;
            auto alphaSum = 0.0f;

            for (int j = 0; j < n; ++j)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto sampleX = ((float) px + ((float) i + 0.5f) / (float) n) * sx - cx;
                    const auto sampleY = ((float) py + ((float) j + 0.5f) / (float) n) * sy - cy;
                    const auto s = shadeAt (sampleX, sampleY, pointer);
                    // Colour is weighted by alpha as it is summed, so the average that follows is
                    // already premultiplied.
                    sum = sum + s.colour * s.alpha;
                    alphaSum += s.alpha;
                }
            }

            const auto count = (float) (n * n);
            const auto a = Shade::clamp01 (alphaSum / count);
            const auto c = sum * (1.0f / count);
            const auto alphaByte = Shade::toByte (a);

            // Premultiplied: keep the colour channels within the alpha.
            const auto limit = [alphaByte] (float v) { return (uint8_t) juce::jmin ((int) alphaByte, (int) Shade::toByte (v)); };
            pixel.setARGB (alphaByte, limit (c.r), limit (c.g), limit (c.b));
        }
    }
}

juce::Image KnobStripRenderer::render()
{
    constexpr auto size = PanelGeometry::stripFrameSize;
    // The strip is one frame size wide and frames times that tall, cleared to transparent. Frame f
    // starts at row f * size.
    juce::Image strip (juce::Image::ARGB, size, size * PanelGeometry::stripFrames, true);
    juce::Image::BitmapData data (strip, juce::Image::BitmapData::readWrite);

    for (int frame = 0; frame < PanelGeometry::stripFrames; ++frame)
        renderFrameInto (data, frame * size, size, size, frame);

    return strip;
}

juce::Image KnobStripRenderer::renderFrame (int frame, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    renderFrameInto (data, 0, width, height, frame);
    return image;
}

} // namespace artwork
