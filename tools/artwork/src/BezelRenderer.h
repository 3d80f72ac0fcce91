#pragma once

#include "Shade.h"

namespace artwork
{

//==============================================================================
/** The meter's bezel plate: satin black, with a diamond-cut window through
    which the panel's meter face shows, and a soft shadow on the panel.
*/
class BezelRenderer
{
public:
    static juce::Image render();

    /** Signed distance to a rounded rectangle: negative inside. */
    static float roundedBoxDistance (juce::Point<float> p, juce::Rectangle<float> box, float corner);

private:
    struct Sample
    {
        Shade colour;
        float coverage;
    };

    static Sample shadeAt (juce::Point<float> p);
    static void paintPrint (juce::Image&);
};

} // namespace artwork
