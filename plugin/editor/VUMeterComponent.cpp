#include "VUMeterComponent.h"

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
    g.drawImageTransformed (image, juce::AffineTransform::scale ((float) getWidth() / (float) image.getWidth(),
                                                                 (float) getHeight() / (float) image.getHeight()));
}
