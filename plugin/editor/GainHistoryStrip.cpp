#include "GainHistoryStrip.h"

#include <qel_debug/qel_debug.h>

namespace QEL
{
namespace
{
// In the strip's own pixels (the editor's design size): the caption at the
// left, the scale beside the plot, the peak's value at the right.
constexpr float captionWidth = 250.0f, scaleWidth = 80.0f, peakWidth = 190.0f, margin = 14.0f;
constexpr float fullScaleDecibels = 20.0f, fullScaleReading = 255.0f;

// The unit streams 50 readings a second: a change is drawn as a slope over
// one such interval, a value held longer as a level.
constexpr double streamIntervalMs = 20.0;

const juce::Colour background (0xff121212), rule (0xff2e2e2e), grid (0xff2a2a2a), quietText (0xff9a9a9a);
} // namespace

GainHistoryStrip::GainHistoryStrip (GainHistory& historyToShow)
    : history (historyToShow)
{
    QEL_ASSERT_MESSAGE_THREAD;
    setName ("GainHistoryStrip");
    setTitle ("Gain reduction, last 10 seconds");
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    history.addListener (this);
}

GainHistoryStrip::~GainHistoryStrip()
{
    QEL_ASSERT_MESSAGE_THREAD;
    stopTimer();
    history.removeListener (this);
}

//==============================================================================
void GainHistoryStrip::setUnitPresent (bool present)
{
    if (present == unitPresent)
        return;
    unitPresent = present;
    repaint();
    followHistory();
}

void GainHistoryStrip::setScrollInterval (int milliseconds)
{
    scrollIntervalMs = juce::jmax (1, milliseconds);
    if (isTimerRunning())
        startTimer (scrollIntervalMs);
}

void GainHistoryStrip::gainHistoryChanged()
{
    // A new reading: drawn now, at the rate the unit sends changes.
    if (unitPresent)
        repaint();
    followHistory();
}

void GainHistoryStrip::followHistory()
{
    // Moving on between readings is only needed while a change is in view.
    const bool moving = unitPresent && isShowing() && ! history.isEmpty()
                        && ! history.isSteadySince (history.now() - GainHistory::spanMs);
    if (! moving)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (scrollIntervalMs);
}

void GainHistoryStrip::timerCallback()
{
    repaint();
    // The repaint just asked for draws the strip flat once the last change
    // has left the view; from then on it stands still.
    followHistory();
}

void GainHistoryStrip::visibilityChanged()
{
    followHistory();
}

//==============================================================================
juce::Rectangle<float> GainHistoryStrip::getPlotArea() const
{
    auto area = getLocalBounds().toFloat();
    area.removeFromLeft (captionWidth + scaleWidth);
    area.removeFromRight (peakWidth);
    return area.reduced (0.0f, margin);
}

juce::String GainHistoryStrip::getMessage() const
{
    if (! unitPresent)
        return noUnitText();
    if (history.isEmpty())
        return waitingText();
    return {};
}

float GainHistoryStrip::decibelsFor (float reading)
{
    return juce::jlimit (0.0f, fullScaleReading, reading) * fullScaleDecibels / fullScaleReading;
}

float GainHistoryStrip::fontHeight() const
{
    // About 12 pixels on the screen at any scale of the editor, within the strip.
    const auto scale = juce::jmax (0.05f, Component::getApproximateScaleFactorForComponent (this));
    return juce::jlimit (18.0f, (float) getHeight() * 0.3f, 12.0f / scale);
}

void GainHistoryStrip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.fillAll (background);
    g.setColour (rule);
    g.fillRect (bounds.withHeight (2.0f));

    // As large as reads well, as long as the caption fits its column.
    auto caption = bounds.withWidth (captionWidth).reduced (margin + 6.0f, margin);
    auto textHeight = fontHeight();
    const auto captionText = juce::String ("Gain reduction");
    if (const auto wide = juce::Font (textHeight).getStringWidthFloat (captionText); wide > caption.getWidth())
        textHeight *= caption.getWidth() / wide;
    g.setFont (juce::Font (textHeight));
    const auto plot = getPlotArea();

