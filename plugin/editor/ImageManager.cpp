#include "ImageManager.h"

#include <BinaryData.h>

namespace
{
struct Embedded
{
    const char* data;
    int size;
};

Embedded embeddedPicture (EditorPictures::Picture picture)
{
    using Picture = EditorPictures::Picture;
    switch (picture)
    {
        case Picture::frontPanel: return { BinaryData::VardoRCFront_png, BinaryData::VardoRCFront_pngSize };
        case Picture::meterBezel: return { BinaryData::RahmenVardo_png, BinaryData::RahmenVardo_pngSize };
        case Picture::switchLit: return { BinaryData::KnobOn_png, BinaryData::KnobOn_pngSize };
        case Picture::switchUnlit: return { BinaryData::KnobOff_png, BinaryData::KnobOff_pngSize };
        case Picture::menu: return { BinaryData::Menu_png, BinaryData::Menu_pngSize };
        case Picture::menuPressed: return { BinaryData::Menu_Down_png, BinaryData::Menu_Down_pngSize };
    }
    return { nullptr, 0 };
}

Embedded embeddedDensePicture (EditorPictures::Picture picture)
{
    using Picture = EditorPictures::Picture;
    switch (picture)
    {
        case Picture::frontPanel: return { BinaryData::VardoRCFront2x_png, BinaryData::VardoRCFront2x_pngSize };
        case Picture::menu: return { BinaryData::Menu2x_png, BinaryData::Menu2x_pngSize };
        case Picture::menuPressed: return { BinaryData::Menu_Down2x_png, BinaryData::Menu_Down2x_pngSize };
        case Picture::meterBezel:
        case Picture::switchLit:
        case Picture::switchUnlit: break;
    }
    return { nullptr, 0 };
}

Embedded embeddedKnobFrame (int index)
{
    // The artwork's names: KnobFrame000.png becomes KnobFrame000_png.
    char name[32];
    std::snprintf (name, sizeof (name), "KnobFrame%03d_png", index);
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    return { data, data != nullptr ? size : 0 };
}
} // namespace

//==============================================================================
std::atomic<int> EditorPictures::numDecodes { 0 };

juce::Image EditorPictures::decodeOnce (juce::Image& slot, const void* data, int size)
{
    if (! slot.isValid() && data != nullptr && size > 0)
    {
        juce::MemoryInputStream stream (data, (size_t) size, false);
        slot = juce::PNGImageFormat().decodeImage (stream);
        ++numDecodes;
    }
    return slot;
}

juce::Image EditorPictures::get (Picture picture)
{
    const auto index = (size_t) picture;
    jassert (index < numPictures);
    const auto embedded = embeddedPicture (picture);

    const juce::ScopedLock sl (lock);
    return decodeOnce (pictures[index], embedded.data, embedded.size);
}

juce::Image EditorPictures::getDense (Picture picture)
{
    const auto index = (size_t) picture;
    jassert (index < numPictures);
    const auto embedded = embeddedDensePicture (picture);

    const juce::ScopedLock sl (lock);
    return decodeOnce (densePictures[index], embedded.data, embedded.size);
}

int EditorPictures::getNumKnobFrames()
{
    const juce::ScopedLock sl (lock);
    if (numKnobFrames < 0)
    {
        numKnobFrames = 0;
        while (embeddedKnobFrame (numKnobFrames).data != nullptr)
            ++numKnobFrames;
        knobFrames.resize ((size_t) numKnobFrames);
    }
    return numKnobFrames;
}

juce::Image EditorPictures::getKnobFrame (int index)
{
    if (! juce::isPositiveAndBelow (index, getNumKnobFrames()))
        return {};

    const auto embedded = embeddedKnobFrame (index);
    const juce::ScopedLock sl (lock);
    return decodeOnce (knobFrames[(size_t) index], embedded.data, embedded.size);
}

int EditorPictures::getNumHeld() const
{
    const juce::ScopedLock sl (lock);
    int held = 0;
    for (auto* set : { &pictures, &densePictures })
        for (auto& picture : *set)
            held += picture.isValid() ? 1 : 0;
    for (auto& frame : knobFrames)
        held += frame.isValid() ? 1 : 0;
    return held;
}

juce::int64 EditorPictures::getBytesHeld() const
{
    const auto bytes = [] (const juce::Image& image)
    {
        if (! image.isValid())
            return (juce::int64) 0;
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return (juce::int64) data.lineStride * data.height;
    };

    const juce::ScopedLock sl (lock);
    juce::int64 total = 0;
    for (auto* set : { &pictures, &densePictures })
        for (auto& picture : *set)
            total += bytes (picture);
    for (auto& frame : knobFrames)
        total += bytes (frame);
    return total;
}

//==============================================================================
juce::Image ImageManager::getSwitchImage (bool lit) const
{
    return pictures->get (lit ? EditorPictures::Picture::switchLit : EditorPictures::Picture::switchUnlit);
}

juce::Image ImageManager::getMenuImage (bool pressed) const
{
    return pictures->get (pressed ? EditorPictures::Picture::menuPressed : EditorPictures::Picture::menu);
}

juce::Image ImageManager::getDenseMenuImage (bool pressed) const
{
    return pictures->getDense (pressed ? EditorPictures::Picture::menuPressed : EditorPictures::Picture::menu);
}
