#include "BackgroundImage.h"
#include "SharpPictures.h"

namespace QEL
{
BackgroundImage::BackgroundImage (juce::Image imageToShow, std::function<juce::Image()> denseImage)
    : image (std::move (imageToShow)),
      dense (std::move (denseImage))
{
    setBufferedToImage (true);
}

BackgroundImage::BackgroundImage (juce::Image* imageToShow)
    : BackgroundImage (imageToShow != nullptr ? *imageToShow : juce::Image())
{
}

void BackgroundImage::paint (juce::Graphics& g)
{
    if (! image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return;

    g.setOpacity (1.0f);
    SharpPictures::draw (g, image, getLocalBounds().toFloat(), dense);
}
} // namespace QEL
