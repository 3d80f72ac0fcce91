/*
 * Implements Shade's colour arithmetic and its conversion to JUCE pixels, clamping each channel to
 * 0..1 before it becomes a byte.
 */
#include "Shade.h"

namespace artwork
{

Shade Shade::fromColour (juce::Colour c)
{
    return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue() };
}

Shade Shade::mixedWith (Shade other, float amount) const
{
    // Linear blend: amount 0 gives this colour, 1 gives other, 0.5 the midpoint.
    return *this + (other - *this) * amount;
}

float Shade::luminance() const
{
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

void Shade::writeTo (juce::PixelARGB& pixel, float alpha) const
{
    const auto a = clamp01 (alpha);
    // Colour channels are multiplied by the clamped alpha, so alpha 0.5 with red 1.0 stores 128
    // for both alpha and red.
    pixel.setARGB (toByte (a), toByte (clamp01 (r) * a), toByte (clamp01 (g) * a), toByte (clamp01 (b) * a));
}

void Shade::writeTo (juce::PixelRGB& pixel) const
{
    pixel.setARGB (255, toByte (r), toByte (g), toByte (b));
}

float Shade::clamp01 (float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

float Shade::smoothStep (float edge0, float edge1, float x)
{
    const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

uint8_t Shade::toByte (float x)
{
    return (uint8_t) juce::roundToInt (clamp01 (x) * 255.0f);
}

} // namespace artwork
