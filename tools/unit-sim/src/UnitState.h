#pragma once

#include "FaultSet.h"

#include <array>
#include <cstdint>
#include <string>

namespace unitsim
{
/** Where and how often a unit streams its state. */
struct StreamSettings
{
    bool paused = false;
    double rateHz = 25.0;
    bool autoTarget = true;       // follow the address of the last HTTP client
    std::string targetAddress;    // used when autoTarget is false
    std::uint16_t port = 9000;    // destination port, also announced on /info
};

/** Everything one simulated unit knows about itself: its front panel, its
    meter, its stream settings and its faults.

    A plain record. The owning Unit guards it with its lock; threads work on
    copies.
*/
struct UnitState
{
    /** Knobs array positions: the control numbers 0 to 12, then the brightness. */
    static constexpr int numControls = 13;
    static constexpr int brightnessEntry = 13;
    static constexpr int numEntries = 14;

    std::array<double, numEntries> values {};
    std::array<bool, numEntries> overrides {};
    int meter = 0;

    StreamSettings stream;
    FaultSet faults;

    /** Address of the most recent HTTP client, for the automatic target. */
    std::string lastClient;

    UnitState();

    static bool isSwitch (int entry);
    static double minimumOf (int entry);
    static double maximumOf (int entry);

    /** Destination address of the stream, empty while none is known. */
    std::string streamTarget() const;

    /** Datagrams per second in effect (a flood overrides the rate). */
    double effectiveRate() const;
};
} // namespace unitsim
