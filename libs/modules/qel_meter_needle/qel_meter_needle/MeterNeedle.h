#pragma once

#include <atomic>
#include <optional>

namespace QEL
{
//==============================================================================
/** A thin needle with a shadow, pivoting below the component's bottom edge.

    A device's meter decides how a reading maps to an angle (0 rad points up,
    positive turns clockwise). The needle shows the latest reading (there is
    no ballistics) and repaints only while it moves: a new reading wakes it,
    it then looks again once per repaint interval (the highest frame rate)
    and goes back to sleep at the first look that finds it where it is drawn.

    Threads: setValue may be called from any thread (the unit's readings
    arrive on the network's hand-over); everything else runs on the message
    thread. Owned by the device editor.
*/
class MeterNeedle : public juce::Component,
                    private juce::Timer,
                    private juce::AsyncUpdater
{
public:
    static constexpr int defaultRepaintIntervalMs = 100;

    MeterNeedle();
    ~MeterNeedle() override;

    //==============================================================================
    /** Any thread: a reading that differs from the last one wakes the
        needle on the message thread. */
    void setValue (float newValue);
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }

    /** The shortest time between two repaints while the needle moves. */
    void setRepaintInterval (int milliseconds);
    int getRepaintInterval() const noexcept { return repaintIntervalMs; }

    /** Maps a reading to the needle's angle in radians. */
    virtual float valueToAngle (float reading) const = 0;

    struct Geometry
    {
        juce::Point<float> pivot, tip;
        float length = 0.0f;
    };

    /** Where the needle is drawn in a component of the given size. */
    Geometry getGeometry (float width, float height, float angle) const noexcept;

    void paint (juce::Graphics& g) override;

    juce::Colour needleColour { juce::Colours::white };
    float needleThickness = 1.5f;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    /** Asks for a repaint if the needle is not drawn where the reading puts
        it; false if it already is. */
    bool repaintIfMoved();

    // Written by whichever thread reports the reading, read by paint.
    std::atomic<float> value { 0.0f };

    // Message thread: the angle drawn or asked to be drawn; none before the first paint.
    std::optional<float> shownAngle;
    int repaintIntervalMs = defaultRepaintIntervalMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterNeedle)
};
} // namespace QEL
