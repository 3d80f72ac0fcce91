#include "SimUnits.h"

namespace vardo::test
{
bool SimUnits::start (const std::vector<std::string>& args, const std::vector<std::string>& prefix)
{
    std::string binary = UNIT_SIM_BINARY;
    std::vector<std::string> all = args;

    // A prefix (such as nsenter into a lab namespace) runs the simulator through it.
    if (! prefix.empty())
    {
        binary = prefix.front();
        all.assign (prefix.begin() + 1, prefix.end());
        all.push_back (UNIT_SIM_BINARY);
        all.insert (all.end(), args.begin(), args.end());
    }

    return process.start (binary, all) && control.connect (process.controlAddress(), process.controlPort());
}

void SimUnits::stop()
{
    control.disconnect();
    if (process.isRunning())
        process.stop();
}
} // namespace vardo::test
