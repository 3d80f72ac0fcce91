#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** A bat-handle toggle switch seen from the front: nut, bushing and lever. */
class ToggleSwitchRenderer
{
public:
    static constexpr int imageSize = 150;

    /** At scale 2 the picture is twice imageSize across, the same drawing. */
    static juce::Image render (bool leverUp, float scale = 1.0f);

private:
    static void paintNut (juce::Graphics&, juce::Point<float> centre);
    static void paintLever (juce::Graphics&, juce::Point<float> centre, bool leverUp);
};

} // namespace artwork
