#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** Paints rotary sliders as one picture of the knob's positions (square
    frames, the minimum first), asked for by index when painted, so only the
    positions shown are ever decoded; everything else is the framework's V4
    look.

    Threads: message thread. Owned by the generic editor, shared by all its
    knobs, which are destroyed before it.
*/
class LookAndFeelSlider : public juce::LookAndFeel_V4
{
public:
    using FrameSource = std::function<juce::Image (int index)>;

    LookAndFeelSlider() = default;
    ~LookAndFeelSlider() override = default;

    /** The knob's positions: how many, and where a painted one comes from. */
    void setKnobFrames (int numFramesToUse, FrameSource source);

    int getNumFrames() const noexcept { return numFrames; }

    /** The frame for a value: the linear position, not the skewed one, so a
        skewed range still steps evenly through the frames. */
    static int frameIndex (double value, double minimum, double maximum, int numFramesInStrip) noexcept;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    FrameSource frameSource;
    int numFrames = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelSlider)
};
