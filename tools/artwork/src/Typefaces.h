#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artwork
{

//==============================================================================
/** The faces used for every printed word.

    They are read from fixed files of Debian's fonts-urw-base35 package instead
    of being looked up by name, so that a machine with other fonts installed
    cannot change a single pixel. A missing file is an error, never a fallback.
*/
class Typefaces
{
public:
    /** Loads the faces once; false (with a message) when a file is missing. */
    static bool load (juce::String& error);

    /** Legends: a neo-grotesque, bold. */
    static juce::Font legend (float height);

    /** Small print: the same family, regular weight. */
    static juce::Font legendLight (float height);

    /** The maker's and the model's name: a geometric sans. */
    static juce::Font brand (float height);
    static juce::Font brandLight (float height);

    static juce::StringArray requiredFiles();

private:
    static juce::Font make (int index, float height);
};

} // namespace artwork
