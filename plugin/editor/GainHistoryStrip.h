#pragma once

#include "GainHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QEL
{
//==============================================================================
/** The strip under the front panel: the unit's gain reduction over the last
    ten seconds as a line scrolling from right (now) to left, 0 dB at the
    top and the unit's full 20 dB at the bottom, with a mark at the largest
    reduction in view (the peak held while it is in view).

    It repaints when a new reading arrives, so it is drawn at the rate the
    unit's stream brings changes. Between readings the line moves on at the
    frame-rate limit only while a change is still in view: once the whole
    strip is one value (a steady unit, or none), nothing repaints.

    Without a unit it draws no line and says why.

    Threads: message thread; the history tells it of new readings there.
    Owned by the device editor; borrows the instance's history, which
    outlives it.
*/
class GainHistoryStrip : public juce::Component,
                         private GainHistory::Listener,
                         private juce::Timer
{
public:
    /** The strip's height at the editor's design size (its width is the panel's). */
    static constexpr int designHeight = 120;

    explicit GainHistoryStrip (GainHistory& history);
    ~GainHistoryStrip() override;

    static juce::String noUnitText() { return "No unit: gain reduction shows when the unit streams"; }
    static juce::String waitingText() { return juce::String (juce::CharPointer_UTF8 ("Waiting for the unit\xe2\x80\x99s gain reduction\xe2\x80\xa6")); }

    /** The line rests, and the strip says why, while no unit is there. */
    void setUnitPresent (bool present);
    bool isUnitPresent() const noexcept { return unitPresent; }

    /** How often the line moves on between readings while a change is in view. */
    void setScrollInterval (int milliseconds);

    /** Where the line is drawn: its left edge is ten seconds ago, its right
        edge now; its top 0 dB and its bottom 20 dB of reduction. */
    juce::Rectangle<float> getPlotArea() const;

    /** The colours a test reads back from the picture. */
    static juce::Colour lineColour() { return juce::Colour (0xffffb000); }
    static juce::Colour peakColour() { return juce::Colour (0xffff4f7b); }

    /** What is written in place of a line, or nothing while one is drawn. */
    juce::String getMessage() const;

    void paint (juce::Graphics& g) override;
    void visibilityChanged() override;

private:
    void gainHistoryChanged() override;
    void timerCallback() override;
    void followHistory();

    float fontHeight() const;
    static float decibelsFor (float reading);

    GainHistory& history;
    bool unitPresent = false;
    int scrollIntervalMs = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainHistoryStrip)
};
} // namespace QEL
