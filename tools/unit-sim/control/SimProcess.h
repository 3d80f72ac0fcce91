#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace unitsim
{
/** Starts the unit simulator as a child process and waits for its ready
    line; stops it again (SIGTERM, then SIGKILL) when destroyed.

    Start the simulator only inside an isolated network namespace. Owned by
    the test or fixture that needs a unit; not thread-safe.

    Example:
        unitsim::SimProcess sim;
        ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789" })) << sim.error();
        unitsim::SimControl control;
        ASSERT_TRUE (control.connect (sim.controlAddress(), sim.controlPort()));
*/
class SimProcess
{
public:
    SimProcess() = default;
    ~SimProcess();

    SimProcess (const SimProcess&) = delete;
    SimProcess& operator= (const SimProcess&) = delete;

    /** Runs binary with args (plus "--control 127.0.0.1:0" unless args name
        a control port) and waits up to timeoutMs for "READY". */
    bool start (const std::string& binary, const std::vector<std::string>& args, int timeoutMs = 5000);

#ifdef UNIT_SIM_BINARY
    /** The same with the simulator of this build (targets linking
        unit-sim-control get its path). */
    bool start (const std::vector<std::string>& args, int timeoutMs = 5000)
    {
        return start (UNIT_SIM_BINARY, args, timeoutMs);
    }
#endif

    /** SIGTERM, up to timeoutMs for the exit, then SIGKILL. Returns the exit
        status as waitpid reports it, or -1 when nothing was running. */
    int stop (int timeoutMs = 3000);

    /** Waits up to timeoutMs for the process to end by itself; the waitpid
        status, or -1 while it still runs. */
    int waitForExit (int timeoutMs);

    bool isRunning() const { return pid > 0; }
    pid_t processId() const { return pid; }
    const std::string& controlAddress() const { return address; }
    int controlPort() const { return port; }

    /** The whole ready line, e.g. "READY control=127.0.0.1:40123 units=127.0.0.2,0123456789". */
    const std::string& readyLine() const { return ready; }

    /** Why start failed. */
    const std::string& error() const { return lastError; }

    /** The waitpid status of the process that ended last, or -1. */
    int exitStatus() const { return lastStatus; }

private:
    pid_t pid = -1;
    int outputFd = -1;
    std::string address;
    int port = 0;
    std::string ready;
    std::string lastError;
    int lastStatus = -1;
};
} // namespace unitsim
