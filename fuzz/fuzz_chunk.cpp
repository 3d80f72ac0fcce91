// Host chunk restore: one input is one chunk as a host hands it back
// (QELDevice::setStateInformation: the "VC2!" header, the XML, the check of
// the tag, the replacement of the settings tree and the reactions of every
// listener to it). Before each input the device goes back to one start
// state, so each input is judged on its own.
//
// Slow inputs are real: a chunk that names a UDP port starts the receiver's
// listener, and from then on every restore waits up to 60 ms for it in
// UDPReceiver::stopIfFinished (DEVICE_IP, then DEVICE_PORT change).
//
// One Vardo for the whole run: run it inside scripts/netjail only.

#include "DeviceSeeds.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace
{
QEL::Vardo* device = nullptr;
juce::ValueTree* startState = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vardo::fuzz::initialise();
    device = new QEL::Vardo();
    // Right after the device: the statics it brought into being go after it.
    vardo::fuzz::shutdownAtExit (
        []
        {
            delete startState;
            startState = nullptr;
            delete device;
            device = nullptr;
        });
    vardo::fuzz::drainMessages();

    vardo::fuzz::writeSeedsIfAsked (*device,
                                    [] (const juce::File& folder, const juce::String& name)
                                    {
                                        juce::MemoryBlock chunk;
                                        device->getStateInformation (chunk);
                                        folder.getChildFile (name).replaceWithData (chunk.getData(), chunk.getSize());
                                    });

    // The state to go back to before each input: the one a restore leaves when
    // its unit does not answer (as it never does in the jail), so that only
    // what an input changes sets the listeners going.
    device->getSettingsTree().setProperty (QEL::IDs::DEVICE_IP, " ", nullptr);
    device->getSettingsTree().setProperty (QEL::IDs::DEVICE_PORT, 0, nullptr);
    vardo::fuzz::drainMessages();
    startState = new juce::ValueTree (device->getParameterState().copyState());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    device->getParameterState().replaceState (startState->createCopy());
    device->setStateInformation (data, (int) size);
    vardo::fuzz::drainMessages();
    return 0;
}
