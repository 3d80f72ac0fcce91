#pragma once

namespace artwork
{

//==============================================================================
/** The one light all shaded parts share: from the upper left and in front, as
    in a studio with the unit in a rack at eye level. Every picture must agree
    on it, or knobs and switches would look pasted onto the panel.
*/
class Lighting
{
public:
    struct Vector
    {
        float x, y, z;

        Vector normalised() const;
        float dot (Vector other) const;
    };

    /** Unit normal of a surface that tilts by (x, y) against the viewer. */
    static Vector normal (float x, float y);

    static Vector light();

    /** Direction the light comes from in the picture, 0 = up, clockwise. */
    static float azimuth();

    static float diffuse (Vector normal);

    /** The light's highlight on a glossy surface; higher exponents are tighter. */
    static float reflection (Vector normal, float exponent);
};

} // namespace artwork
