namespace QEL
{
static_assert (std::atomic<float>::is_always_lock_free, "the needle's reading must be handed over without a lock");

MeterNeedle::MeterNeedle()
{
    setInterceptsMouseClicks (false, false);
    startTimer (repaintIntervalMs);
}

MeterNeedle::~MeterNeedle()
{
    stopTimer();
}

MeterNeedle::Geometry MeterNeedle::getGeometry (float width, float height, float angle) const noexcept
{
    // The pivot sits below the bottom edge, so only the upper part shows.
    Geometry result;
    result.pivot = { width * 0.5f, std::fma (height, 0.3f, height) };
    result.length = height * 1.13f;
    result.tip = { std::fma (result.length, std::sin (angle), result.pivot.x),
                   std::fma (-result.length, std::cos (angle), result.pivot.y) };
    return result;
}

void MeterNeedle::paint (juce::Graphics& g)
{
    const auto geometry = getGeometry ((float) getWidth(), (float) getHeight(), valueToAngle (getValue()));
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

void MeterNeedle::timerCallback()
{
    repaint();
}
} // namespace QEL
