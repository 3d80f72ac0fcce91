#pragma once

#include "PanelScale.h"
#include "QELDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QEL
{
//==============================================================================
/** A recall sheet: the session's positions for setting the unit by hand
    where the plug-in is not at hand, and for the session's notes. A picture
    of the front panel as drawn (knobs and switches at the session's
    positions) and a text table with each control's name, its value on the
    panel's scale (0-10, as printed around the knobs; switches On/Off) and
    the raw value. Both carry the unit's serial, the date and the preset's
    name, if any.

    Threads: message thread. A value type; borrows the device and the panel
    it reads.
*/
struct RecallSheet
{
    /** Panel scale of a knob's raw value (0-255 to 0-10, one decimal). */
    static juce::String panelValue (float raw) { return PanelScale::text (raw); }

    /** The heading both files carry: serial, date, preset. */
    static juce::String heading (QELDevice& device, const juce::Time& when);

    /** The text table. */
    static juce::String text (QELDevice& device, const juce::Time& when);

    /** The panel as drawn, with the heading below it. */
    static juce::Image picture (juce::Component& panel, juce::Rectangle<int> area, QELDevice& device, const juce::Time& when);

    /** Writes `base` with ".png" and ".txt"; fails with the reason. */
    static juce::Result write (const juce::File& base, juce::Component& panel, juce::Rectangle<int> area, QELDevice& device,
                               const juce::Time& when = juce::Time::getCurrentTime());
};
} // namespace QEL
