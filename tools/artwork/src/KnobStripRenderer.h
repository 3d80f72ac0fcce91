#pragma once

#include "Shade.h"

namespace artwork
{

//==============================================================================
/** The knob strip: one 280 x 280 frame per position, stacked from the minimum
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

    /** One position on its own, width x height pixels for the knob's 194 x 179 box. */
    static juce::Image renderFrame (int frame, int width, int height);

private:
    /** Renders one frame into rows top onwards of data. */
    static void renderFrameInto (juce::Image::BitmapData& data, int top, int width, int height, int frame);

    struct Sample
    {
        Shade colour;
        float alpha;
    };

    /** The knob seen from above, dx/dy in editor pixels from its centre. */
    static Sample shadeAt (float dx, float dy, float pointerAngle);
};

} // namespace artwork
