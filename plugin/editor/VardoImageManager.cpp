#include "VardoImageManager.h"

#include <BinaryData.h>

namespace QEL
{
VardoImageManager::VardoImageManager()
    : backgroundImage (std::make_unique<juce::Image> (juce::ImageCache::getFromMemory (BinaryData::VardoRCFront_png,
                                                                                        BinaryData::VardoRCFront_pngSize)))
{
    meterImages.add (new juce::Image (juce::ImageCache::getFromMemory (BinaryData::RahmenVardo_png,
                                                                       BinaryData::RahmenVardo_pngSize)));
}

VardoImageManager::~VardoImageManager()
{
    meterImages.clear();
    backgroundImage.reset();
}

juce::Image* VardoImageManager::getMeterImage (int) const
{
    return meterImages.getFirst();
}
} // namespace QEL
