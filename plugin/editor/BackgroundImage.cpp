#include "BackgroundImage.h"

namespace QEL
{
BackgroundImage::BackgroundImage (juce::Image imageToShow)
    : image (std::move (imageToShow))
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
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) getWidth() / (float) image.getWidth(),
                                                                 (float) getHeight() / (float) image.getHeight()));
}
} // namespace QEL
