/*
 * Keeps the one fixed light shared by all shading, with its vector maths: surface normals from a
 * tilt, Lambert diffuse, and a Blinn-style highlight for a viewer looking straight on. The light
 * and the halfway vector are function statics, normalised once on first use.
 */
#include "Lighting.h"

#include <algorithm>
#include <cmath>

namespace artwork
{

Lighting::Vector Lighting::Vector::normalised() const
{
    const auto l = std::sqrt (x * x + y * y + z * z);
    return { x / l, y / l, z / l };
}

float Lighting::Vector::dot (Vector o) const
{
    return x * o.x + y * o.y + z * o.z;
}

Lighting::Vector Lighting::normal (float x, float y)
{
    return Vector { x, y, 1.0f }.normalised();
}

Lighting::Vector Lighting::light()
{
    // Here x and y are negative and z is positive, so the light comes from the upper left and in
    // front.
    static const auto l = Vector { -0.45f, -0.6f, 0.66f }.normalised();
    return l;
}

float Lighting::azimuth()
{
    // Measured with 0 straight up and clockwise: atan2(-0.45, 0.6) ≈ -0.64 radians, up and to the
    // left.
    return std::atan2 (light().x, -light().y);
}

float Lighting::diffuse (Vector n)
{
    return std::max (0.0f, n.dot (light()));
}

float Lighting::reflection (Vector n, float exponent)
{
    // Blinn's halfway vector between the light and a viewer straight ahead.
    static const auto halfway = Vector { light().x, light().y, light().z + 1.0f }.normalised();
    return std::pow (std::max (0.0f, n.dot (halfway)), exponent);
}

} // namespace artwork
