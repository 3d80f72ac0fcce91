#pragma once

#include <juce_core/juce_core.h>

namespace QEL
{
//==============================================================================
/** A knob's value as the unit's front panel reads it: the raw 0-255 the unit
    speaks, printed around the knob as 0-10. Hosts, the recall sheet and
    typed values use this scale; parameters, chunks, presets and the unit's
    commands keep the raw value. Any thread (pure functions). */
namespace PanelScale
{
    constexpr float rawMax = 255.0f;
    constexpr float panelMax = 10.0f;

    /** "6.0" for raw 153: one decimal, as the recall sheet prints it. */
    inline juce::String text (float raw)
    {
        return juce::String (juce::jlimit (0.0f, rawMax, raw) * panelMax / rawMax, 1);
    }

    /** Raw 153 for "6" or "6.0"; limited to the knob's travel. */
    inline float rawFromText (const juce::String& text)
    {
        return juce::jlimit (0.0f, rawMax, text.trim().getFloatValue() * rawMax / panelMax);
    }
} // namespace PanelScale
} // namespace QEL
