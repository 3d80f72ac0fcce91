/*
 * Turns integer coordinates and a seed into repeatable pseudo-random values. hash mixes the bits,
 * and unit and signedUnit scale them to floats. smooth blends the two or four nearest lattice
 * values with a cubic fade.
 */
#include "Noise.h"

#include <cmath>

namespace artwork
{

uint32_t Noise::hash (uint32_t x)
{
    // A well-mixed integer hash (lowbias32).
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

uint32_t Noise::hash (int x, int y, uint32_t seed)
{
    return hash ((uint32_t) x * 0x9e3779b1U ^ hash ((uint32_t) y + 0x632be5abU * seed) ^ seed);
}

float Noise::unit (int x, int y, uint32_t seed)
{
    // The top 24 bits fit a float exactly, so the largest hash gives 16777215/16777216, just under
    // 1.
    return (float) (hash (x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

float Noise::signedUnit (int x, int y, uint32_t seed)
{
    return unit (x, y, seed) * 2.0f - 1.0f;
}

static float fade (float t)
{
    // The fade has zero slope at 0 and 1, so no crease shows at lattice points; 0.5 maps to 0.5.
    return t * t * (3.0f - 2.0f * t);
}

float Noise::smooth (float x, uint32_t seed)
{
    // Flooring rather than truncating keeps negatives right: -0.25 gives cell -1 and t 0.75.
    const auto fx = std::floor (x);
    const auto ix = (int) fx;
    const auto t = fade (x - fx);
    const auto a = signedUnit (ix, 0, seed);
    const auto b = signedUnit (ix + 1, 0, seed);
    return a + (b - a) * t;
}

float Noise::smooth (float x, float y, uint32_t seed)
{
    const auto fx = std::floor (x);
    const auto fy = std::floor (y);
    const auto ix = (int) fx;
    const auto iy = (int) fy;
    const auto tx = fade (x - fx);
    const auto ty = fade (y - fy);

    const auto a = signedUnit (ix, iy, seed);
    const auto b = signedUnit (ix + 1, iy, seed);
    const auto c = signedUnit (ix, iy + 1, seed);
    const auto d = signedUnit (ix + 1, iy + 1, seed);

    const auto top = a + (b - a) * tx;
    const auto bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

} // namespace artwork
