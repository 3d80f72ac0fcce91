/*
 * Builds the panel picture component either from two SharpPictures sources or from a plain image,
 * and paints the design picture stretched over its whole bounds.
 */
#include "BackgroundImage.h"

namespace QEL
{
BackgroundImage::BackgroundImage (SharpPictures::Source designPicture, SharpPictures::Source densePicture)
    : design (std::move (designPicture)),
      dense (std::move (densePicture))
{
}

BackgroundImage::BackgroundImage (juce::Image imageToShow)
    : BackgroundImage ({ imageToShow.getBounds(), [imageToShow] { return imageToShow; } }, {})
{
}

BackgroundImage::BackgroundImage (juce::Image* imageToShow)
    : BackgroundImage (imageToShow != nullptr ? *imageToShow : juce::Image())
{
}

void BackgroundImage::paint (juce::Graphics& g)
{
    // With no design picture nothing is drawn, not even the dense one.
    if (design.isEmpty())
        return;

    g.setOpacity (1.0f);
    SharpPictures::draw (g, design, getLocalBounds().toFloat(), dense);
}
} // namespace QEL
