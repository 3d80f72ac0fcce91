/*
 * Builds one preview image at the editor's design size by drawing the rendered pictures in a fixed
 * order, so later layers cover earlier ones. The order is the dark top bar, the squeezed panel,
 * knobs, switches, bezel, needle and menu key. Pictures are looked up in the rendered set by file
 * name. The needle has no picture and is stroked as vector lines from the meter reading.
 */
#include "PreviewComposer.h"

#include "PanelGeometry.h"

namespace artwork
{

void PreviewComposer::paintNeedle (juce::Graphics& g, float reading)
{
    const auto bounds = PanelGeometry::needleBounds();
    juce::Graphics::ScopedSaveState state (g);
    // The clip cuts the needle off outside needleBounds.
    g.reduceClipRegion (bounds.toNearestInt());

    // A reading from 0 to 255 maps linearly onto 0 to 20 dB, so 128 gives about 10.04 dB.
    const auto dB = juce::jlimit (0.0f, 255.0f, reading) * 20.0f / 255.0f;
    const auto angle = PanelGeometry::needleAngleForGainReduction (dB);
    const auto pivot = PanelGeometry::needlePivot();
    const auto length = PanelGeometry::needleLength();
    const juce::Point<float> tip (pivot.x + length * std::sin (angle), pivot.y - length * std::cos (angle));

    const juce::PathStrokeType stroke (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path needle;
    needle.startNewSubPath (pivot);
    needle.lineTo (tip);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.strokePath (needle, stroke);

    juce::Path shadow;
    // The shadow is the same line shifted one pixel right and down, stroked after the needle.
    shadow.startNewSubPath (pivot.translated (1.0f, 1.0f));
    shadow.lineTo (tip.translated (1.0f, 1.0f));
    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (shadow, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Image PreviewComposer::compose (const juce::Array<ArtworkSet::Picture>& pictures, float meterReading)
{
    const auto panel = ArtworkSet::find (pictures, "VardoRCFront.png");
    const auto strip = ArtworkSet::find (pictures, "Potiv2.png");
    const auto lit = ArtworkSet::find (pictures, "KnobOn.png");
    const auto unlit = ArtworkSet::find (pictures, "KnobOff.png");
    const auto bezel = ArtworkSet::find (pictures, "RahmenVardo.png");
    const auto menu = ArtworkSet::find (pictures, "Menu.png");

    juce::Image preview (juce::Image::RGB, PanelGeometry::panelWidth, PanelGeometry::panelHeight, true);
    juce::Graphics g (preview);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.fillAll (juce::Colours::black);

    // Stand-in for the preset bar.
    g.setColour (juce::Colour (0xff1e1f22));
    g.fillRect (80, 0, 2385, 50);

    // The 450-row panel picture is squeezed into 405 editor rows below the 50-pixel bar.
    g.drawImage (panel, juce::Rectangle<float> (0.0f, PanelGeometry::panelTop, (float) PanelGeometry::panelWidth,
                                                (float) PanelGeometry::panelHeight * PanelGeometry::panelSqueeze));

    // Show both ends and the middle of the travel, and a spread of others.
    const int frames[] = { 0, 89, 179, 40, 130, 60, 110, 20, 150 };
    auto index = 0;

    for (auto& knob : PanelGeometry::knobs())
    {
        // There are as many frames as knobs, so each frame is shown once.
        const auto frame = frames[index++ % (int) std::size (frames)];
        const auto size = strip.getWidth();
        // The strip is a column of square frames, and frame k starts k frame-widths down.
        g.drawImage (strip, knob.x, knob.y, PanelGeometry::knobWidth, PanelGeometry::knobHeight, 0, frame * size, size, size);
    }

    // Switches alternate, starting with the lit picture.
    auto on = false;

    for (auto& sw : PanelGeometry::switches())
    {
        g.drawImage (on ? unlit : lit, juce::Rectangle<float> ((float) sw.x, (float) sw.y, 80.0f, 80.0f),
                     juce::RectanglePlacement::centred);
        on = ! on;
    }

    g.drawImage (bezel, PanelGeometry::meterBounds());
    paintNeedle (g, meterReading);
    g.drawImage (menu, juce::Rectangle<float> (15.0f, 8.0f, 52.0f, 37.0f));

    return preview;
}

} // namespace artwork
