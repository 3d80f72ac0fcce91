#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <ostream>

namespace vardo::test
{
/** One built plug-in format, the way the host tests load it. */
struct Format
{
    const char* label;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    juce::String path;
    bool isVst2;
};

inline void PrintTo (const Format& format, std::ostream* os)
{
    *os << format.label;
}

// A Linux VST3 is a bundle folder: <name>.vst3/Contents/<arch>-linux/<name>.so
inline const Format hostedFormats[] = {
    { "VST2", [] { return std::make_unique<juce::VSTPluginFormat>(); }, VARDO_VST2_PATH, true },
    { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
      juce::File (VARDO_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory().getFullPathName(),
      false },
};
} // namespace vardo::test
