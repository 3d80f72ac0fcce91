#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace artwork
{

//==============================================================================
/** Where things sit on the unit's face.

    Controls are placed by the editor in its own 2465 x 450 coordinates, but the
    front-panel picture is drawn squeezed to 90 % of its height below a 50 pixel
    bar. Everything printed on the panel is therefore laid out in editor
    coordinates and mapped into the picture, so that it lines up with the knobs
    and the meter once the editor has squeezed it.
*/
class PanelGeometry
{
public:
    //==============================================================================
    struct Control
    {
        const char* legend;
        int x, y;
    };

    static constexpr int panelWidth = 2465;
    static constexpr int panelHeight = 450;
    static constexpr float panelTop = 50.0f;       // editor y of the picture's first row
    static constexpr float panelSqueeze = 0.9f;    // editor height per picture row

    static constexpr int knobWidth = 194;
    static constexpr int knobHeight = 179;
    static constexpr int switchSize = 80;

    static const std::vector<Control>& knobs();
    static const std::vector<Control>& switches();

    static juce::Point<float> knobCentre (const Control&);
    static juce::Point<float> switchCentre (const Control&);

    /** Editor coordinates to front-panel picture coordinates; scale is the
        picture's pixels per design pixel (2 for the set for dense screens). */
    static juce::AffineTransform editorToPanel (float scale = 1.0f);

    /** The scale a front-panel picture was rendered at, from its width. */
    static float scaleOf (const juce::Image& panel);

    /** The pictures rendered a second time for windows drawn above the design
        size (dense screens, a larger chosen size): the front panel and the
        menu key, whose design-size pictures would be stretched there.
        Switches, bezel and knob are rendered larger than they are shown
        already. */
    static constexpr float denseScale = 2.0f;

    //==============================================================================
    // The knob strip: square frames, drawn stretched into the knob's box.
    // 280 covers the knob's 194 x 179 box up to 144 %, the size a window
    // takes on a 3840-pixel-wide screen at any scale, so the knobs need no
    // second, dense set (180 pictures, the bulk of the embedded data).
    static constexpr int stripFrameSize = 280;
    static constexpr int stripFrames = 180;
    static constexpr float firstFrameDegrees = -133.0f;
    static constexpr float lastFrameDegrees = 136.0f;

    /** Outer radius of the knob's skirt and of its metal cap, in editor pixels. */
    static constexpr float knobRadius = 58.0f;
    static constexpr float knobCapRadius = 41.0f;

    /** Pointer angle of a frame as stored in the strip (0 = up, clockwise). */
    static float stripAngleForFrame (int frame);

    /** The same pointer as the user sees it once the frame is stretched into the
        194 x 179 box. */
    static float editorAngleForFrame (int frame);
    static float editorAngleForStripAngle (float stripRadians);

    //==============================================================================
    // The meter: the bezel picture is stretched into meterBounds, the needle
    // component sits at needleBounds with its pivot below its bottom edge.
    static juce::Rectangle<float> meterBounds();
    static juce::Rectangle<float> needleBounds();
    static juce::Point<float> needlePivot();
    static float needleLength();

    static constexpr int bezelSize = 709;
    static juce::Rectangle<float> bezelPlate();        // in bezel pixels
    static juce::Rectangle<float> bezelWindow();       // in bezel pixels
    static constexpr float bezelPlateCorner = 30.0f;
    static constexpr float bezelWindowCorner = 18.0f;

    static juce::Point<float> bezelToEditor (juce::Point<float> bezelPixel);
    static juce::Rectangle<float> bezelToEditor (juce::Rectangle<float> bezelRect);

    /** Needle angle for a gain reduction in dB, as the unit's meter reads it. */
    static float needleAngleForGainReduction (float dB);

    //==============================================================================
    // Things of the panel that no control covers.
    static juce::Point<float> powerSwitchCentre();
    static juce::Point<float> pilotLampCentre();
    static std::vector<juce::Point<float>> rackScrewCentres();
};

} // namespace artwork
