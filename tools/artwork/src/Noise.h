#pragma once

#include <cstdint>

namespace artwork
{

//==============================================================================
/** Seeded hash noise. Every picture must come out identical on every build, so
    all grain and texture comes from here and never from a random source.
*/
class Noise
{
public:
    static uint32_t hash (uint32_t x);
    static uint32_t hash (int x, int y, uint32_t seed);

    /** Uniform in [0, 1). */
    static float unit (int x, int y, uint32_t seed);

    /** Uniform in [-1, 1). */
    static float signedUnit (int x, int y, uint32_t seed);

    /** Smooth value noise in [-1, 1] along one axis, one lattice point per unit. */
    static float smooth (float x, uint32_t seed);

    /** Smooth value noise in [-1, 1] over the plane. */
    static float smooth (float x, float y, uint32_t seed);
};

} // namespace artwork
