#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/** Decodes the editor's knob and switch pictures once and lends them out.

    The decoded pixels come from the framework's image cache, keyed by the
    embedded data, so every manager in the process shares one copy of each
    picture (the knob strip alone is 45 MB decoded).

    Threads: message thread. Owned by the device controller, which outlives
    every editor holding pointers into it (the device editor keeps one more
    for its meter).
*/
class ImageManager
{
public:
    ImageManager();
    virtual ~ImageManager();

    virtual juce::Image* getBackgroundImage() const = 0;
    virtual juce::Image* getMeterImage (int index) const = 0;
    virtual juce::Image* getPreMeterImage (int index) const = 0;
    virtual int getNumMeterImages() const = 0;

    // Read by the editor; never replaced after construction.
    std::unique_ptr<juce::Image> knobStripImage;
    std::unique_ptr<juce::Image> knobOnImage;
    std::unique_ptr<juce::Image> knobOffImage;
    std::unique_ptr<juce::Image> onKnobImage;
    std::unique_ptr<juce::Image> offKnobImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageManager)
};
