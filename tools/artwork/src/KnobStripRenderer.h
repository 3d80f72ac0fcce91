#pragma once

#include "Shade.h"

namespace artwork
{

//==============================================================================
/** The knob strip: one 250 x 250 frame per position, stacked from the minimum
    at the top to the maximum at the bottom.

    Each frame is shaded in the knob's own on-screen geometry (the editor
    stretches a frame into a 194 x 179 box), so the knob looks round where the
    user sees it. The light stays put while the knob turns: only the pointer and
    the grip of the skirt move.
*/
class KnobStripRenderer
{
public:
    static juce::Image render();

    /** Renders one frame into rows frame * 250 onwards of the strip. */
    static void renderFrame (juce::Image::BitmapData& strip, int frame);

private:
    struct Sample
    {
        Shade colour;
        float alpha;
    };

    /** The knob seen from above, dx/dy in editor pixels from its centre. */
    static Sample shadeAt (float dx, float dy, float pointerAngle);
};

} // namespace artwork
