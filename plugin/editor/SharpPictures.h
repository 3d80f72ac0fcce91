#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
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
    drawn larger than it was rendered (a dense screen, a size above the
    design's) is taken from the picture's dense version where it has one,
    rendered at twice the design size and decoded only then.

    Threads: message thread (painting). One cache per process, kept small:
    a reduction goes with its picture.
*/
namespace SharpPictures
{
    /** The dense version of a picture, decoded when first asked for; an
        invalid image where there is none. */
    using DenseSource = std::function<juce::Image()>;

    /** Runs parts 0 .. parts - 1 of some work, on other threads too, and
        returns when all have run. */
    using ShareWork = std::function<void (int parts, std::function<void (int)> part)>;

    /** A picture known by its size, decoded only if it is the one drawn; a
        large one can share its reduction out. */
    struct Source
    {
        juce::Rectangle<int> size;
        std::function<juce::Image()> get;
        ShareWork share = {};

        bool isEmpty() const { return size.isEmpty() || get == nullptr; }
    };

    /** Draws `picture` stretched to `area` (component coordinates); where
        that is more pixels than the picture has, the dense one is drawn. */
    void draw (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<float> area, const DenseSource& dense = {});

    /** The same, deciding by the pictures' sizes: only the one drawn is
        decoded (a window at or below the design size never decodes the dense
        one, a window above it never decodes the design one). */
    void draw (juce::Graphics& g, const Source& design, juce::Rectangle<float> area, const Source& dense);

    /** `source` reduced to width x height by averaging the source pixels each
        covers (both smaller than the source); premultiplied ARGB. With share,
        bands of rows are reduced on several threads at once. */
    juce::Image reduce (const juce::Image& source, int width, int height, const ShareWork& share = {});

    /** Pictures held reduced now (tests, benchmarks). */
    int getNumCached();

    /** Lets go of the reductions of pictures nobody holds any more (each
        reduction holds its picture, so no new picture can take its place).
        Also done whenever a picture is reduced. Message thread. */
    void forgetUnused();

    /** An image for one of the editor's pictures, its memory taken from the
        system in one go: on Linux in large pages, or small pages filled at
        once. A picture's pixels are all written straight away; page by page,
        the first writes into megabytes of fresh memory cost more than the
        decoding (tens of milliseconds on a virtual machine). Otherwise an
        ordinary software image; cleared. */
    juce::Image makeImage (juce::Image::PixelFormat format, int width, int height);
} // namespace SharpPictures
} // namespace QEL
