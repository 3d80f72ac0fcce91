#pragma once

#include <SimControl.h>
#include <SimProcess.h>

#include <string>
#include <vector>

namespace vardo::test
{
//==============================================================================
/** The unit simulator as a child process plus its control channel. Start it
    only inside an isolated network namespace (the tests' own). Owned by the
    test that needs units. */
class SimUnits
{
public:
    ~SimUnits() { stop(); }

    /** Starts the simulator with these arguments, e.g. { "--unit", "127.0.0.2,0123456789" }. */
    bool start (const std::vector<std::string>& args, const std::vector<std::string>& prefix = {});
    void stop();

    const std::string& error() const { return process.error(); }

    /** One of a unit's counters as its "stats" reply gives it ("discovery":
        the answers it sent, one per hello it heard; "http", "probes",
        "knobs", "datagrams"), or -1 when it could not be read. */
    int count (const std::string& unit, const std::string& name);

    unitsim::SimProcess process;
    unitsim::SimControl control;
};
} // namespace vardo::test
