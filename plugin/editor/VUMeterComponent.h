#pragma once

#include "SharpPictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The meter's bezel, drawn stretched over the photograph's meter face; the
    face shows through the bezel's transparent window.

    It takes its picture by its size and decodes it when first painted, so an
    editor's constructor does not wait for it; SharpPictures keeps it reduced
    to the size drawn, so the needle's repaints over it copy pixels.

    Threads: message thread. Owned by the device editor.
*/
class VUMeterComponent : public juce::Component
{
public:
    VUMeterComponent() = default;
    ~VUMeterComponent() override = default;

    void setPicture (QEL::SharpPictures::Source newPicture);
    void paint (juce::Graphics& g) override;

private:
    QEL::SharpPictures::Source picture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeterComponent)
};
