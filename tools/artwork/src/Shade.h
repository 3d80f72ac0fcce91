#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** A colour in floating point, for the pictures that are shaded pixel by pixel
    (light, metal and paint are easier to reason about in 0..1 than in bytes).
*/
struct Shade
{
    float r = 0.0f, g = 0.0f, b = 0.0f;

    Shade() = default;
    constexpr Shade (float red, float green, float blue) : r (red), g (green), b (blue) {}
    explicit constexpr Shade (float grey) : r (grey), g (grey), b (grey) {}

    static Shade fromColour (juce::Colour);

    Shade operator+ (Shade o) const  { return { r + o.r, g + o.g, b + o.b }; }
    Shade operator- (Shade o) const  { return { r - o.r, g - o.g, b - o.b }; }
    Shade operator* (float k) const  { return { r * k, g * k, b * k }; }
    Shade operator* (Shade o) const  { return { r * o.r, g * o.g, b * o.b }; }

    Shade mixedWith (Shade other, float amount) const;
    float luminance() const;

    /** Stores this colour with an alpha, premultiplied as the image expects. */
    void writeTo (juce::PixelARGB& pixel, float alpha = 1.0f) const;
    void writeTo (juce::PixelRGB& pixel) const;

    //==============================================================================
    static float clamp01 (float);
    static float smoothStep (float edge0, float edge1, float x);
    static uint8_t toByte (float);
};

} // namespace artwork
