#pragma once

#include "ImageManager.h"

namespace QEL
{
//==============================================================================
/** The Vardo's pictures: the front panel and the single meter bezel on top
    of the shared knob and switch pictures.

    Threads: message thread. Owned by the device controller (one for the
    instance) and by each device editor (one for its meter).
*/
class VardoImageManager : public ImageManager
{
public:
    VardoImageManager();
    ~VardoImageManager() override;

    juce::Image* getBackgroundImage() const override { return backgroundImage.get(); }

    /** The unit has one meter picture: every index gets it. */
    juce::Image* getMeterImage (int index) const override;

    /** The unit has no pre-meter pictures. */
    juce::Image* getPreMeterImage (int) const override { return nullptr; }

    int getNumMeterImages() const override { return meterImages.size(); }

protected:
    std::unique_ptr<juce::Image> backgroundImage;
    juce::OwnedArray<juce::Image> meterImages;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VardoImageManager)
};
} // namespace QEL
