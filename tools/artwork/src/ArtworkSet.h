#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** Every picture the editor embeds, under the file name that gives its
    resource name (Potiv2.png becomes Potiv2_png).
*/
class ArtworkSet
{
public:
    struct Picture
    {
        juce::String fileName;
        juce::Image image;
    };

    static juce::StringArray fileNames();

    /** Renders everything; with log set, reports each picture's time. */
    static juce::Array<Picture> renderAll (bool log);

    /** Renders everything into a folder as PNG files. */
    static bool writeAll (const juce::File& folder, bool log, juce::String& error);

    static juce::Image find (const juce::Array<Picture>&, const juce::String& fileName);

    static bool writePng (const juce::Image&, const juce::File&, juce::String& error);
};

} // namespace artwork
