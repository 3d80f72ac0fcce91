/*
 * Stores a width x height grid of floats, row by row, and offers clamped and bilinear reads,
 * in-place box blurs, an approximate gaussian, normalisation and loading from an image's alpha.
 * The blurs copy each row or column to a scratch buffer first, so the running sum reads unblurred
 * values while results are written back over the line. Callers fill the plane, blur it, then
 * normalise it before reading values out.
 */
#include "FloatPlane.h"

#include <cmath>

namespace artwork
{

FloatPlane::FloatPlane (int w, int h, float fill)
    : width (w), height (h), values ((size_t) (w * h), fill)
{
}

float FloatPlane::clampedAt (int x, int y) const
{
    // Out-of-range coordinates are pulled to the nearest edge, so x = -3 reads column 0 and x =
    // width + 2 reads column width - 1.
    return at (juce::jlimit (0, width - 1, x), juce::jlimit (0, height - 1, y));
}

float FloatPlane::sample (float x, float y) const
{
    // floor rather than truncation keeps negative positions right: x = -0.25 gives ix = -1 and tx
    // = 0.75, which mixes the clamped edge column with itself.
    const auto fx = std::floor (x);
    const auto fy = std::floor (y);
    const auto ix = (int) fx;
    const auto iy = (int) fy;
    const auto tx = x - fx;
    const auto ty = y - fy;

    // Blends the two columns within each of two rows, then blends the rows; at x = 2.5 the top
    // value is the average of columns 2 and 3.
    const auto top = clampedAt (ix, iy) * (1.0f - tx) + clampedAt (ix + 1, iy) * tx;
    const auto bottom = clampedAt (ix, iy + 1) * (1.0f - tx) + clampedAt (ix + 1, iy + 1) * tx;
    return top * (1.0f - ty) + bottom * ty;
}

//==============================================================================
// Running sums over a line, with the edge values repeated past both ends.
static void boxBlurLine (float* data, int count, int stride, int radius, std::vector<float>& scratch)
{
    // A radius of zero or a line of one element leaves the data unchanged.
    if (radius <= 0 || count <= 1)
        return;

    // The copy is needed because results overwrite data while later window sums still need the
    // original values.
    scratch.resize ((size_t) count);

    for (int i = 0; i < count; ++i)
        scratch[(size_t) i] = data[(size_t) i * (size_t) stride];

    auto read = [&] (int i) { return scratch[(size_t) juce::jlimit (0, count - 1, i)]; };

    double sum = 0.0;

    // The first window is 2 * radius + 1 wide and centred on element 0; with radius 2 it sums
    // three copies of element 0 plus elements 1 and 2.
    for (int i = -radius; i <= radius; ++i)
        sum += read (i);

    const auto scale = 1.0 / (double) (2 * radius + 1);

    for (int i = 0; i < count; ++i)
    {
        data[(size_t) i * (size_t) stride] = (float) (sum * scale);
        // Slides the window one step by adding the element entering on the right and dropping the
        // one leaving on the left; the double sum keeps long lines from drifting.
        sum += read (i + radius + 1) - read (i - radius);
    }
}

void FloatPlane::boxBlurHorizontal (int radius)
{
    std::vector<float> scratch;

    // Stride 1 walks along one row.
    for (int y = 0; y < height; ++y)
        boxBlurLine (&at (0, y), width, 1, radius, scratch);
}

void FloatPlane::boxBlurVertical (int radius)
{
    std::vector<float> scratch;

    // Stride width walks down one column, starting from its top element.
    for (int x = 0; x < width; ++x)
        boxBlurLine (&at (x, 0), height, width, radius, scratch);
}

void FloatPlane::gaussianBlur (float sigma)
{
    // Three equal boxes of width w have variance 3 (w^2 - 1) / 12.
    const auto w = std::sqrt (4.0f * sigma * sigma + 1.0f);
    // Solving 3 (w^2 - 1) / 12 = sigma^2 gives w; for sigma 4, w = sqrt(65) ≈ 8.06 and radius =
    // round(3.53) = 4, while small sigmas still blur by radius 1.
    const auto radius = juce::jmax (1, juce::roundToInt ((w - 1.0f) * 0.5f));

    for (int pass = 0; pass < 3; ++pass)
    {
        boxBlurHorizontal (radius);
        boxBlurVertical (radius);
    }
}

void FloatPlane::normalise()
{
    double sum = 0.0, sumSquares = 0.0;

    for (auto v : values)
    {
        sum += v;
        sumSquares += (double) v * v;
    }

    const auto n = (double) values.size();
    const auto mean = sum / n;
    // The variance is the mean of squares minus the squared mean, floored at 1e-12; a constant
    // plane therefore divides by 1e-6 instead of zero, and every value becomes 0.
    const auto deviation = std::sqrt (juce::jmax (1.0e-12, sumSquares / n - mean * mean));

    for (auto& v : values)
        v = (float) (((double) v - mean) / deviation);
}

FloatPlane FloatPlane::fromImageAlpha (const juce::Image& image)
{
    FloatPlane plane (image.getWidth(), image.getHeight());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < plane.height; ++y)
        for (int x = 0; x < plane.width; ++x)
            plane.at (x, y) = (float) data.getPixelColour (x, y).getAlpha() / 255.0f;

    return plane;
}

} // namespace artwork
