#include <benchmark/benchmark.h>

#include "NetLab.h"
#include "SimUnits.h"
#include "TestEnvironment.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// What the plug-in costs a host to load, next to a plug-in of the same shape
// that does nothing (bench/minimal, the same framework build and flags): each
// figure is the median of several runs of vardo_load_once, the two plug-ins
// taking turns so that a busy machine slows both alike. A row's time is the
// plug-in's median; its figures hold both medians and their ratio (the goals:
// at most 1.5 for a cold instance, 2 for a project). A private X display
// stands in for the host's, as the framework's message thread opens it. Run
// as root inside an isolated network namespace (scripts/bench.sh does): the
// lab rows add a second namespace with a unit streaming its state.
namespace
{
constexpr int runs = 10;
constexpr int projectInstances = 8;
constexpr const char* unitAddress = "192.0.2.2";

//==============================================================================
struct ChildRun
{
    bool ok = false;
    double wallMs = 0.0, cpuMs = 0.0;
    std::string output, failure;
};

/** Runs the loader with these arguments and waits for it: its wall time from
    spawn to exit, its own CPU time, its standard output. */
ChildRun runLoader (const std::vector<std::string>& args)
{
    std::vector<std::string> all { VARDO_LOAD_ONCE };
    all.insert (all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all)
        argv.push_back (arg.data());
    argv.push_back (nullptr);

    ChildRun result;
    int out[2];
    if (::pipe (out) != 0)
    {
        result.failure = "no pipe";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, out[0]);
    posix_spawn_file_actions_addclose (&actions, out[1]);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const auto spawned = ::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);
    if (spawned != 0)
    {
        ::close (out[0]);
        result.failure = std::string ("cannot start ") + argv[0];
        return result;
    }

    char buffer[256];
    for (ssize_t n; (n = ::read (out[0], buffer, sizeof (buffer))) != 0;)
        if (n > 0)
            result.output.append (buffer, (size_t) n);
        else if (errno != EINTR)
            break;
    ::close (out[0]);

