/*
 * Builds every picture the editor uses from one fixed table of recipes, each pairing one or more
 * file names with a function that renders that many images. fileNames, renderAll and writeAll all
 * walk that table in the same order, so names and pictures stay aligned. writeAll renders each
 * recipe, writes its PNGs through temporary files, then calls writeStored, which reads those PNGs
 * back from the folder and encodes the stored set from the read-back pixels, not from the rendered
 * images. writeStored therefore needs the PNGs already written to the folder it is given.
 */
#include "ArtworkSet.h"

#include "BezelRenderer.h"
#include "FrontPanelRenderer.h"
#include "KnobPositions.h"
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
        // Listed in the order render returns its images; picturesOf pairs the two by index.
        juce::StringArray fileNames;
        std::function<juce::Array<juce::Image>()> render;
    };

    // The lambda captures render by value, so the recipe owns its own copy of the renderer.
    Recipe single (const char* fileName, std::function<juce::Image()> render)
    {
        return { { fileName }, [render] { return juce::Array<juce::Image> { render() }; } };
    }

    const std::vector<Recipe>& recipes()
    {
        // Built on the first call and shared afterwards; the order here is the order of fileNames,
        // of renderAll's result and of the log lines.
        static const std::vector<Recipe> list {
            single (ArtworkSet::knobStripFileName, [] { return KnobStripRenderer::render(); }),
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
        // Debug builds stop here when a recipe renders a different number of images than it names.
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

juce::StringArray ArtworkSet::storedPictureNames()
{
    // The knob strip is not here because writeStored encodes it separately as positions; the
    // toggle pictures and the logo are not listed either, so they get no .vpic.
    return { "KnobOn.png", "KnobOff.png", "VardoRCFront.png", "RahmenVardo.png", "Menu.png", "Menu_Down.png",
             "VardoRCFront2x.png", "Menu2x.png", "Menu_Down2x.png" };
}

juce::String ArtworkSet::storedNameOf (const juce::String& pngName)
{
    // "KnobOn.png" becomes "KnobOn.vpic"; a name without ".png" keeps all of itself, so "Menu"
    // becomes "Menu.vpic".
    return pngName.upToLastOccurrenceOf (".png", false, false) + ".vpic";
}

int ArtworkSet::bandsFor (const juce::Image& image)
{
    // Bands of about 70,000 pixels (a millisecond or so of decoding): a large
    // picture's bands share out evenly over two cores and whoever waits.
    return juce::jlimit (1, 32, image.getWidth() * image.getHeight() / 70000);
}

artwork::codec::Surface ArtworkSet::surfaceOf (const juce::Image::BitmapData& data)
{
    artwork::codec::Surface s;
    // The surface borrows the bitmap's pointer, so the BitmapData must outlive every use of it.
    s.pixels = data.data;
    s.width = data.width;
    s.height = data.height;
    s.lineStride = data.lineStride;
    s.pixelStride = data.pixelStride;
    // Channel indices come from the framework's own pixel layouts, so the codec follows the
    // platform's byte order; any format other than ARGB is read as three-channel RGB, and alpha -1
    // tells the codec there is none.
    if (data.pixelFormat == juce::Image::ARGB)
    {
        s.red = juce::PixelARGB::indexR;
        s.green = juce::PixelARGB::indexG;
        s.blue = juce::PixelARGB::indexB;
        s.alpha = juce::PixelARGB::indexA;
    }
    else
    {
        s.red = juce::PixelRGB::indexR;
        s.green = juce::PixelRGB::indexG;
        s.blue = juce::PixelRGB::indexB;
        s.alpha = -1;
    }
    return s;
}

juce::Image ArtworkSet::knobFrame (const juce::Image& strip, int frame)
{
    const auto size = strip.getWidth();
    // Frames are squares stacked downwards, frame k starting at row k times the width: in a
    // 100-pixel-wide strip, frame 3 covers rows 300 to 399. createCopy gives the frame its own
    // pixels instead of a view into the strip.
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
    // First match wins; an unknown name returns a null image, which callers can test with isValid.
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
        // The stream lives in its own scope so it is closed before the temporary file is moved
        // over the target.
        juce::FileOutputStream out (temp.getFile());

        if (! out.openedOk())
        {
            // Each early return leaves the target untouched; the TemporaryFile deletes its file
            // when it goes out of scope.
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
    // A folder that already exists counts as created.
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

            // Stops at the first failure: files already written stay, and the stored set is not
            // made.
            if (! writePng (picture.image, file, error))
                return false;

            // Measured after the move, so it counts the bytes actually on disk.
            bytes += file.getSize();
        }

        if (log)
            std::cout << "  " << r.fileNames[0] << (r.fileNames.size() > 1 ? " ..." : "") << ": " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)
                      << " ms, " << bytes << " bytes" << std::endl;
    }

    // Comes last because the stored set is encoded from the PNGs just written.
    return writeStored (folder, log, error);
}

