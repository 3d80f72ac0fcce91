#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** Verifies a folder of rendered pictures against what the editor relies on:
    sizes, frame layout, transparency, the knob's pointer travel, the meter face
    behind the bezel's window and the clear areas under the controls.
*/
class ArtworkChecker
{
public:
    /** Checks the PNG files in a folder; returns the number of failures. */
    static int checkFolder (const juce::File& folder);

    /** Renders twice into two folders below workFolder and compares the bytes. */
    static int checkDeterministic (const juce::File& workFolder);

    //==============================================================================
    // Each returns a list of failures (empty when the picture is right).
    static juce::StringArray checkKnobStrip (const juce::Image&);
    /** The stored knob positions decode to the strip's frames, pixel for
        pixel, in order, each from its own chain of steps. */
    static juce::StringArray checkKnobPositions (const juce::Image& strip, const juce::MemoryBlock& stored);

    /** A stored picture decodes to its PNG's pixels, exactly, in the same
        format: whole and band by band. */
    static juce::StringArray checkStoredPicture (const juce::String& name, const juce::Image& png, const juce::MemoryBlock& stored);

    /** Where the first pixel of two same-size pictures differs; -1 when none does. */
    static juce::Point<int> firstDifference (const juce::Image& a, const juce::Image& b);
    static juce::StringArray checkPushSwitches (const juce::Image& lit, const juce::Image& unlit);
    static juce::StringArray checkToggle (const juce::Image&, bool leverUp);
    static juce::StringArray checkFrontPanel (const juce::Image&);
    static juce::StringArray checkBezel (const juce::Image&);
    static juce::StringArray checkMenuIcons (const juce::Image& normal, const juce::Image& pressed);
    static juce::StringArray checkLogo (const juce::Image&);

    /** A picture of the dense set is twice its design-size picture's size
        and, brought down to that picture's size, shows the same thing: same
        print, same light. */
    static juce::StringArray checkDense (const juce::String& name, const juce::Image& design, const juce::Image& dense,
                                         int denseWidth, int denseHeight);

    /** Mean and worst (over 16 x 16 blocks) difference of two same-size
        pictures, in 0..1 per channel. */
    static std::pair<float, float> difference (const juce::Image& a, const juce::Image& b);

    /** Pointer direction of one strip frame, measured from its pixels (radians,
        0 = up, clockwise, in the strip's own square geometry). */
    static float measurePointerAngle (const juce::Image& strip, int frame);

private:
    static void checkSize (juce::StringArray& failures, const juce::String& name, const juce::Image&, int w, int h);
    static void checkClearBorder (juce::StringArray& failures, const juce::String& name, const juce::Image&,
                                  juce::Rectangle<int> area);
};

} // namespace artwork
