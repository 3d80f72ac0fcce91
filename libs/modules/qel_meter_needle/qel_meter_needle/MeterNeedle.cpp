/*
 * Draws a meter needle whose reading may arrive on any thread, and repaints it only while it
 * moves. setValue stores the reading atomically and, on a change, posts an async update;
 * handleAsyncUpdate on the message thread repaints and starts the timer, and each tick repaints
 * again until a look finds the needle already at the reading's angle, then stops. paint and
 * repaintIfMoved both record the angle in shownAngle, which is the state the timer and the async
 * path compare against.
 */
namespace QEL
{
static_assert (std::atomic<float>::is_always_lock_free, "the needle's reading must be handed over without a lock");

MeterNeedle::MeterNeedle()
{
    // Neither the needle nor any child takes clicks, so mouse events reach whatever lies beneath
    // it.
    setInterceptsMouseClicks (false, false);
}

MeterNeedle::~MeterNeedle()
{
    cancelPendingUpdate();
    stopTimer();
}

void MeterNeedle::setValue (float newValue)
{
    // exchange returns the previous reading, so a reading equal to the last one (0.5 then 0.5)
    // posts nothing.
    if (! juce::approximatelyEqual (value.exchange (newValue, std::memory_order_relaxed), newValue))
        triggerAsyncUpdate();
}

void MeterNeedle::setRepaintInterval (int milliseconds)
{
    // Zero or negative intervals become 1 ms; the timer is restarted only when already running, so
    // a sleeping needle stays asleep.
    repaintIntervalMs = juce::jmax (1, milliseconds);
    if (isTimerRunning())
        startTimer (repaintIntervalMs);
}

MeterNeedle::Geometry MeterNeedle::getGeometry (float width, float height, float angle) const noexcept
{
    // The pivot sits below the bottom edge, so only the upper part shows.
    Geometry result;
    // The pivot is at 1.3 × height; for 100 × 50 it is (50, 65), length 56.5, and angle 0 puts the
    // tip at (50, 8.5).
    result.pivot = { width * 0.5f, std::fma (height, 0.3f, height) };
    result.length = height * 1.13f;
    result.tip = { std::fma (result.length, std::sin (angle), result.pivot.x),
                   std::fma (-result.length, std::cos (angle), result.pivot.y) };
    return result;
}

void MeterNeedle::paint (juce::Graphics& g)
{
    const auto angle = valueToAngle (getValue());
    // Recorded so the next repaintIfMoved sees this angle as drawn.
    shownAngle = angle;

    const auto geometry = getGeometry ((float) getWidth(), (float) getHeight(), angle);
    const juce::PathStrokeType stroke (needleThickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType shadowStroke (needleThickness * 0.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path needle;
    needle.startNewSubPath (geometry.pivot);
    needle.lineTo (geometry.tip);

    g.setColour (needleColour);
    g.setOpacity (0.9f);
    g.strokePath (needle, stroke);

    juce::Path shadow;
    shadow.startNewSubPath (geometry.pivot.translated (1.0f, 1.0f));
    shadow.lineTo (geometry.tip.translated (1.0f, 1.0f));

    g.setColour (juce::Colour (0x4c000000));
    g.strokePath (shadow, shadowStroke);
}

bool MeterNeedle::repaintIfMoved()
{
    const auto angle = valueToAngle (getValue());
    // Before the first paint there is no angle, so the first look always repaints.
    if (shownAngle.has_value() && juce::approximatelyEqual (*shownAngle, angle))
        return false;

    shownAngle = angle;
    repaint();
    return true;
}

void MeterNeedle::handleAsyncUpdate()
{
    // While the timer runs, its next look shows the reading: the rate stays
    // bounded. Otherwise the last repaint was at least an interval ago.
    if (! isTimerRunning() && repaintIfMoved())
        startTimer (repaintIntervalMs);
}

void MeterNeedle::timerCallback()
{
    // The first tick that finds no movement puts the needle back to sleep until the next differing
    // reading.
    if (! repaintIfMoved())
        stopTimer();
}
} // namespace QEL