namespace
{
    bool writeBytes (const std::vector<uint8_t>& bytes, const juce::File& file, juce::String& error)
    {
        juce::TemporaryFile temp (file);
        // An empty encoding counts as a failure, so no empty stored file is ever put in place.
        if (bytes.empty() || ! temp.getFile().replaceWithData (bytes.data(), bytes.size()) || ! temp.overwriteTargetFileWithTemporary())
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
        return true;
    }
}

bool ArtworkSet::writeStored (const juce::File& folder, bool log, juce::String& error)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::int64 pngBytes = 0, storedBytes = 0;

    // What the PNGs read back: premultiplied as the framework holds them.
    auto readBack = [&] (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        // Counts every PNG read back, the knob strip included, for the size comparison in the log.
        pngBytes += file.getSize();
        return juce::ImageFileFormat::loadFrom (file);
    };

    for (auto& name : storedPictureNames())
    {
        const auto image = readBack (name);
        if (! image.isValid())
        {
            error = "cannot read " + name;
            return false;
        }
        // Scoped to one loop pass: the surface passed to encodePicture points into this bitmap.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto stored = folder.getChildFile (storedNameOf (name));
        if (! writeBytes (artwork::codec::encodePicture (surfaceOf (data), bandsFor (image)), stored, error))
            return false;
        storedBytes += stored.getSize();
    }

    const auto strip = readBack (knobStripFileName);
    if (! strip.isValid())
    {
        error = juce::String ("cannot read ") + knobStripFileName;
        return false;
    }
    juce::Array<juce::Image> frames;
    // The surfaces in positions point into these bitmaps, so frames and frameData must both live
    // until encodeKnobPositions returns; unique_ptr keeps each BitmapData at a fixed address while
    // the vector grows.
    std::vector<std::unique_ptr<juce::Image::BitmapData>> frameData;
    std::vector<artwork::codec::Surface> positions;
    // The frame count is height over width, truncated: a 100 x 18000 strip gives 180 frames, and
    // rows below the last whole square are left out.
    for (int frame = 0; frame < strip.getHeight() / strip.getWidth(); ++frame)
    {
        frames.add (knobFrame (strip, frame));
        frameData.push_back (std::make_unique<juce::Image::BitmapData> (frames.getReference (frame), juce::Image::BitmapData::readOnly));
        positions.push_back (surfaceOf (*frameData.back()));
    }
    const auto knob = folder.getChildFile (knobPositionsFileName);
    if (! writeBytes (artwork::codec::encodeKnobPositions (positions, knobRunLength), knob, error))
        return false;
    storedBytes += knob.getSize();

    if (log)
        std::cout << "  stored set: " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms, " << storedBytes
                  << " bytes (the same as PNG: " << pngBytes << " bytes)" << std::endl;
    return true;
}

} // namespace artwork
