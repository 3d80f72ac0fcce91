/*
 * Holds the fixed layout numbers and the mappings between three spaces: editor coordinates,
 * front-panel picture pixels and bezel picture pixels. The control tables give top-left corners,
 * and the centre helpers add half the box. The knob-strip functions turn a frame index into a
 * pointer angle and correct it for the stretch into the knob box. The meter functions place the
 * needle and map a gain reduction onto its sweep.
 */
#include "PanelGeometry.h"

namespace artwork
{

//==============================================================================
const std::vector<PanelGeometry::Control>& PanelGeometry::knobs()
{
    // Built once on the first call and returned by reference.
    static const std::vector<Control> list {
        { "LOW BOOST", 363, 71 },  { "LOW FREQ", 647, 71 },  { "HIGH FREQ", 925, 71 },
        { "HI BOOST", 1205, 71 },  { "OUTPUT", 1485, 71 },   { "THRESHOLD", 503, 251 },
        { "ATTACK", 787, 251 },    { "RELEASE", 1067, 251 }, { "RATIO", 1348, 251 },
    };
    return list;
}

const std::vector<PanelGeometry::Control>& PanelGeometry::switches()
{
    static const std::vector<Control> list {
        { "BYPASS", 215, 126 },
        { "60 Hz", 215, 300 },
        { "120 Hz", 316, 300 },
        { "ROUTING", 1644, 300 },
    };
    return list;
}

juce::Point<float> PanelGeometry::knobCentre (const Control& c)
{
    // LOW BOOST at (363, 71) is centred at (460, 160.5).
    return { (float) c.x + (float) knobWidth * 0.5f, (float) c.y + (float) knobHeight * 0.5f };
}

juce::Point<float> PanelGeometry::switchCentre (const Control& c)
{
    return { (float) c.x + (float) switchSize * 0.5f, (float) c.y + (float) switchSize * 0.5f };
}

juce::AffineTransform PanelGeometry::editorToPanel (float scale)
{
    // Editor y 50 becomes row 0 and y 455 becomes row 450; at scale 2 every result doubles.
    return juce::AffineTransform::translation (0.0f, -panelTop).scaled (1.0f, 1.0f / panelSqueeze).scaled (scale);
}

float PanelGeometry::scaleOf (const juce::Image& panel)
{
    // A picture 4930 pixels wide gives scale 2.
    return (float) panel.getWidth() / (float) panelWidth;
}

//==============================================================================
float PanelGeometry::stripAngleForFrame (int frame)
{
    // Frame 0 is -133 degrees and frame 179 is 136; frame 89 lands near 0.75 degrees.
    const auto t = (float) frame / (float) (stripFrames - 1);
    return juce::degreesToRadians (firstFrameDegrees + t * (lastFrameDegrees - firstFrameDegrees));
}

float PanelGeometry::editorAngleForStripAngle (float a)
{
    // A frame is stretched by 194/280 across and 179/280 down.
    const auto sx = (float) knobWidth / (float) stripFrameSize;
    const auto sy = (float) knobHeight / (float) stripFrameSize;
    // Stretching by sx and sy carries the direction (sin, cos) to (sx sin, sy cos), so a strip
    // angle of 45 degrees shows as about 47.3.
    return std::atan2 (sx * std::sin (a), sy * std::cos (a));
}

float PanelGeometry::editorAngleForFrame (int frame)
{
    return editorAngleForStripAngle (stripAngleForFrame (frame));
}

//==============================================================================
juce::Rectangle<float> PanelGeometry::meterBounds()   { return { 1746.0f, 28.0f, 288.0f, 298.0f }; }
juce::Rectangle<float> PanelGeometry::needleBounds()  { return { 1797.0f, 89.0f, 188.0f, 96.0f }; }

juce::Point<float> PanelGeometry::needlePivot()
{
    const auto n = needleBounds();
    // The pivot lies 0.3 of the box height below its bottom edge, at (1891, 213.8); the needle is
    // 108.48 long.
    return { n.getX() + n.getWidth() * 0.5f, n.getY() + n.getHeight() * 1.3f };
}

float PanelGeometry::needleLength()
{
    return needleBounds().getHeight() * 1.13f;
}

// The window is cut so that the needle's whole sweep shows through it and the
// needle disappears under the plate exactly where its component ends.
juce::Rectangle<float> PanelGeometry::bezelPlate()   { return { 92.0f, 129.0f, 524.0f, 460.0f }; }
juce::Rectangle<float> PanelGeometry::bezelWindow()  { return { 133.0f, 160.0f, 450.0f, 214.0f }; }

juce::Point<float> PanelGeometry::bezelToEditor (juce::Point<float> p)
{
    const auto m = meterBounds();
    // A bezel pixel is scaled by 288/709 across and 298/709 down.
    return { m.getX() + p.x * m.getWidth() / (float) bezelSize,
             m.getY() + p.y * m.getHeight() / (float) bezelSize };
}

juce::Rectangle<float> PanelGeometry::bezelToEditor (juce::Rectangle<float> r)
{
    return { bezelToEditor (r.getTopLeft()), bezelToEditor (r.getBottomRight()) };
}

float PanelGeometry::needleAngleForGainReduction (float d)
{
    // The face is not linear in dB: these are the printed marks the needle
    // passes on its way across.
    struct Segment { float from, to, fFrom, fTo; };
    static constexpr Segment segments[] = {
        { 0.0f, 2.59f, 0.0f, 0.198f },     { 2.59f, 4.95f, 0.198f, 0.364f },
        { 4.95f, 7.92f, 0.364f, 0.524f },  { 7.92f, 12.63f, 0.524f, 0.694f },
        { 12.63f, 20.0f, 0.694f, 1.0f },
    };

    // Out-of-range readings clamp to the ends. 10 dB falls in the 7.92 to 12.63 segment, giving f
    // of about 0.599 and an angle of about 0.278 radians. The whole sweep is a quarter turn
    // starting at -0.663.
    d = juce::jlimit (0.0f, 20.0f, d);
    auto f = 1.0f;

    for (auto& s : segments)
    {
        if (d <= s.to)
        {
            f = s.fFrom + (d - s.from) / (s.to - s.from) * (s.fTo - s.fFrom);
            break;
        }
    }

    return f * juce::MathConstants<float>::halfPi - 0.66287607f;
}

//==============================================================================
juce::Point<float> PanelGeometry::powerSwitchCentre()  { return { 2318.0f, 342.0f }; }
juce::Point<float> PanelGeometry::pilotLampCentre()    { return { 2200.0f, 342.0f }; }

std::vector<juce::Point<float>> PanelGeometry::rackScrewCentres()
{
    return { { 34.0f, 80.0f }, { 34.0f, 424.0f }, { 2431.0f, 80.0f }, { 2431.0f, 424.0f } };
}

} // namespace artwork
