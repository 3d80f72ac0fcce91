#pragma once

// What the lab programs (vardo_scenarios, vardo_refind_bench, vardo_soak) share:
// the driver thread's helpers and a unit that is switched off and on the way
// a real one is. The pattern is vardo_scenarios': the main thread is the
// message thread and only runs the message loop; the driver thread waits for
// processes, addresses and the simulator and reaches the plug-in through
// onMessageThread().

#include "NetLab.h"
#include "SimUnits.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vardo::bench
{
using Clock = std::chrono::steady_clock;

inline double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

inline double residentMiB()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

inline double cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
           + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) / 1.0e6;
}

/** Entries of a /proc folder (threads in task/, descriptors in fd/), not
    counting "." and "..". */
inline int countEntries (const char* folder)
{
    int count = 0;
    if (auto* dir = ::opendir (folder))
    {
        while (auto* entry = ::readdir (dir))
            if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                ++count;
        ::closedir (dir);
    }
    return count;
}

inline int threadCount() { return countEntries ("/proc/self/task"); }

/** Open descriptors, less the one that lists them. */
inline int descriptorCount() { return countEntries ("/proc/self/fd") - 1; }

inline double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

inline double worst (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
}

//==============================================================================
/** Runs `function` on the message thread and returns its result (or throws
    what it threw). Not on the message thread: the loop runs until the driver
    says it is done, so the call always comes back. */
template <typename Function>
auto onMessageThread (Function&& function) -> decltype (function())
{
    using Result = decltype (function());
    auto task = std::make_shared<std::packaged_task<Result()>> (std::forward<Function> (function));
    auto result = task->get_future();
    if (! juce::MessageManager::callAsync ([task] { (*task)(); }))
        throw std::runtime_error ("the message loop has ended");
    return result.get();
}

inline void sleepFor (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

/** Polls `condition` every `pollMs` until it holds or the time-out passes;
    the condition's last answer. */
template <typename Condition>
bool waitUntil (Condition condition, int timeoutMs, int pollMs = 10)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (Clock::now() < end)
    {
        if (condition())
            return true;
        sleepFor (pollMs);
    }
    return condition();
}

//==============================================================================
/** The unit, serial 0123456789, in a two-namespace lab, streaming at 50 Hz to
    port 9123. Switched off, its process ends and its address leaves the
    network (nothing answers there any more, not even with a refusal), unless
    `keepAddressWhenOff`. Switched on, it comes up with its front panel set
    before it answers anything: the moment of power-on is when it opens its
    HTTP port and answers discovery, and nothing the plug-in sends can reach
    it earlier. Driver thread only (the control channel is not thread-safe). */
class LabUnit
{
public:
    static constexpr const char* serial = "0123456789";

    explicit LabUnit (bool keepAddressWhenOffToUse) : keepAddressWhenOff (keepAddressWhenOffToUse) {}
    ~LabUnit() { powerOff(); }

    /** The lab; `addresses` are the unit's possible addresses. */
    bool create (const std::vector<std::string>& addresses)
    {
        // Off means no address; while on, the unit holds only its own.
        if (! lab.create (keepAddressWhenOff ? addresses : std::vector<std::string> {}))
            return fail ("lab: " + lab.error());
        return true;
    }

    /** Starts the unit at `address` with control i (1..9) at frontPanel (i),
        their override lamps lit if `lampsLit`; `poweredOn` gets the moment it
        opens for the plug-in. */
    bool powerOn (const std::string& address, const std::function<double (int)>& frontPanel, Clock::time_point* poweredOn = nullptr,
                  bool lampsLit = false)
    {
        if (! keepAddressWhenOff && ! inUnitNamespace ("ip addr add " + address + "/24 brd + dev vlab1"))
            return fail ("could not give the unit the address " + address);
        currentAddress = address;
        addressHeld = true;

        if (! sim.start ({ "--unit", address + "," + serial, "--rate", "50", "--stream-port", "9123", "--control",
                           address + ":7000", "--fault", "noserver", "--fault", "nodiscovery" },
                         lab.enterUnitNamespace()))
            return fail ("simulator: " + sim.error());

        for (int id = 1; id <= 9; ++id)
            if (! sim.control.setControl ("", id, frontPanel (id), lampsLit))
                return fail ("could not set the front panel");

        const auto now = Clock::now();
        if (! sim.control.clearFaults (""))
            return fail ("the unit did not open");
        if (poweredOn != nullptr)
            *poweredOn = now;
        return true;
    }

    void powerOff()
    {
        sim.stop();
        if (addressHeld && ! keepAddressWhenOff)
            inUnitNamespace ("ip addr del " + currentAddress + "/24 dev vlab1");
        addressHeld = false;
    }

    /** Control `id` as the unit reports it on its control channel. */
    std::optional<double> position (int id)
    {
        if (const auto reading = sim.control.control ("", id))
            return reading->first;
        return std::nullopt;
    }

    /** True when every control 1..9 the filter accepts is at `expected` (id). */
    bool isAt (const std::function<double (int)>& expected, const std::function<bool (int)>& include = {})
    {
        for (int id = 1; id <= 9; ++id)
            if (! include || include (id))
            {
                const auto p = position (id);
                if (! p || std::abs (*p - expected (id)) > 0.01)
                    return false;
            }
        return true;
    }

    unitsim::SimControl& control() { return sim.control; }
    const std::string& address() const { return currentAddress; }
    const std::string& error() const { return lastError; }

private:
    bool inUnitNamespace (const std::string& command)
    {
        std::string line;
        for (const auto& word : lab.enterUnitNamespace())
            line += word + " ";
        return std::system ((line + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    bool fail (const std::string& why)
    {
        lastError = why;
        return false;
    }

    const bool keepAddressWhenOff;
    vardo::test::NetLab lab;
    vardo::test::SimUnits sim;
    std::string currentAddress, lastError;
    bool addressHeld = false;
};
} // namespace vardo::bench
