/*
 * Builds a drop shadow: the shape's alpha is blurred into a float plane, then each output pixel
 * reads that plane shifted by offset and scaled by opacity, and is written as black with that
 * alpha.
 */
#include "SoftShadow.h"

#include "FloatPlane.h"
#include "Shade.h"

namespace artwork
{

juce::Image SoftShadow::cast (const juce::Image& shape, float sigma, juce::Point<int> offset, float opacity)
{
    auto plane = FloatPlane::fromImageAlpha (shape);
    plane.gaussianBlur (sigma);

    juce::Image shadow (juce::Image::ARGB, shape.getWidth(), shape.getHeight(), true);
    juce::Image::BitmapData data (shadow, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < shadow.getHeight(); ++y)
    {
        for (int x = 0; x < shadow.getWidth(); ++x)
        {
            // Sampling at (x - offset) moves the shadow by +offset; pixels whose source falls
            // outside the plane stay transparent.
            const auto sx = x - offset.x, sy = y - offset.y;
            const auto a = (sx >= 0 && sy >= 0 && sx < plane.getWidth() && sy < plane.getHeight())
                               ? plane.at (sx, sy) * opacity
                               : 0.0f;
            // Keep faint tails at exactly zero, so edges stay clear.
            const auto alpha = a < 1.0f / 255.0f ? (uint8_t) 0 : Shade::toByte (a);
            reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))->setARGB (alpha, 0, 0, 0);
        }
    }

    return shadow;
}

} // namespace artwork
