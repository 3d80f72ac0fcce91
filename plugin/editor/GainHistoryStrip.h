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

    It follows the unit's stream: a reading after a rest is drawn at once;
    while readings keep coming, or a change is still in view (the line
    moves on), it repaints at most once per repaint interval: the editor's
    frame-rate limit (LIMIT_FPS, as the needle), never more often than the
    unit sends (50 a second), so every reading is drawn as it comes when the
    limit is 50 or more. Once the whole strip is one value (a steady unit, or
    none) nothing repaints. A repaint for a reading leaves out the caption
    and the scale, which do not move.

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

    /** The shortest time between two repaints (the frame-rate limit); the
        unit's own interval between readings is the shortest of all. */
    void setRepaintInterval (int milliseconds);
    int getRepaintInterval() const noexcept { return repaintIntervalMs; }
    /** The unit sends a reading every 20 ms; a change is drawn as a slope
        over that time, a value held longer as a level. */
    static constexpr int streamIntervalMs = 20;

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
    void drawNow();
    bool isSteadyNow() const;

    float fontHeight() const;
    float textHeight() const;
    static juce::String captionText();
    static float decibelsFor (float reading);
    void paintBackdrop (juce::Graphics& g, bool withScale) const;

    GainHistory& history;
    bool unitPresent = false;
    int repaintIntervalMs = 100;
    bool readingPending = false, drawnSteady = true;
    bool paintedMessage = true; // the last paint wrote a message in place of the line and scale

    // Kept between paints so a paint allocates nothing once they have grown.
    std::vector<juce::Point<float>> points;
    juce::RectangleList<float> spans;


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainHistoryStrip)
};
} // namespace QEL
