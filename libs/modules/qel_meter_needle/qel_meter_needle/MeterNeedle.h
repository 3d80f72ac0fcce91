#pragma once

#include <atomic>

namespace QEL
{
//==============================================================================
/** A thin needle with a shadow, pivoting below the component's bottom edge.

    A device's meter decides how a reading maps to an angle (0 rad points up,
    positive turns clockwise). The needle redraws itself every 110 ms from the
    latest reading; there is no ballistics.

    Threads: setValue may be called from any thread (the unit's readings
    arrive on the network's hand-over); everything else runs on the message
    thread. Owned by the device editor.
*/
class MeterNeedle : public juce::Component,
                    private juce::Timer
{
public:
    static constexpr int repaintIntervalMs = 110;

    MeterNeedle();
    ~MeterNeedle() override;

    //==============================================================================
    /** Any thread: the next timer tick shows it. */
    void setValue (float newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }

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
    void timerCallback() override;

    // Written by whichever thread reports the reading, read by paint.
    std::atomic<float> value { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterNeedle)
};
} // namespace QEL
