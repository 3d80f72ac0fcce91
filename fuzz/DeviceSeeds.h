#pragma once

// Seeds for the chunk and preset targets come from the plug-in itself: the
// device is put into a few states a user meets (fresh; a unit found, with its
// list, a stored preset name and moved controls; the unit's feedback applied
// with overridden controls), and the harness saves each state the way the
// host or the preset panel would. Used when VARDO_FUZZ_WRITE_SEEDS names a
// folder; scripts/fuzz.sh --seeds sets it.

#include "FuzzSupport.h"
#include "Vardo.h"

#include <cstdlib>
#include <functional>

namespace vardo::fuzz
{
inline void forEachSeedState (QEL::Vardo& device, const std::function<void (const juce::String& name)>& save)
{
    namespace IDs = QEL::IDs;
    auto& state = device.getSettingsTree();

    save ("fresh");

    state.setProperty (IDs::DEVICE_IP, "127.0.0.2", nullptr);
    state.setProperty (IDs::SERIAL, "1000000002", nullptr);
    state.setProperty (IDs::DEVICE_PORT, 9000, nullptr);
    auto list = state.getOrCreateChildWithName (IDs::DEVICE_IP_LIST, nullptr);
    for (const auto* unit : { "127.0.0.2,1000000002", "127.0.0.3,1000000003" })
    {
        const auto fields = juce::StringArray::fromTokens (unit, ",", {});
        juce::ValueTree entry (IDs::DEVICE_IP);
        entry.setProperty (IDs::DEVICE_IP, fields[0], nullptr);
        entry.setProperty (IDs::SERIAL, fields[1], nullptr);
        list.appendChild (entry, nullptr);
    }
    state.setProperty (IDs::presetName, "Vocal", nullptr);
    auto& parameters = device.getParameterState();
    for (const auto* id : { "1", "3", "9" })
        if (auto* p = parameters.getParameter (id))
            p->setValueNotifyingHost (0.25f * (float) juce::String (id).getIntValue() / 3.0f);
    if (auto* p = parameters.getParameter ("11"))
        p->setValueNotifyingHost (1.0f);
    drainMessages();
    save ("unit-found");

    // The unit's feedback, as the simulator sends it, with two overridden controls.
    const juce::String datagram (
        "{\"knobs\": [[1, 0, 1, 0, 1], [128, 0, 255, 0, 1], [0, 0, 255, 0, 0], [200, 0, 255, 0, 0], "
        "[0, 0, 255, 0, 0], [0, 0, 255, 0, 0], [0, 0, 255, 0, 0], [0, 0, 255, 0, 0], [0, 0, 255, 0, 0], "
        "[64, 0, 255, 0, 1], [0, 0, 1, 0, 0], [1, 0, 1, 0, 0], [0, 0, 1, 0, 0], [0.5, 0, 1, 0, 0]], \"comp\": 12}");
    state.setProperty (IDs::PLUGIN_INIT, true, nullptr);
    device.getUdpReceiver()->acceptDatagram (datagram.toRawUTF8(), (int) datagram.getNumBytesAsUTF8());
    drainMessages();
    save ("feedback-applied");
}

/** When VARDO_FUZZ_WRITE_SEEDS is set: runs forEachSeedState, lets `write`
    store each state in that folder, and ends the process. */
inline void writeSeedsIfAsked (QEL::Vardo& device,
                               const std::function<void (const juce::File& folder, const juce::String& name)>& write)
{
    const auto* folderName = std::getenv ("VARDO_FUZZ_WRITE_SEEDS");
    if (folderName == nullptr || *folderName == 0)
        return;

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (folderName));
    folder.createDirectory();
    forEachSeedState (device, [&] (const juce::String& name) { write (folder, name); });
    std::exit (0);
}
} // namespace vardo::fuzz
