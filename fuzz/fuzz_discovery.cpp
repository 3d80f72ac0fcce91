// Discovery answers: one input is one sweep's worth of answer datagrams on
// one interface, handled by the broadcast sender's own code
// (QEL::Broadcast::takeAnswer: UTF-8 decoding, the device-name rule, the
// serial field, the settings tree's unit list and the answer tables), then
// read back through the finder's getters.
//
// Input layout: byte 0 holds flags (bit 0: the tree knows a serial already,
// bit 1: the unit list holds one unit already); the rest is a list of
// answers separated by the byte 0xFF (never part of UTF-8 text). The first
// byte of each answer picks its sender, 127.0.0.2 to 127.0.0.5 (low two
// bits); the rest is the datagram, cut at Broadcast::maxAnswerSize bytes as
// the socket read does.
//
// No sockets are opened: the sweep itself (broadcastToAllInterfaces) is not
// called.

#include "FuzzSupport.h"

#include <qel_broadcast/qel_broadcast.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace IDs = QEL::IDs;

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    vardo::fuzz::initialise();
    vardo::fuzz::shutdownAtExit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return -1;

    const auto flags = data[0];
    juce::ValueTree tree ("VARDORC");
    tree.setProperty (IDs::DEVICE_NAME, "VARDORC", nullptr);
    if ((flags & 1) != 0)
        tree.setProperty (IDs::SERIAL, "1000000002", nullptr);

    QEL::Broadcast broadcast (tree, "VARDORC");
    if ((flags & 2) != 0)
        broadcast.addIPAddress ("127.0.0.2", "1000000002");

    const auto* end = data + size;
    int answers = 0;
    for (const auto* p = data + 1; p < end && answers < 64; ++answers)
    {
        const auto* stop = std::find (p, end, (uint8_t) 0xff);
        if (stop > p)
        {
            const uint32_t sender = 0x7f000002u + (uint32_t) (*p & 3);
            const auto length = std::min<std::ptrdiff_t> (stop - (p + 1), QEL::Broadcast::maxAnswerSize);
            broadcast.takeAnswer (reinterpret_cast<const char*> (p + 1), (int) length, sender);
        }
        p = stop + (stop < end ? 1 : 0);
    }

    // What the finder reads back after a sweep.
    const int count = tree[IDs::DEVICE_COUNT];
    (void) broadcast.getLastAnswerIp();
    for (int index = 0; index <= std::min (count, 64) + 1; ++index)
    {
        (void) broadcast.getAnswerIp (index);
        (void) broadcast.getAnswerSerial (index);
    }
    (void) broadcast.containsIP ("127.0.0.3");
    return 0;
}
