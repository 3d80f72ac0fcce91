#include "LookAndFeelSlider.h"

void LookAndFeelSlider::setKnobImage (const juce::Image& strip)
{
    knobImage = strip;

    if (! strip.isValid())
    {
        numFrames = 0;
        return;
    }

    numFrames = strip.getHeight() / strip.getWidth();
    if (numFrames >= 1)
    {
        frameHeight = strip.getHeight() / numFrames;
        frameWidth = strip.getWidth();
    }
}

int LookAndFeelSlider::frameIndex (double value, double minimum, double maximum, int numFramesInStrip) noexcept
{
    const auto v = (float) value, lo = (float) minimum, hi = (float) maximum;
    if (numFramesInStrip < 1 || hi <= lo)
        return 0;

    return juce::jlimit (0, numFramesInStrip - 1, (int) ((v - lo) / (hi - lo) * (float) (numFramesInStrip - 1)));
}

void LookAndFeelSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                          juce::Slider& slider)
{
    if (! knobImage.isValid() || numFrames < 1)
        return;

    const auto index = frameIndex (slider.getValue(), slider.getMinimum(), slider.getMaximum(), numFrames);
    g.drawImage (knobImage, 0, 0, width, height, 0, index * frameHeight, frameWidth, frameHeight, false);
}
