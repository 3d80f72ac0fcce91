#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** Every picture the editor uses, under the file name that gives its
    resource name (KnobOn.png becomes KnobOn_png).

    The knob strip (Potiv2.png) is also cut into one picture per frame
    (KnobFrame000.png ...): the plug-in embeds those in place of the strip, so
    an editor decodes only the positions its knobs show. The strip itself is
    kept for the checks and the preview.

    Pictures the editor would show stretched above the design size (the
    front panel, the menu key) are also rendered at twice the design size,
    under the same name with "2x" before ".png".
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

    static constexpr const char* knobStripFileName = "Potiv2.png";

    /** KnobFrame000.png for frame 0, and so on. */
    static juce::String knobFrameFileName (int frame);

    /** One frame of the strip, pixel for pixel. */
    static juce::Image knobFrame (const juce::Image& strip, int frame);

    /** Renders everything; with log set, reports each picture's time. */
    static juce::Array<Picture> renderAll (bool log);

    /** Renders everything into a folder as PNG files. */
    static bool writeAll (const juce::File& folder, bool log, juce::String& error);

    static juce::Image find (const juce::Array<Picture>&, const juce::String& fileName);

    static bool writePng (const juce::Image&, const juce::File&, juce::String& error);
};

} // namespace artwork
