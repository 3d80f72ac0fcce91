#pragma once

#include "ImageManager.h"

namespace QEL
{
//==============================================================================
/** The Vardo's pictures: the front panel and the single meter bezel on top
    of the shared knob, switch and menu pictures. Created empty; each
    picture is decoded when an editor first asks for it.

    Threads: message thread. Owned by the device controller; its editors
    borrow it.
*/
class VardoImageManager : public ImageManager
{
public:
    VardoImageManager() = default;
    ~VardoImageManager() override = default;

    juce::Image getBackgroundImage() const override;
    juce::Image getDenseBackgroundImage() const override;
    juce::Rectangle<int> getBackgroundSize() const override;
    juce::Rectangle<int> getDenseBackgroundSize() const override;
    juce::Rectangle<int> getMeterSize() const override;

    /** The unit has one meter picture: every index gets it. */
    juce::Image getMeterImage (int index) const override;

    /** The unit has no pre-meter pictures. */
    juce::Image getPreMeterImage (int) const override { return {}; }

    int getNumMeterImages() const override { return 1; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VardoImageManager)
};
} // namespace QEL
