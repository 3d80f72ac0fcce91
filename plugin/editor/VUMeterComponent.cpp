#include "VUMeterComponent.h"
#include "SharpPictures.h"

void VUMeterComponent::setImage (juce::Image newImage)
{
    image = std::move (newImage);
    repaint();
}

void VUMeterComponent::paint (juce::Graphics& g)
{
    if (! image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return;

    g.setOpacity (1.0f);
    QEL::SharpPictures::draw (g, image, getLocalBounds().toFloat());
}
