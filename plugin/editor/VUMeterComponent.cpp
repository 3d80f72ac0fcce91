/*
 * Holds the bezel picture by its size and has SharpPictures draw it stretched over the whole
 * component.
 */
#include "VUMeterComponent.h"

void VUMeterComponent::setPicture (QEL::SharpPictures::Source newPicture)
{
    picture = std::move (newPicture);
    repaint();
}

void VUMeterComponent::paint (juce::Graphics& g)
{
    if (picture.isEmpty())
        return;

    g.setOpacity (1.0f);
    QEL::SharpPictures::draw (g, picture, getLocalBounds().toFloat(), {});
}
