/*
 * Sets a unit's starting brightness, gives each entry its range, and picks the stream's
 * destination and rate from its settings and faults.
 */
#include "UnitState.h"

namespace unitsim
{
UnitState::UnitState()
{
    values[brightnessEntry] = 0.5;
}

bool UnitState::isSwitch (int entry)
{
    // Entries 0, 10, 11 and 12 are on/off switches ranging 0 to 1.
    return entry == 0 || entry == 10 || entry == 11 || entry == 12;
}

double UnitState::minimumOf (int)
{
    return 0.0;
}

double UnitState::maximumOf (int entry)
{
    if (entry == brightnessEntry || isSwitch (entry))
        return 1.0;
    return 255.0;
}

std::string UnitState::streamTarget() const
{
    return stream.autoTarget ? lastClient : stream.targetAddress;
}

double UnitState::effectiveRate() const
{
    return faults.floodRate > 0.0 ? faults.floodRate : stream.rateHz;
}
} // namespace unitsim
