#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/** One rotary control of the unit, described once as data.

    Built by the device controller at construction and never changed after;
    read from any thread.
*/
struct KnobParameters
{
    juce::ParameterID parameterID;
    juce::String name;
    float minValue = 0.0f;
    float maxValue = 255.0f;
    float defaultValue = 0.0f;
    juce::Rectangle<int> bounds; // in front-panel design pixels
};
