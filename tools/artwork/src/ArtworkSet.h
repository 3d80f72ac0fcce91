#pragma once

#include <juce_graphics/juce_graphics.h>

#include "PictureCodec.h"

namespace artwork
{

//==============================================================================
/** Every picture the editor uses, rendered as PNG files, and the stored
    set the plug-in embeds (the resource name follows the file name:
    KnobOn.vpic becomes KnobOn_vpic).

    The stored set holds each picture exactly as its PNG reads back, so the
    editor shows what it showed when it embedded the PNGs, pixel for pixel:
    the still pictures in the artwork's lossless format (.vpic), the knob
    strip (Potiv2.png, 180 positions) as one Knob.vknob, in which a position
    is the change from its neighbour, so an editor still decodes only the
    positions its knobs show. The maker's logo stays a PNG.

    Pictures the editor would show stretched above the design size (the
    front panel, the menu key) are also rendered at twice the design size,
    under the same name with "2x" before the extension.
*/
class ArtworkSet
{
public:
    struct Picture
    {
        juce::String fileName;
        juce::Image image;
    };

    /** The PNG files rendered. */
    static juce::StringArray fileNames();

    static constexpr const char* knobStripFileName = "Potiv2.png";
    static constexpr const char* knobPositionsFileName = "Knob.vknob";

    /** The PNGs stored as still pictures, each under its name with .vpic. */
    static juce::StringArray storedPictureNames();
    static juce::String storedNameOf (const juce::String& pngName);

    /** Positions in a run of the knob's, its key in the middle. A position
        is at most half a run of steps from its key, and a key one step from
        the first: 8 keeps a position near a millisecond of decoding, for 3 %
        more bytes than one run of all 180. */
    static constexpr int knobRunLength = 8;

    /** How many bands a stored picture is cut into: large ones decode on
        two cores at once. */
    static int bandsFor (const juce::Image&);

    /** The pixels of a framework image as the codec sees them. */
    static artwork::codec::Surface surfaceOf (const juce::Image::BitmapData&);

    /** One frame of the strip, pixel for pixel. */
    static juce::Image knobFrame (const juce::Image& strip, int frame);

    /** Renders everything; with log set, reports each picture's time. */
    static juce::Array<Picture> renderAll (bool log);

    /** Renders everything into a folder as PNG files, then the stored set
        from what they read back. */
    static bool writeAll (const juce::File& folder, bool log, juce::String& error);

    /** The stored set, from the PNG files in the folder. */
    static bool writeStored (const juce::File& folder, bool log, juce::String& error);

    static juce::Image find (const juce::Array<Picture>&, const juce::String& fileName);

    static bool writePng (const juce::Image&, const juce::File&, juce::String& error);
};

} // namespace artwork