    g.setColour (quietText);
    g.drawText (captionText, caption.removeFromTop (textHeight * 1.2f), juce::Justification::centredLeft, false);
    g.drawText ("last 10 s", caption.removeFromTop (textHeight * 1.2f), juce::Justification::centredLeft, false);

    if (const auto message = getMessage(); message.isNotEmpty())
    {
        g.drawText (message, plot, juce::Justification::centred, true);
        return;
    }

    const auto yFor = [&] (float reading) { return plot.getY() + decibelsFor (reading) / fullScaleDecibels * plot.getHeight(); };

    // The scale: a line every 5 dB, a figure every 10.
    for (int decibels = 0; decibels <= (int) fullScaleDecibels; decibels += 5)
    {
        const auto y = plot.getY() + plot.getHeight() * (float) decibels / fullScaleDecibels;
        g.setColour (grid);
        g.fillRect (plot.getX(), y - 1.0f, plot.getWidth(), 2.0f);
        if (decibels % 10 == 0)
        {
            g.setColour (quietText);
            const auto label = juce::String (decibels) + (decibels == (int) fullScaleDecibels ? " dB" : "");
            g.drawText (label, juce::Rectangle<float> (plot.getX() - scaleWidth, y - textHeight * 0.5f, scaleWidth - 10.0f, textHeight),
                        juce::Justification::centredRight, false);
        }
    }

    const auto now = history.now();
    const auto from = now - GainHistory::spanMs;
    const auto xFor = [&] (double timeMs)
    { return juce::jmax (plot.getX(), plot.getRight() - (float) ((now - timeMs) / GainHistory::spanMs) * plot.getWidth()); };

    // Each reading holds until the next comes, which is drawn as a slope over
    // one stream interval; the oldest in view holds from the left edge.
    juce::Path line;
    float lastX = plot.getX(), lastY = 0.0f;
    bool started = false;
    history.forEachFrom (from,
                         [&] (const GainHistory::Reading& reading)
                         {
                             const auto y = yFor (reading.value);
                             if (! started)
                             {
                                 line.startNewSubPath (plot.getX(), y);
                                 started = true;
                             }
                             else
                             {
                                 const auto x = xFor (reading.timeMs);
                                 const auto heldUntil = juce::jlimit (lastX, x, xFor (reading.timeMs - streamIntervalMs));
                                 line.lineTo (heldUntil, lastY);
                                 line.lineTo (x, y);
                                 lastX = x;
                             }
                             lastY = y;
                         });
    line.lineTo (plot.getRight(), lastY);

    // At least two pixels on the screen at any scale.
    const auto scale = juce::jmax (0.05f, Component::getApproximateScaleFactorForComponent (this));
    const auto thickness = juce::jmax (3.0f, 2.0f / scale);

    // The peak held while it is in view: a dashed level and its value.
    const auto peak = history.peakFrom (from);
    const auto peakY = yFor (peak);
    g.setColour (peakColour());
    const float dashes[] = { 16.0f, 10.0f };
    g.drawDashedLine ({ plot.getX(), peakY, plot.getRight(), peakY }, dashes, 2, thickness * 0.75f);
    auto readout = juce::Rectangle<float> (plot.getRight() + 16.0f, plot.getY(), peakWidth - 24.0f, plot.getHeight());
    g.drawText ("Peak", readout.removeFromTop (textHeight * 1.2f), juce::Justification::centredLeft, false);
    g.drawText (juce::String (decibelsFor (peak), 1) + " dB", readout.removeFromTop (textHeight * 1.2f), juce::Justification::centredLeft, false);

    g.setColour (lineColour());
    g.strokePath (line, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace QEL
