#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <tuple>

namespace QEL
{
//==============================================================================
/** Draws the editor's pictures at the size they take on the screen.

    The editor is one design-sized component scaled as a whole, so a picture
    is usually drawn smaller than it was rendered. Resampled on the fly, its
    fine lines (scales, lettering, the brushed metal) alias; here it is
    first reduced to the pixels it covers by averaging every source pixel
    that falls in each, once per size, and then drawn one to one. A picture
    drawn larger than it was rendered is drawn as before.

    Threads: message thread (painting). One cache per process, kept small.
*/
namespace SharpPictures
{
    /** Draws `picture` stretched to `area` (component coordinates). */
    void draw (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<float> area);

    /** `source` reduced to width x height by averaging (both smaller than the source). */
    juce::Image reduce (const juce::Image& source, int width, int height);

    /** Pictures held reduced now (tests, benchmarks). */
    int getNumCached();
} // namespace SharpPictures
} // namespace QEL
