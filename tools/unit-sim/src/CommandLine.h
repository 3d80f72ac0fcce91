#pragma once

#include "Unit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace unitsim
{
/** Everything the command line sets up. */
struct SimulatorConfig
{
    std::vector<UnitConfig> units;
    in_addr controlAddress {};
    std::uint16_t controlPort = 0;
    std::uint16_t discoveryPort = 4029;
    bool verbose = false;
};

/** Reads the command line into a SimulatorConfig.

    Stateless; called once on the main thread.
*/
class CommandLine
{
public:
    enum class Outcome
    {
        run,
        help,
        error
    };

    static Outcome parse (int argc, const char* const* argv, SimulatorConfig& config, std::string& error);
    static std::string usage();

    /** The serial a unit gets when none is given: "10" and eight digits
        taken from its address, never containing "404". */
    static std::string defaultSerial (in_addr address);
};
} // namespace unitsim
