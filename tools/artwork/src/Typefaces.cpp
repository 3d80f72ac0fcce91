/*
 * Reads the four font files into in-memory typefaces once and keeps them in a function-local
 * static array in the same order as the file list. Fonts are then handed out by index into that
 * array. load() has to succeed before any font getter is called, because make() asserts that all
 * four faces are present.
 */
#include "Typefaces.h"

namespace artwork
{

namespace
{
    constexpr const char* fontFolder = "/usr/share/fonts/opentype/urw-base35/";
    constexpr const char* fontFiles[] = {
        "NimbusSans-Bold.otf",
        "NimbusSans-Regular.otf",
        "URWGothic-Demi.otf",
        "URWGothic-Book.otf",
    };

    juce::Array<juce::Typeface::Ptr>& loadedFaces()
    {
        static juce::Array<juce::Typeface::Ptr> faces;
        return faces;
    }
}

//==============================================================================
juce::StringArray Typefaces::requiredFiles()
{
    juce::StringArray files;

    for (auto* name : fontFiles)
        files.add (juce::String (fontFolder) + name);

    return files;
}

bool Typefaces::load (juce::String& error)
{
    auto& faces = loadedFaces();

    // Once the faces are loaded, later calls return at once and leave error untouched.
    if (! faces.isEmpty())
        return true;

    for (auto& path : requiredFiles())
    {
        juce::MemoryBlock data;

        if (! juce::File (path).loadFileAsData (data) || data.getSize() == 0)
        {
            error = "missing font file " + path + " (install the Debian package fonts-urw-base35)";
            // Clearing on any failure leaves the array either empty or complete, so a later load()
            // tries every file again.
            faces.clear();
            return false;
        }

        auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

        if (face == nullptr)
        {
            error = "cannot read font file " + path;
            faces.clear();
            return false;
        }

        faces.add (face);
    }

    return true;
}

juce::Font Typefaces::make (int index, float height)
{
    auto& faces = loadedFaces();
    jassert (faces.size() == (int) std::size (fontFiles));
    // The index follows the order of fontFiles, so legend() uses the first file and brandLight()
    // the fourth.
    return juce::Font (faces[index]).withHeight (height);
}

juce::Font Typefaces::legend (float height)       { return make (0, height); }
juce::Font Typefaces::legendLight (float height)  { return make (1, height); }
juce::Font Typefaces::brand (float height)        { return make (2, height); }
juce::Font Typefaces::brandLight (float height)   { return make (3, height); }

} // namespace artwork
