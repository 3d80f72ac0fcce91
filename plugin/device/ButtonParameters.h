#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/** One switch of the unit, described once as data.

    Built by the device controller at construction and never changed after;
    read from any thread.
*/
struct ButtonParameters
{
    juce::ParameterID parameterID;
    juce::String name;
    bool defaultValue = false;
    juce::Rectangle<int> bounds; // in front-panel design pixels
};
