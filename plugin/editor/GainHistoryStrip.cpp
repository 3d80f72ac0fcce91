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

void GainHistoryStrip::setRepaintInterval (int milliseconds)
{
    repaintIntervalMs = juce::jmax (streamIntervalMs, milliseconds);
    if (isTimerRunning())
        startTimer (repaintIntervalMs);
}

bool GainHistoryStrip::isSteadyNow() const
{
    return history.isSteadySince (history.now() - GainHistory::spanMs);
}

void GainHistoryStrip::drawNow()
{
    readingPending = false;
    drawnSteady = isSteadyNow();
    // The caption and the scale never move: only the plot and the peak's
    // figure, unless the scale comes or goes with a message.
    if (paintedMessage != getMessage().isNotEmpty())
        repaint();
    else
        repaint (getLocalBounds().withTrimmedLeft (juce::roundToInt (getPlotArea().getX()) - 8));
}

void GainHistoryStrip::gainHistoryChanged()
{
    QEL_ASSERT_MESSAGE_THREAD;
    if (! unitPresent || ! isShowing())
    {
        repaint(); // shown as it is when it shows again
        return;
    }
    // After a rest at once; while readings keep coming, once per interval.
    readingPending = true;
    if (! isTimerRunning())
    {
        drawNow();
        startTimer (repaintIntervalMs);
    }
}

void GainHistoryStrip::followHistory()
{
    // The line still moves on while a change is in view, or a reading waits.
    const bool moving = unitPresent && isShowing() && ! history.isEmpty() && (readingPending || ! drawnSteady || ! isSteadyNow());
    if (! moving)
        stopTimer();
    else if (! isTimerRunning())
        startTimer (repaintIntervalMs);
}

