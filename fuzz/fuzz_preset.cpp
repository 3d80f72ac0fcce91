// Preset files: one input is the content of one preset file in the user's
// preset folder, loaded by name the way the preset panel does
// (Service::PresetManager::loadPreset: XML parse, tag check, the unit's address
// and list kept, the settings tree replaced). Before each input the device
// goes back to the state it had after construction.
//
// One Vardo for the whole run: run it inside scripts/netjail only.

#include "DeviceSeeds.h"

#include <cstddef>
#include <cstdint>

namespace
{
QEL::Vardo* device = nullptr;
juce::ValueTree* startState = nullptr;
juce::File* presetFile = nullptr;
constexpr const char* presetName = "fuzz";
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vardo::fuzz::initialise();
    device = new QEL::Vardo();
    // Right after the device: the statics it brought into being go after it.
    vardo::fuzz::shutdownAtExit (
        []
        {
            delete presetFile;
            presetFile = nullptr;
            delete startState;
            startState = nullptr;
            delete device;
            device = nullptr;
        });
    vardo::fuzz::drainMessages();

    vardo::fuzz::writeSeedsIfAsked (*device,
                                    [] (const juce::File& folder, const juce::String& name)
                                    {
                                        auto* presets = device->getPresetManager();
                                        presets->storePreset (name);
                                        presets->getFolder()
                                            .getChildFile (name + "." + Service::PresetManager::extension)
                                            .copyFileTo (folder.getChildFile (name));
                                    });

    // A unit address and a known unit, which a load must keep.
    auto& state = device->getSettingsTree();
    juce::ValueTree entry (QEL::IDs::DEVICE_IP);
    entry.setProperty (QEL::IDs::DEVICE_IP, "127.0.0.2", nullptr);
    entry.setProperty (QEL::IDs::SERIAL, "1000000002", nullptr);
    state.getOrCreateChildWithName (QEL::IDs::DEVICE_IP_LIST, nullptr).appendChild (entry, nullptr);
    vardo::fuzz::drainMessages();

    startState = new juce::ValueTree (device->getParameterState().copyState());
    presetFile = new juce::File (device->getPresetManager()->getFolder().getChildFile (
        juce::String (presetName) + "." + Service::PresetManager::extension));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    device->getParameterState().replaceState (startState->createCopy());

    if (! presetFile->replaceWithData (data, size))
        __builtin_trap(); // the harness itself is broken: stop loudly

    device->getPresetManager()->loadPreset (presetName);
    vardo::fuzz::drainMessages();
    return 0;
}
