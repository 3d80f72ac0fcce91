#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** The maker's logo for the about box: white on grey, opaque. */
class LogoRenderer
{
public:
    static constexpr int width = 1200;
    static constexpr int height = 300;

    static juce::Image render();
};

} // namespace artwork
