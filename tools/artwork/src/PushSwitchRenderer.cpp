/*
 * Renders the push switch's round picture by shading each point from its distance to the centre.
 * Going outward from the middle it gives a domed lens, lit or unlit, then a dark gap and a chrome
 * ring; outside the bezel there is only shadow. shadeAt returns colour plus coverage for one
 * point, and render averages a 4 by 4 grid of such points per pixel, weighting colour by coverage.
 */
#include "PushSwitchRenderer.h"

#include "Lighting.h"
#include "Noise.h"

namespace artwork
{

namespace
{
    constexpr float bezelOuter = 96.0f;
    constexpr float bezelInner = 72.0f;
    constexpr float lensRadius = 68.0f;

    /** What polished metal reflects: a bright ceiling above a dark room. */
    float environment (Lighting::Vector n)
    {
        const auto up = -(2.0f * n.z * n.y);          // reflected ray's upward part
        const auto side = -(2.0f * n.z * n.x);
        return 0.12f + 0.75f * Shade::smoothStep (-0.15f, 0.25f, up + 0.3f * side);
    }
}

//==============================================================================
PushSwitchRenderer::Sample PushSwitchRenderer::shadeAt (float dx, float dy, bool lit)
{
    const auto r = std::sqrt (dx * dx + dy * dy);
    // At the exact centre r is 0, and the direction is set to zero rather than divided by it.
    const auto ex = r > 0.0f ? dx / r : 0.0f;
    const auto ey = r > 0.0f ? dy / r : 0.0f;

    if (r > bezelOuter)
    {
        // The drop shadow is centred 4 right and 7 down and fades out between 84 and 109 from that
        // offset centre.
        const auto sx = dx - 4.0f, sy = dy - 7.0f;
        const auto ds = std::sqrt (sx * sx + sy * sy);
        const auto drop = 0.5f * (1.0f - Shade::smoothStep (bezelOuter - 12.0f, bezelOuter + 13.0f, ds));
        const auto contact = 0.4f * (1.0f - Shade::smoothStep (bezelOuter, bezelOuter + 4.0f, r));
        // The result is black with a coverage that joins both shadows as 1 - (1 - a)(1 - b): 0.5
        // and 0.4 give 0.7, and the result never exceeds 1.
        return { Shade (0.0f), 1.0f - (1.0f - drop) * (1.0f - contact) };
    }

    const Shade orangeDeep (0.93f, 0.34f, 0.02f);
    const Shade orangeHot (1.0f, 0.83f, 0.50f);

    if (r >= bezelInner)
    {
        // Chrome ring with a rounded profile.
        const auto t = (r - bezelInner) / (bezelOuter - bezelInner);
        // Slope runs from 2 at the inner edge through 0 midway to -2 at the outer edge, giving the
        // ring its rounded top.
        const auto slope = (1.0f - 2.0f * t) * 2.0f;
        const auto n = Lighting::normal (-ex * slope, -ey * slope);
        auto lum = 0.1f + 0.55f * environment (n) + 0.15f * Lighting::diffuse (n)
                   + 0.7f * Lighting::reflection (n, 90.0f);
        // Brightness varies by up to 8 % around the ring, with 30 noise cells per radian of angle.
        lum *= 0.92f + 0.08f * Noise::smooth (std::atan2 (dx, -dy) * 30.0f, 5u);
        Shade c (lum * 0.97f, lum * 0.98f, lum * 1.0f);

        if (lit)
            c = c + orangeDeep * (0.35f * (1.0f - Shade::smoothStep (bezelInner, bezelInner + 7.0f, r)));

        return { c, 1.0f };
    }

    if (r >= lensRadius)
    {
        // The dark gap between lens and bezel.
        const auto g = lit ? 0.3f : 0.04f;
        return { orangeDeep * g + Shade (0.02f), 1.0f };
    }

    // Domed lens.
    const auto u = r / lensRadius;
    // The lens is flat at its centre and tilts to slope 0.6 at its edge.
    const auto slope = 0.6f * std::pow (u, 1.6f);
    const auto n = Lighting::normal (ex * slope, ey * slope);
    const auto diffuse = Lighting::diffuse (n);

    // A moulded lens is never perfectly clear: faint rings diffuse the lamp.
    const auto rings = 0.035f * std::sin (r * 0.85f) * Shade::smoothStep (0.2f, 0.5f, u);

    Shade c;

    if (lit)
    {
        // glow is 1 at the centre, giving the hot colour, and about 0.135 at the edge, close to
        // the deep orange.
        const auto glow = std::exp (-u * u * 2.0f);
        c = orangeDeep.mixedWith (orangeHot, glow) * (0.95f + rings);
        c = c * (1.0f - 0.25f * Shade::smoothStep (0.75f, 1.0f, u));
    }
    else
    {
        const Shade dark (0.40f, 0.14f, 0.025f);
        c = dark * ((0.55f + 0.55f * diffuse) * (1.0f + rings) * (1.0f - 0.35f * Shade::smoothStep (0.6f, 1.0f, u)));
    }

    // The room's light glints on the glossy dome.
    const auto glint = 0.85f * Lighting::reflection (n, 140.0f) + 0.14f * Lighting::reflection (n, 12.0f);
    // The rim highlight appears only in the band from u 0.86 to 0.98. It is strongest on the side
    // opposite the light's x-y direction.
    const auto rim = 0.18f * Shade::smoothStep (0.86f, 0.98f, u) * juce::jmax (0.0f, -(dx * Lighting::light().x + dy * Lighting::light().y) / r);
    return { c + Shade (glint + rim), 1.0f };
}

juce::Image PushSwitchRenderer::render (bool lit)
{
    constexpr int n = 4;
    juce::Image image (juce::Image::ARGB, imageSize, imageSize, true);
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    const auto centre = (float) imageSize * 0.5f;

    for (int py = 0; py < imageSize; ++py)
    {
        for (int px = 0; px < imageSize; ++px)
        {
            Shade sum;
            auto alphaSum = 0.0f;

            for (int j = 0; j < n; ++j)
            {
                for (int i = 0; i < n; ++i)
                {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 within the pixel on each axis.
                    const auto s = shadeAt ((float) px + ((float) i + 0.5f) / (float) n - centre,
                                            (float) py + ((float) j + 0.5f) / (float) n - centre, lit);
                    sum = sum + s.colour * s.alpha;
                    alphaSum += s.alpha;
                }
            }

            const auto count = (float) (n * n);
            // Coverage is the mean alpha, so 8 opaque samples of 16 give 0.5.
            const auto a = alphaSum / count;
            auto& pixel = *reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (px, py));

            if (a <= 0.0f)
                pixel.setARGB (0, 0, 0, 0);
            else
                (sum * (1.0f / (count * a))).writeTo (pixel, a);
        }
    }

    return image;
}

} // namespace artwork
