#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** The unit's face: a brushed aluminium 2U panel with its printed scales and
    legends, the meter face, the power switch and the maker's marks. Knobs,
    push switches and the meter bezel are drawn over it by the editor, so their
    places are left clear.
*/
class FrontPanelRenderer
{
public:
    /** At scale 2 the picture is twice the design size across and down: the
        same face, its print and brushing drawn with twice the pixels. */
    static juce::Image render (float scale = 1.0f);

    /** The radius around a knob centre that must stay free of print. */
    static float knobClearRadius();

    /** The same around a push switch centre. */
    static float switchClearRadius();

private:
    static void paintMetal (juce::Image&);
    static void paintEdges (juce::Image&);
    static void paintPower (juce::Graphics&, float scale);
    static void paintKnobScale (juce::Graphics&, juce::Point<float> centre, const char* legend);
    static void paintSwitchLegend (juce::Graphics&, juce::Point<float> centre, const char* legend);
    static void paintRackScrew (juce::Graphics&, juce::Point<float> centre, float slotAngle);
    static void paintBrand (juce::Graphics&);
};

} // namespace artwork
