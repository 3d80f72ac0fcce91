#include "ImageManager.h"

#include <BinaryData.h>

namespace
{
std::unique_ptr<juce::Image> decode (const char* data, int size)
{
    return std::make_unique<juce::Image> (juce::ImageCache::getFromMemory (data, size));
}
} // namespace

ImageManager::ImageManager()
    : knobStripImage (decode (BinaryData::Potiv2_png, BinaryData::Potiv2_pngSize)),
      knobOnImage (decode (BinaryData::KnobOn_png, BinaryData::KnobOn_pngSize)),
      knobOffImage (decode (BinaryData::KnobOff_png, BinaryData::KnobOff_pngSize)),
      onKnobImage (decode (BinaryData::OnKnob_png, BinaryData::OnKnob_pngSize)),
      offKnobImage (decode (BinaryData::OffKnob_png, BinaryData::OffKnob_pngSize))
{
}

ImageManager::~ImageManager() = default;