void GainHistoryStrip::timerCallback()
{
    // The last picture drawn while a change was in view is followed by one
    // drawn flat; then nothing until the next reading.
    if (readingPending || ! drawnSteady || ! isSteadyNow())
        drawNow();
    else
        stopTimer();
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

juce::String GainHistoryStrip::captionText()
{
    return "Gain reduction";
}

float GainHistoryStrip::textHeight() const
{
    // As large as reads well, as long as the caption fits its column.
    const auto width = captionWidth - 2.0f * (margin + 6.0f);
    auto height = fontHeight();
    if (const auto wide = juce::Font (height).getStringWidthFloat (captionText()); wide > width)
        height *= width / wide;
    return height;
}

void GainHistoryStrip::paintBackdrop (juce::Graphics& g, bool withScale) const
{
    // (Cheap where the repaint leaves it out: the framework skips text
    // outside the area asked for.)
    const auto bounds = getLocalBounds().toFloat();
    g.fillAll (background);
    g.setColour (rule);
    g.fillRect (bounds.withHeight (2.0f));

    const auto text = textHeight();
    g.setFont (juce::Font (text));
    auto caption = bounds.withWidth (captionWidth).reduced (margin + 6.0f, margin);
    g.setColour (quietText);
    g.drawText (captionText(), caption.removeFromTop (text * 1.2f), juce::Justification::centredLeft, false);
    g.drawText ("last 10 s", caption.removeFromTop (text * 1.2f), juce::Justification::centredLeft, false);
    if (! withScale)
        return;

    // A line every 5 dB, a figure every 10.
    const auto plot = getPlotArea();
    for (int decibels = 0; decibels <= (int) fullScaleDecibels; decibels += 5)
    {
        const auto y = plot.getY() + plot.getHeight() * (float) decibels / fullScaleDecibels;
        g.setColour (grid);
        g.fillRect (plot.getX(), y - 1.0f, plot.getWidth(), 2.0f);
        if (decibels % 10 == 0)
        {
            g.setColour (quietText);
            const auto label = juce::String (decibels) + (decibels == (int) fullScaleDecibels ? " dB" : "");
            g.drawText (label, juce::Rectangle<float> (plot.getX() - scaleWidth, y - text * 0.5f, scaleWidth - 10.0f, text),
                        juce::Justification::centredRight, false);
        }
    }
}

void GainHistoryStrip::paint (juce::Graphics& g)
{
    const auto message = getMessage();
    paintedMessage = message.isNotEmpty();
    const auto pixelScale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    paintBackdrop (g, message.isEmpty());

    const auto text = textHeight();
    g.setFont (juce::Font (text));
    const auto plot = getPlotArea();
    if (message.isNotEmpty())
    {
        g.setColour (quietText);
        g.drawText (message, plot, juce::Justification::centred, true);
        return;
    }

    const auto now = history.now();
    const auto from = now - GainHistory::spanMs;
    const auto yFor = [&] (float reading) { return plot.getY() + decibelsFor (reading) / fullScaleDecibels * plot.getHeight(); };
    const auto xFor = [&] (double timeMs)
    { return juce::jmax (plot.getX(), plot.getRight() - (float) ((now - timeMs) / GainHistory::spanMs) * plot.getWidth()); };

    const auto pixel = 1.0f / pixelScale; // one pixel of the screen, in the strip's own units

    // Each reading holds until the next comes, which is drawn as a slope over
    // one stream interval; the oldest in view holds from the left edge.
    points.clear();
    float lastY = 0.0f;
    history.forEachFrom (from,
                         [&] (const GainHistory::Reading& reading)
                         {
                             const auto y = yFor (reading.value);
                             if (points.empty())
                             {
                                 points.push_back ({ plot.getX(), y });
                             }
                             else
                             {
                                 const auto x = xFor (reading.timeMs);
                                 points.push_back ({ juce::jlimit (points.back().x, x, xFor (reading.timeMs - streamIntervalMs)), lastY });
                                 points.push_back ({ x, y });
                             }
                             lastY = y;
                         });
    points.push_back ({ plot.getRight(), lastY });

    // At least two pixels on the screen at any scale.
    const auto thickness = juce::jmax (3.0f, 2.0f * pixel);

    // The peak held while it is in view: a dashed level and its value.
    const auto peak = history.peakFrom (from);
    const auto peakY = yFor (peak);
    g.setColour (peakColour());
    // Level dashes as plain rectangles: no outline to build per dash.
    juce::RectangleList<float> dashes;
    for (auto x = plot.getX(); x < plot.getRight(); x += 26.0f)
        dashes.addWithoutMerging (juce::Rectangle<float> (x, peakY - thickness * 0.375f, juce::jmin (16.0f, plot.getRight() - x), thickness * 0.75f));
    for (const auto& dash : dashes)
        g.fillRect (dash);
    auto readout = juce::Rectangle<float> (plot.getRight() + 16.0f, plot.getY(), peakWidth - 24.0f, plot.getHeight());
    g.drawText ("Peak", readout.removeFromTop (text * 1.2f), juce::Justification::centredLeft, false);
    g.drawText (juce::String (decibelsFor (peak), 1) + " dB", readout.removeFromTop (text * 1.2f), juce::Justification::centredLeft, false);

    // The line as one span per pixel column of the screen, from the highest
    // to the lowest point it passes there: the pixels a stroke would cover,
    // without building and sorting a stroke's outline for every reading.
    spans.clear();
    const auto yAt = [this] (size_t segment, float x)
    {
        const auto& a = points[segment];
        const auto& b = points[segment + 1];
        return b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : b.y;
    };
    size_t segment = 0;
    for (auto left = plot.getX(); left < plot.getRight(); left += pixel)
    {
        const auto right = juce::jmin (left + pixel, plot.getRight());
        while (segment + 2 < points.size() && points[segment + 1].x <= left)
            ++segment;
        auto top = yAt (segment, left), bottom = top;
        auto k = segment;
        while (k + 2 < points.size() && points[k + 1].x < right)
        {
            ++k;
            top = juce::jmin (top, points[k].y);
            bottom = juce::jmax (bottom, points[k].y);
        }
        const auto atRight = yAt (k, right);
        top = juce::jmin (top, atRight);
        bottom = juce::jmax (bottom, atRight);
        spans.addWithoutMerging (juce::Rectangle<float> (left, top - thickness * 0.5f, right - left, bottom - top + thickness));
    }
    // One rectangle at a time: the renderer fills each straight into the
    // pixels, where a list would become one shape to build and sort.
    g.setColour (lineColour());
    for (const auto& span : spans)
        g.fillRect (span);
}
} // namespace QEL
