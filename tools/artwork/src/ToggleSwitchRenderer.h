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

    static juce::Image render (bool leverUp);

private:
    static void paintNut (juce::Graphics&, juce::Point<float> centre);
    static void paintLever (juce::Graphics&, juce::Point<float> centre, bool leverUp);
};

} // namespace artwork
