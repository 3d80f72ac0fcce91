#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The meter's bezel, drawn stretched over the photograph's meter face; the
    face shows through the bezel's transparent window.

    Threads: message thread. Owned by the device editor.
*/
class VUMeterComponent : public juce::Component
{
public:
    VUMeterComponent() = default;
    ~VUMeterComponent() override = default;

    void setImage (juce::Image newImage);
    void paint (juce::Graphics& g) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeterComponent)
};
