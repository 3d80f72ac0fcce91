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
    /** One or more pictures made together, under their file names. */
    struct Recipe
    {
        juce::StringArray fileNames;
        std::function<juce::Array<juce::Image>()> render;
    };

    Recipe single (const char* fileName, std::function<juce::Image()> render)
    {
        return { { fileName }, [render] { return juce::Array<juce::Image> { render() }; } };
    }

    juce::StringArray knobFrameNames()
    {
        juce::StringArray names;
        for (int frame = 0; frame < PanelGeometry::stripFrames; ++frame)
            names.add (ArtworkSet::knobFrameFileName (frame));
        return names;
    }

    /** The strip, followed by its frames cut out pixel for pixel. */
    juce::Array<juce::Image> stripAndFrames()
    {
        const auto strip = KnobStripRenderer::render();
        juce::Array<juce::Image> pictures { strip };
        for (int frame = 0; frame < PanelGeometry::stripFrames; ++frame)
            pictures.add (ArtworkSet::knobFrame (strip, frame));
        return pictures;
    }

    const std::vector<Recipe>& recipes()
    {
        static const auto knobNames = [] { auto names = knobFrameNames(); names.insert (0, ArtworkSet::knobStripFileName); return names; }();
        static const std::vector<Recipe> list {
            { knobNames, stripAndFrames },
            single ("KnobOn.png", [] { return PushSwitchRenderer::render (true); }),
            single ("KnobOff.png", [] { return PushSwitchRenderer::render (false); }),
            single ("OnKnob.png", [] { return ToggleSwitchRenderer::render (true); }),
            single ("OffKnob.png", [] { return ToggleSwitchRenderer::render (false); }),
            single ("VardoRCFront.png", [] { return FrontPanelRenderer::render(); }),
            single ("RahmenVardo.png", [] { return BezelRenderer::render(); }),
            single ("Menu.png", [] { return MenuIconRenderer::render (false); }),
            single ("Menu_Down.png", [] { return MenuIconRenderer::render (true); }),
            single ("Morvane_Logo_WHonGR_1200x371.png", [] { return LogoRenderer::render(); }),
            // The dense set: only what the design-size set would show stretched.
            single ("VardoRCFront2x.png", [] { return FrontPanelRenderer::render (PanelGeometry::denseScale); }),
            single ("Menu2x.png", [] { return MenuIconRenderer::render (false, PanelGeometry::denseScale); }),
            single ("Menu_Down2x.png", [] { return MenuIconRenderer::render (true, PanelGeometry::denseScale); }),
        };
        return list;
    }

    juce::Array<ArtworkSet::Picture> picturesOf (const Recipe& recipe)
    {
        const auto images = recipe.render();
        jassert (images.size() == recipe.fileNames.size());
        juce::Array<ArtworkSet::Picture> pictures;
        for (int i = 0; i < images.size(); ++i)
            pictures.add ({ recipe.fileNames[i], images[i] });
        return pictures;
    }
}

//==============================================================================
juce::StringArray ArtworkSet::fileNames()
{
    juce::StringArray names;
    for (auto& r : recipes())
        names.addArray (r.fileNames);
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
            std::cout << "  " << r.fileNames[0] << (r.fileNames.size() > 1 ? " ..." : "") << ": " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)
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
            std::cout << "  " << r.fileNames[0] << (r.fileNames.size() > 1 ? " ..." : "") << ": " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)
                      << " ms, " << bytes << " bytes" << std::endl;
    }

    return true;
}

} // namespace artwork
