/*
 * Answers the image manager's queries for the Vardo from the shared picture set: the front-panel
 * entry serves the background image and size in normal and dense forms, and the meter-bezel entry
 * serves the meter image and size.
 */
#include "VardoImageManager.h"

namespace QEL
{
juce::Image VardoImageManager::getBackgroundImage() const
{
    return pictures->get (EditorPictures::Picture::frontPanel);
}

juce::Image VardoImageManager::getDenseBackgroundImage() const
{
    return pictures->getDense (EditorPictures::Picture::frontPanel);
}

juce::Rectangle<int> VardoImageManager::getBackgroundSize() const
{
    return pictures->getSize (EditorPictures::Picture::frontPanel);
}

juce::Rectangle<int> VardoImageManager::getDenseBackgroundSize() const
{
    return pictures->getDenseSize (EditorPictures::Picture::frontPanel);
}

juce::Rectangle<int> VardoImageManager::getMeterSize() const
{
    return pictures->getSize (EditorPictures::Picture::meterBezel);
}

// The index is ignored, so every meter index gets the one bezel picture, in line with
// getNumMeterImages returning 1.
juce::Image VardoImageManager::getMeterImage (int) const
{
    return pictures->get (EditorPictures::Picture::meterBezel);
}
} // namespace QEL
