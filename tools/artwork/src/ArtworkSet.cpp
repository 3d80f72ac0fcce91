#include "ArtworkSet.h"

#include "BezelRenderer.h"
#include "FrontPanelRenderer.h"
#include "KnobStripRenderer.h"
#include "LogoRenderer.h"
#include "MenuIconRenderer.h"
#include "PanelGeometry.h"
#include "PushSwitchRenderer.h"
#include "ToggleSwitchRenderer.h"

#include <functional>
#include <iostream>

namespace artwork
{

namespace
{
    struct Recipe
    {
        const char* fileName;
        std::function<juce::Image()> render;
    };

    const std::vector<Recipe>& recipes()
    {
        static const std::vector<Recipe> list {
            { ArtworkSet::knobStripFileName, [] { return KnobStripRenderer::render(); } },
            { "KnobOn.png", [] { return PushSwitchRenderer::render (true); } },
            { "KnobOff.png", [] { return PushSwitchRenderer::render (false); } },
            { "OnKnob.png", [] { return ToggleSwitchRenderer::render (true); } },
            { "OffKnob.png", [] { return ToggleSwitchRenderer::render (false); } },
            { "VardoRCFront.png", [] { return FrontPanelRenderer::render(); } },
            { "RahmenVardo.png", [] { return BezelRenderer::render(); } },
            { "Menu.png", [] { return MenuIconRenderer::render (false); } },
            { "Menu_Down.png", [] { return MenuIconRenderer::render (true); } },
            { "Morvane_Logo_WHonGR_1200x371.png", [] { return LogoRenderer::render(); } },
        };
        return list;
    }

    /** The picture a recipe renders, followed by the strip's frames when it is the strip. */
    juce::Array<ArtworkSet::Picture> picturesOf (const Recipe& recipe)
    {
        juce::Array<ArtworkSet::Picture> pictures { { recipe.fileName, recipe.render() } };

        if (juce::String (recipe.fileName) == ArtworkSet::knobStripFileName)
            for (int frame = 0; frame < PanelGeometry::stripFrames; ++frame)
                pictures.add ({ ArtworkSet::knobFrameFileName (frame), ArtworkSet::knobFrame (pictures.getReference (0).image, frame) });

        return pictures;
    }
}

//==============================================================================
juce::StringArray ArtworkSet::fileNames()
{
    juce::StringArray names;

    for (auto& r : recipes())
    {
        names.add (r.fileName);

        if (juce::String (r.fileName) == knobStripFileName)
            for (int frame = 0; frame < PanelGeometry::stripFrames; ++frame)
                names.add (knobFrameFileName (frame));
    }

    return names;
}

juce::String ArtworkSet::knobFrameFileName (int frame)
{
    return "KnobFrame" + juce::String (frame).paddedLeft ('0', 3) + ".png";
}

juce::Image ArtworkSet::knobFrame (const juce::Image& strip, int frame)
{
    const auto size = strip.getWidth();
    return strip.getClippedImage ({ 0, frame * size, size, size }).createCopy();
}

juce::Array<ArtworkSet::Picture> ArtworkSet::renderAll (bool log)
{
    juce::Array<Picture> pictures;

    for (auto& r : recipes())
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        pictures.addArray (picturesOf (r));

        if (log)
            std::cout << "  " << r.fileName << ": " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)
                      << " ms" << std::endl;
    }

    return pictures;
}

juce::Image ArtworkSet::find (const juce::Array<Picture>& pictures, const juce::String& fileName)
{
    for (auto& p : pictures)
        if (p.fileName == fileName)
            return p.image;

    return {};
}

bool ArtworkSet::writePng (const juce::Image& image, const juce::File& file, juce::String& error)
{
    // Written beside the target and moved over it, so a build never embeds a
    // half-written file.
    juce::TemporaryFile temp (file);

    {
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk())
        {
            error = "cannot write " + temp.getFile().getFullPathName();
            return false;
        }

        juce::PNGImageFormat png;

        if (! png.writeImageToStream (image, out))
        {
            error = "cannot encode " + file.getFileName();
            return false;
        }
    }

    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = "cannot replace " + file.getFullPathName();
        return false;
    }

    return true;
}

bool ArtworkSet::writeAll (const juce::File& folder, bool log, juce::String& error)
{
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }

    for (auto& r : recipes())
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::int64 bytes = 0;

        for (auto& picture : picturesOf (r))
        {
            const auto file = folder.getChildFile (picture.fileName);

            if (! writePng (picture.image, file, error))
                return false;

            bytes += file.getSize();
        }

        if (log)
            std::cout << "  " << r.fileName << ": " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)
                      << " ms, " << bytes << " bytes" << std::endl;
    }

    return true;
}

} // namespace artwork
