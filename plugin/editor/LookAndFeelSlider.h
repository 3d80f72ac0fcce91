#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** Paints rotary sliders as one frame of the knob picture strip (square
    frames stacked top to bottom); everything else is the framework's V4 look.

    Threads: message thread. Owned by the generic editor, shared by all its
    knobs, which are destroyed before it.
*/
class LookAndFeelSlider : public juce::LookAndFeel_V4
{
public:
    LookAndFeelSlider() = default;
    ~LookAndFeelSlider() override = default;

    void setKnobImage (const juce::Image& strip);

    int getNumFrames() const noexcept { return numFrames; }
    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }

    /** The frame for a value: the linear position, not the skewed one, so a
        skewed range still steps evenly through the strip. */
    static int frameIndex (double value, double minimum, double maximum, int numFramesInStrip) noexcept;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    juce::Image knobImage;
    int numFrames = 0;
    int frameWidth = 0;
    int frameHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelSlider)
};
