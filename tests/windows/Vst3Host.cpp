#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>

// A small VST3 host from the framework's hosting, for the Windows build
// under Wine: it loads the VST3, lets it take the unit over, turns one knob,
// saves the state, turns the knob again and restores the state. What the
// unit received is checked from outside (tests/windows/wine-checks.sh);
// this prints each step and fails on what it can see itself.
//   vardo_vst3_host PLUGIN KNOB VALUE_SAVED VALUE_AFTER
// PLUGIN is the DLL inside the bundle (X.vst3/Contents/x86_64-win/X.vst3),
// KNOB a parameter index, the values in the knob's own range (0..255).
namespace
{
// Hosts call process all the time; the plug-in's parameters and its link to
// the unit must not depend on it, but a host that never calls it is not real.
class AudioCallbacks : public juce::Thread
{
public:
    explicit AudioCallbacks (juce::AudioPluginInstance& p) : juce::Thread ("Audio"), plugin (p) { startThread(); }
    ~AudioCallbacks() override { stopThread (2000); }

    void run() override
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        while (! threadShouldExit())
        {
            buffer.clear();
            plugin.processBlock (buffer, midi);
            wait (10);
        }
    }

private:
    juce::AudioPluginInstance& plugin;
};

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void turn (juce::AudioProcessorParameter& knob, int value)
{
    knob.beginChangeGesture();
    knob.setValueNotifyingHost ((float) value / 255.0f);
    knob.endChangeGesture();
}

int knobValue (const juce::AudioProcessorParameter& knob)
{
    return juce::roundToInt (knob.getValue() * 255.0f);
}

int run (const juce::StringArray& args)
{
    if (args.size() != 4)
    {
        std::cerr << "usage: vardo_vst3_host PLUGIN KNOB VALUE_SAVED VALUE_AFTER\n";
        return 2;
    }
    const auto knobIndex = args[1].getIntValue(), saved = args[2].getIntValue(), after = args[3].getIntValue();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, args[0]);
    if (types.isEmpty())
    {
        std::cerr << "vst3-host: no plug-in in " << args[0] << "\n";
        return 1;
    }
    std::cout << "vst3-host: found " << types[0]->name << " by " << types[0]->manufacturerName << " (" << types[0]->version
              << ")" << std::endl;

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (plugin == nullptr)
    {
        std::cerr << "vst3-host: cannot create it: " << error << "\n";
        return 1;
    }
    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    auto& parameters = plugin->getParameters();
    std::cout << "vst3-host: " << parameters.size() << " parameters:";
    for (auto* p : parameters)
        std::cout << " " << p->getName (64);
    std::cout << std::endl;
    if (! juce::isPositiveAndBelow (knobIndex, parameters.size()))
        return 1;
    auto& knob = *parameters[knobIndex];

    int status = 0;
    {
        AudioCallbacks audio (*plugin);

        // The plug-in finds the unit and takes its positions over.
        pump (5000);
        std::cout << "vst3-host: took over, " << knob.getName (64) << " at " << knobValue (knob) << std::endl;

        turn (knob, saved);
        pump (2000);
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        std::cout << "vst3-host: set " << saved << ", state saved (" << state.getSize() << " bytes)" << std::endl;

        turn (knob, after);
        pump (2000);
        std::cout << "vst3-host: set " << after << std::endl;

        plugin->setStateInformation (state.getData(), (int) state.getSize());
        pump (4000);
        std::cout << "vst3-host: state restored, " << knob.getName (64) << " at " << knobValue (knob) << std::endl;
        if (knobValue (knob) != saved)
        {
            std::cerr << "vst3-host: the restored state shows " << knobValue (knob) << ", not " << saved << "\n";
            status = 1;
        }
    }

    plugin->releaseResources();
    plugin.reset();
    return status;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i])));

    juce::ScopedJuceInitialiser_GUI juce;
    const auto status = run (args);
    juce::DeletedAtShutdown::deleteAll();
    return status;
}
