// Datagram framing plus feedback apply: one input is one state datagram as it
// arrives from the unit's address. It takes the receiver's own path
// (UDPReceiver::acceptDatagram: UTF-8 decoding, the "]]," cut, hand-over to
// the message thread) and then the settings tree's, where the device applies
// the "knobs" and "comp" documents (Vardo::updateAPVTSFromJSON) to the host
// parameters and the override flags.
//
// One Vardo for the whole run (its construction starts the instance link and
// discovery): run it inside scripts/netjail only.

#include "FuzzSupport.h"
#include "Vardo.h"

#include <cstddef>
#include <cstdint>

namespace IDs = QEL::IDs;

namespace
{
QEL::Vardo* device = nullptr;
constexpr const char* unitAddress = "127.0.0.2";
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vardo::fuzz::initialise();
    device = new QEL::Vardo();
    // Right after the device: the statics it brought into being go after it.
    vardo::fuzz::shutdownAtExit ([] { delete device; device = nullptr; });

    // The unit's address: the receiver hands documents only from it, and the
    // device applies only documents from DEVICE_IP. No unit answers there in
    // the jail, so nothing else follows.
    device->getSettingsTree().setProperty (IDs::DEVICE_IP, unitAddress, nullptr);
    vardo::fuzz::drainMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) QEL::UDPReceiver::bufferSize - 1) // one read takes at most this much
        return -1;

    auto& state = device->getSettingsTree();

    // Every input is applied as a new document: clear the last ones (an empty
    // document is ignored), and pick the initial take-over (every control
    // applies) or normal running (only overridden controls apply).
    state.setProperty (IDs::UDP_JSON_DATA_KNOBS, juce::String(), nullptr);
    state.setProperty (IDs::UDP_JSON_DATA_COMP, juce::String(), nullptr);
    state.setProperty (IDs::PLUGIN_INIT, (size & 1) == 0, nullptr);

    device->getUdpReceiver()->acceptDatagram (reinterpret_cast<const char*> (data), (int) size);
    vardo::fuzz::drainMessages();
    return 0;
}
