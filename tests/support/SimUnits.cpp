/*
 * Runs the unit simulator as a child process, directly or through a command prefix, then connects
 * its control channel to the address and port the process reports; count() pulls one counter out
 * of a unit's "stats" reply.
 */
#include "SimUnits.h"

#include <cstdlib>

namespace vardo::test
{
bool SimUnits::start (const std::vector<std::string>& args, const std::vector<std::string>& prefix)
{
    std::string binary = UNIT_SIM_BINARY;
    std::vector<std::string> all = args;

    // A prefix (such as nsenter into a lab namespace) runs the simulator through it.
    if (! prefix.empty())
    {
        // posix-style prefix handling: the prefix's first word becomes the program, and its other
        // words, the simulator's path and then `args` follow it, so { "a", "b" } with args {
        // "--unit", "x" } runs a with b, UNIT_SIM_BINARY, --unit, x.
        binary = prefix.front();
        all.assign (prefix.begin() + 1, prefix.end());
        all.push_back (UNIT_SIM_BINARY);
        all.insert (all.end(), args.begin(), args.end());
    }

    return process.start (binary, all) && control.connect (process.controlAddress(), process.controlPort());
}

int SimUnits::count (const std::string& unit, const std::string& name)
{
    const auto stats = control.query (unit, "stats");
    if (! stats)
        return -1;
    // The leading space makes "probes" match only a whole key: stats "http=3 probes=7" becomes "
    // http=3 probes=7", " probes=" is found at 7, and atoi reads 7, stopping at the next space.
    const auto key = " " + name + "=";
    const auto text = " " + *stats;
    const auto at = text.find (key);
    return at == std::string::npos ? -1 : std::atoi (text.c_str() + at + key.size());
}

void SimUnits::stop()
{
    control.disconnect();
    if (process.isRunning())
        process.stop();
}
} // namespace vardo::test