    int status = 0;
    rusage usage {};
    while (::wait4 (pid, &status, 0, &usage) < 0 && errno == EINTR)
        ;
    result.wallMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    result.cpuMs = (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
                   + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    result.ok = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    if (! result.ok)
        result.failure = "vardo_load_once " + args.back() + " failed (status " + std::to_string (status) + ")";
    return result;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

/** A fresh home folder for one row (inside the benchmark's own, which goes
    at exit), so no row sees what another row's instances remembered. */
class RowHome
{
public:
    RowHome()
        : previous (std::getenv ("HOME"))
    {
        auto folder = juce::File (previous).getNonexistentChildFile ("row", {});
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~RowHome() { ::setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::File folder() const { return juce::File (std::getenv ("HOME")); }

private:
    const juce::String previous;
};

/** A display for the loader processes, as a host has one; without it the row fails. */
bool useDisplay (benchmark::State& state)
{
    if (vardo::test::usePrivateDisplay (800, 600))
        return true;
    state.SkipWithError ("no private X display (Xvfb)");
    return false;
}

/** The namespace lab with one unit at 192.0.2.2 streaming its state to this
    namespace at 50 datagrams a second. Lives for one row. */
class UnitLab
{
public:
    bool start (benchmark::State& state)
    {
        if (! lab.create ({ unitAddress }))
        {
            state.SkipWithError (lab.error().c_str());
            return false;
        }
        const auto unit = std::string (unitAddress);
        if (! sim.start ({ "--unit", unit + ",0123456789", "--rate", "50", "--target", vardo::test::NetLab::hostAddress,
                           "--control", unit + ":7000" },
                         lab.enterUnitNamespace()))
        {
            state.SkipWithError (sim.error().c_str());
            return false;
        }
        return true;
    }

    /** True once the unit has sent state datagrams. */
    bool streamed()
    {
        const auto stats = sim.control.query ("", "stats");
        return stats.has_value() && stats->find ("datagrams=0 ") == std::string::npos;
    }

private:
    vardo::test::NetLab lab;
    vardo::test::SimUnits sim;
};

/** The medians of both plug-ins and their ratio, as the row's figures. */
void report (benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& minimal)
{
    const auto oursMs = median (ours), minimalMs = median (minimal);
    state.counters["vardo_ms"] = oursMs;
    state.counters["minimal_ms"] = minimalMs;
    state.counters["ratio"] = minimalMs > 0.0 ? oursMs / minimalMs : 0.0;
    state.SetIterationTime (oursMs / 1000.0);
}

//==============================================================================
// A fresh process loads the library, makes one instance, opens it, closes it
// and exits: what a host's plug-in scan pays per plug-in, and the first
// instance of a session. Wall time of the whole process; the CPU time is the
// child's own.
void coldInstantiation (benchmark::State& state, bool withUnit)
{
    if (! useDisplay (state))
        return;
    RowHome home;
    UnitLab lab;
    if (withUnit && ! lab.start (state))
        return;

    std::vector<double> ours, minimal, oursCpu, minimalCpu;
    for (auto _ : state)
    {
        for (int run = 0; run < runs; ++run)
        {
            for (const bool isOurs : { true, false })
            {
                const auto child = runLoader ({ isOurs ? VARDO_VST2_PATH : VARDO_MINIMAL_VST2_PATH });
                if (! child.ok)
                {
                    state.SkipWithError (child.failure.c_str());
                    return;
                }
                (isOurs ? ours : minimal).push_back (child.wallMs);
                (isOurs ? oursCpu : minimalCpu).push_back (child.cpuMs);
            }
        }
        report (state, ours, minimal);
    }
    state.counters["vardo_cpu_ms"] = median (oursCpu);
    state.counters["minimal_cpu_ms"] = median (minimalCpu);
    if (withUnit && ! lab.streamed())
        state.SkipWithError ("the unit sent no state");
}
BENCHMARK_CAPTURE (coldInstantiation, loopback, false)
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (coldInstantiation, lab_unit_streaming, true)
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

// A project of 8 instances opened in one process, each given its saved
// state (ours: saved by an instance that had found the lab's unit, so every
// restored instance checks that unit and listens to it) and started: from
// before the library is loaded to the last instance running, measured by the
// loader. The process figures add closing the 8 and unloading.
void projectLoad (benchmark::State& state)
{
    if (! useDisplay (state))
        return;
    RowHome home;
    UnitLab lab;
    if (! lab.start (state))
        return;

    const auto oursChunk = home.folder().getChildFile ("vardo.chunk").getFullPathName().toStdString();
    const auto minimalChunk = home.folder().getChildFile ("minimal.chunk").getFullPathName().toStdString();
    const auto foundUnit = std::string ("DEVICE_IP=\"") + unitAddress + "\"";
    using Args = std::vector<std::string>;
    for (const auto& save : { Args { "--save", oursChunk, "--wait-for", foundUnit, VARDO_VST2_PATH },
                              Args { "--save", minimalChunk, VARDO_MINIMAL_VST2_PATH } })
        if (const auto saved = runLoader (save); ! saved.ok)
        {
            state.SkipWithError (saved.failure.c_str());
            return;
        }

    const auto instances = std::to_string (projectInstances);
    std::vector<double> ours, minimal, oursProcess, minimalProcess;
    for (auto _ : state)
    {
        for (int run = 0; run < runs; ++run)
        {
            for (const bool isOurs : { true, false })
            {
                const auto child = runLoader ({ "--restore", isOurs ? oursChunk : minimalChunk, "--instances",
                                                instances, isOurs ? VARDO_VST2_PATH : VARDO_MINIMAL_VST2_PATH });
                const auto at = child.output.find ("restored_us ");
                if (! child.ok || at == std::string::npos)
                {
                    state.SkipWithError (child.ok ? "no time from vardo_load_once" : child.failure.c_str());
                    return;
                }
                (isOurs ? ours : minimal).push_back (std::atof (child.output.c_str() + at + 12) / 1000.0);
                (isOurs ? oursProcess : minimalProcess).push_back (child.wallMs);
            }
        }
        report (state, ours, minimal);
    }
    state.counters["vardo_process_ms"] = median (oursProcess);
    state.counters["minimal_process_ms"] = median (minimalProcess);
    if (! lab.streamed())
        state.SkipWithError ("the unit sent no state");
}
BENCHMARK (projectLoad)
    ->Name ("projectLoad/8_instances/lab_unit_streaming")
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace
