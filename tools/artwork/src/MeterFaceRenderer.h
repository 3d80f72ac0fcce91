#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** The backlit face of the gain-reduction meter, printed on the front panel
    where the bezel's window will show it. The needle is drawn by the editor.
*/
class MeterFaceRenderer
{
public:
    /** Paints the face into the front-panel picture (which is in panel rows). */
    static void paint (juce::Image& panel);

    /** The area of the face, in editor coordinates: a little more than the window. */
    static juce::Rectangle<float> faceBounds();

    /** The bezel's window, in editor coordinates. */
    static juce::Rectangle<float> windowBounds();

    /** The scale's marks, in dB of gain reduction. */
    static juce::Array<float> majorMarks();
    static juce::Array<float> minorMarks();

private:
    static void paintBacklight (juce::Image& panel);
    static void paintScale (juce::Graphics&);
    static void paintWindowShadow (juce::Image& panel);
};

} // namespace artwork
