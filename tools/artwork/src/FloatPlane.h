#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace artwork
{

//==============================================================================
/** One channel of floats: masks, shadows and textures are built in here before
    they are turned into pixels.
*/
class FloatPlane
{
public:
    FloatPlane (int width, int height, float fill = 0.0f);

    int getWidth() const noexcept   { return width; }
    int getHeight() const noexcept  { return height; }

    float& at (int x, int y)              { return values[(size_t) (y * width + x)]; }
    float at (int x, int y) const         { return values[(size_t) (y * width + x)]; }

    /** Reads with clamping at the edges. */
    float clampedAt (int x, int y) const;

    /** Bilinear read, clamped at the edges. */
    float sample (float x, float y) const;

    void boxBlurHorizontal (int radius);
    void boxBlurVertical (int radius);

    /** Close to a gaussian of the given sigma (three box passes each way). */
    void gaussianBlur (float sigma);

    /** Shifts the contents to zero mean and unit deviation. */
    void normalise();

    /** The alpha (or grey level) of a rendered image, 0..1. */
    static FloatPlane fromImageAlpha (const juce::Image&);

private:
    int width, height;
    std::vector<float> values;
};

} // namespace artwork
