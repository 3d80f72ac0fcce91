#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** A blurred, offset copy of a shape's alpha, to lay under it. */
class SoftShadow
{
public:
    static juce::Image cast (const juce::Image& shape, float sigma, juce::Point<int> offset, float opacity);
};

} // namespace artwork
