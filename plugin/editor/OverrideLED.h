#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QEL
{
//==============================================================================
/** The small red lamp that says the unit's own knob has taken over.

    Threads: message thread. Owned by its knob widget.
*/
class OverrideLED : public juce::Component
{
public:
    enum ColourIds
    {
        ledColourId = 0x2000000
    };

    OverrideLED() = default;
    ~OverrideLED() override = default;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverrideLED)
};
} // namespace QEL
