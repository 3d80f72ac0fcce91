/*
 * Paints each rotary knob as one picture out of a strip of numbered frames. The frame is fetched
 * by index at paint time and stretched to the slider's width and height. Nothing is drawn until
 * setKnobFrames supplies a count and a source.
 */
#include "LookAndFeelSlider.h"
#include "SharpPictures.h"

void LookAndFeelSlider::setKnobFrames (int numFramesToUse, FrameSource source)
{
    frameSource = std::move (source);
    // A null source forces the count to zero, so drawing never calls an empty function.
    numFrames = frameSource != nullptr ? juce::jmax (0, numFramesToUse) : 0;
}

int LookAndFeelSlider::frameIndex (double value, double minimum, double maximum, int numFramesInStrip) noexcept
{
    const auto v = (float) value, lo = (float) minimum, hi = (float) maximum;
    if (numFramesInStrip < 1 || hi <= lo)
        return 0;

    // For example, 101 frames on a range of 0..10 at a value of 2.5 gives 0.25 × 100 = 25. Values
    // outside the range are clamped to the end frames.
    return juce::jlimit (0, numFramesInStrip - 1, (int) ((v - lo) / (hi - lo) * (float) (numFramesInStrip - 1)));
}

void LookAndFeelSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                          juce::Slider& slider)
{
    if (numFrames < 1)
        return;

    const auto frame = frameSource (frameIndex (slider.getValue(), slider.getMinimum(), slider.getMaximum(), numFrames));
    if (! frame.isValid())
        return;

    QEL::SharpPictures::draw (g, frame, { 0.0f, 0.0f, (float) width, (float) height });
}
