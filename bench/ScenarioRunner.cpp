// Fault and load scenarios: one plug-in controller against the simulated unit
// in a namespace lab, the way a studio network misbehaves (the last one adds
// a second computer on the unit's network). Prints one row
// of figures per scenario. Run it inside scripts/netjail (scripts/scenarios.sh).
//
//   vardo_scenarios [--flood-seconds N]   (default 60)
//
// The main thread is the message thread and only runs the message loop, so
// the delays measured there are the plug-in's own. The scenarios' waits
// (processes, addresses, the simulator's control channel, pauses) run on a
// driver thread, which reaches the plug-in's message-thread state through
// onMessageThread().

#include "LabDriver.h"
#include "NetLab.h"
#include "SimUnits.h"
#include "TestEnvironment.h"
#include "Vardo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <stdexcept>
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace vardo::test;
using namespace vardo::bench;
namespace IDs = QEL::IDs;

constexpr const char* unitA = "192.0.2.2";
constexpr const char* unitB = "192.0.2.3";
constexpr const char* foreignSender = "192.0.2.4";
constexpr const char* serial = "0123456789";

// Under a sanitizer the resident size says nothing about the plug-in's memory:
// AddressSanitizer holds freed blocks back in its quarantine, and both keep
// shadow memory. Growth is judged in the normal build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VARDO_SCENARIOS_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VARDO_SCENARIOS_SANITIZED 1
 #endif
#endif
#ifdef VARDO_SCENARIOS_SANITIZED
constexpr bool judgesMemoryGrowth = false;
#else
constexpr bool judgesMemoryGrowth = true;
#endif

//==============================================================================
/** How long the message thread keeps a posted callback waiting: a probe
    thread posts a stamped callback every 5 ms, the message thread notes the
    delay. The largest delay is the longest time the thread was busy.
    Started and stopped by the driver. Owned by the runner; the probe thread
    is its own. */
class MessageThreadProbe
{
public:
    void start()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            delays.clear();
        }
        running = true;
        thread = std::thread ([this] {
            while (running)
            {
                const auto posted = Clock::now();
                juce::MessageManager::callAsync ([this, posted] {
                    const std::lock_guard<std::mutex> guard (lock);
                    delays.push_back (msSince (posted));
                });
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    /** Stops probing; returns { max, p99 } in milliseconds. */
    std::pair<double, double> stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        // The queue is first in, first out: every stamp posted has been noted after this.
        onMessageThread ([] {});
        const std::lock_guard<std::mutex> guard (lock);
        if (delays.empty())
            return { 0.0, 0.0 };
        auto sorted = delays;
        std::sort (sorted.begin(), sorted.end());
        return { sorted.back(), sorted[(size_t) ((double) (sorted.size() - 1) * 0.99)] };
    }

private:
    std::atomic<bool> running { false };
    std::thread thread;
    std::mutex lock;
    std::vector<double> delays;
};

//==============================================================================
/** A host moving the nine knobs from its audio thread and processing blocks,
    as an automated mix would. Started and stopped by the driver; the thread
    is its own. */
class AutomationThread
{
public:
    explicit AutomationThread (QEL::Vardo& d) : device (d) {}
    ~AutomationThread() { stop(); }

    void start()
    {
        running = true;
        thread = std::thread ([this] {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            auto& parameters = device.getParameters();
            for (int step = 0; running; ++step)
            {
                // What a plug-in wrapper does with a host's automation.
                auto* parameter = parameters[step % 9];
                const auto value = (float) ((step * 37) % 256) / 255.0f;
                parameter->setValue (value);
                parameter->sendValueChangedMessageToListeners (value);
                device.processBlock (buffer, midi);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    /** Stops moving knobs; the owner lets the last batch go out to the unit
        before it turns a control there, or the host's value would win. */
    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    QEL::Vardo& device;
    std::atomic<bool> running { false };
    std::thread thread;
};

/** Counts every parameter change the controller makes, from any thread.
    Made and dropped on the driver (the parameters' listener lists are locked). */
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    explicit ChangeCounter (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~ChangeCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessor& processor;
    std::atomic<int> changes { 0 };
};

//==============================================================================
struct Row
{
    std::string scenario;
    double seconds = 0, messageMax = 0, messageP99 = 0, rssStart = 0, rssEnd = 0, cpuPercent = 0;
    std::string outcome;
};

/** Builds the lab, runs the scenarios and prints the table. run() and the
    scenarios on the driver thread; the controller is made, used through its
    settings tree and destroyed on the message thread (onMessageThread).
    Owned by main(), which destroys it on the message thread once the driver
    has ended. */
class Runner
{
public:
    explicit Runner (int floodSecondsToUse) : floodSeconds (floodSecondsToUse) {}

    /** Driver thread. Leaves no controller behind, whatever happened. */
    int run()
    {
        int result = 1;
        try
        {
            result = runScenarios();
        }
        catch (const std::exception& e)
        {
            result = fail (std::string ("stopped: ") + e.what());
        }

        try
        {
            onMessageThread ([this] { device.reset(); });
        }
        catch (const std::exception& e)
        {
            result = fail (std::string ("could not destroy the controller: ") + e.what());
        }
        sim.stop();
        return result;
    }

    /** Message thread, after the driver has ended: what an interrupted driver left. */
    void releaseController() { device.reset(); }

private:
    int runScenarios()
    {
        if (! lab.create ({ unitA, unitB, foreignSender }))
            return fail ("lab: " + lab.error());
        // Taking one address away must leave the others on the interface.
        if (! inUnitNamespace ("sysctl -w net.ipv4.conf.vlab1.promote_secondaries=1"))
            return fail ("could not keep secondary addresses");
        if (! startUnit (unitA, false))
            return fail ("simulator: " + sim.error());

        const auto searchStart = Clock::now();
        onMessageThread ([this] { device = std::make_unique<QEL::Vardo>(); });
        const auto found = waitUntil ([this] { return deviceAddress() == unitA; }, 10000);
        const auto foundMs = msSince (searchStart);
        if (! found || ! unitValueArrives (3, 128.0, 10000, false))
            return fail ("the plug-in never took the unit over");
        std::printf ("found the unit by broadcast and took its state over in %.0f ms\n", foundMs);

        streaming();
        unitVanishesAndReturns();
        stalledHttp();
        flood();
        foreignSenders();
        newAddress();
        twoComputers();

        print();
        return failures == 0 ? 0 : 1;
    }

    //==========================================================================
    bool startUnit (const char* address, bool targetTheHost)
    {
        std::vector<std::string> args { "--unit", std::string (address) + "," + serial, "--rate", "100",
                                        "--control", std::string (address) + ":7000" };
        if (targetTheHost)
            args.insert (args.end(), { "--target", NetLab::hostAddress });
        if (! sim.start (args, lab.enterUnitNamespace()))
            return false;
        return sim.control.setControl ("", 3, 128.0);
    }

    bool inUnitNamespace (const std::string& command)
    {
        std::string line;
        for (const auto& word : lab.enterUnitNamespace())
            line += word + " ";
        return std::system ((line + command + " >/dev/null 2>&1").c_str()) == 0;
    }

    juce::String deviceAddress()
    {
        return onMessageThread ([this] { return device->getSettingsTree()[IDs::DEVICE_IP].toString(); });
    }

    std::string treeSummary()
    {
        return onMessageThread (
            [this]
            {
                const auto& tree = device->getSettingsTree();
                return ("address " + tree[IDs::DEVICE_IP].toString() + ", port " + tree[IDs::DEVICE_PORT].toString()
                        + ", receiving " + tree[IDs::UDP_CONNECTED].toString())
                    .toStdString();
            });
    }

    // The parameter's atomic: readable from the driver.
    float unitValue (int id) { return *device->getParameterState().getRawParameterValue (juce::String (id)); }

    /** Turns control `id` on the unit (by hand, so its override LED is lit)
        and waits until the plug-in shows it; the time taken goes to `ms`. */
    /** True once the plug-in talks to the unit at `address` again. */
    bool isUnitBoundAt (const char* address)
    {
        return onMessageThread ([this, address]
                                {
                                    const auto& tree = device->getSettingsTree();
                                    return tree[IDs::DEVICE_IP].toString() == address && (int) tree[IDs::WAITING_FOR_UNIT] == 0;
                                });
    }

    bool unitValueArrives (int id, double value, int timeoutMs, bool turnOnTheUnit = true, double* ms = nullptr)
    {
        const auto start = Clock::now();
        if (turnOnTheUnit && ! sim.control.setControl ("", id, value, true))
            return false;
        const auto arrived = waitUntil ([&] { return std::abs (unitValue (id) - (float) value) < 0.01f; }, timeoutMs);
        if (ms != nullptr)
            *ms = msSince (start);
        return arrived;
    }

    struct Measure
    {
        explicit Measure (MessageThreadProbe& p) : probe (p) { probe.start(); }
        Row finish (const std::string& name, const std::string& outcome)
        {
            Row row;
            row.scenario = name;
            row.seconds = msSince (start) / 1000.0;
            std::tie (row.messageMax, row.messageP99) = probe.stop();
            row.rssStart = rssStart;
            row.rssEnd = residentMiB();
            row.cpuPercent = 100.0 * (cpuSeconds() - cpuStart) / row.seconds;
            row.outcome = outcome;
            return row;
        }
        MessageThreadProbe& probe;
        Clock::time_point start = Clock::now();
        double rssStart = residentMiB();
        double cpuStart = cpuSeconds();
    };

    void check (bool ok, std::string& outcome, const std::string& failure)
    {
        if (! ok)
        {
            ++failures;
            outcome += (outcome.empty() ? "" : "; ") + std::string ("FAILED: ") + failure;
        }
    }

    //==========================================================================
    void streaming()
    {
        Measure measure (probe);
        AutomationThread automation (*device);
        automation.start();
        sleepFor (10000);
        automation.stop();
        sleepFor (500);
        double ms = 0;
        std::string outcome;
        check (unitValueArrives (4, 77.0, 3000, true, &ms), outcome, "a hand-turned control never arrived");
        const auto knobs = sim.control.knobCommands ("").size();
        check (knobs > 0, outcome, "no knob command reached the unit");
        outcome += (outcome.empty() ? "" : "; ") + std::to_string (automation.blocks.load()) + " blocks automated, "
                   + std::to_string (knobs) + " knob requests at the unit; a hand-turned control shown after "
                   + std::to_string ((int) ms) + " ms";
        rows.push_back (measure.finish ("Stream 100/s + host automation, 10 s", outcome));
        sim.control.clearKnobCommands ("");
    }

    void unitVanishesAndReturns()
    {
        Measure measure (probe);
        AutomationThread automation (*device);
        automation.start();

        // Power gone: no process, no address; knob commands run into the connect time-out.
        sim.stop();
        inUnitNamespace (std::string ("ip addr del ") + unitA + "/24 dev vlab1");
        sleepFor (5000);

        inUnitNamespace (std::string ("ip addr add ") + unitA + "/24 dev vlab1");
        std::string outcome;
        const auto back = Clock::now();
        check (startUnit (unitA, false), outcome, "the simulator did not restart");
        // The plug-in finds it again by its serial and recalls the session
        // onto it; from then on a hand-turned switch (one the automation
        // leaves alone) is followed as before.
        const auto found = waitUntil ([this] { return isUnitBoundAt (unitA); }, 15000);
        check (found, outcome, "the returned unit was not found again (" + treeSummary() + ")");
        const auto foundMs = msSince (back);
        sleepFor (500); // the recall lands first: a turn made during it would race it
        double ms = 0;
        const auto routing = unitValue (12) > 0.5f ? 0.0 : 1.0;
        check (unitValueArrives (12, routing, 5000, true, &ms), outcome, "the returned unit's state was not applied");
        automation.stop();
        outcome += (outcome.empty() ? "" : "; ") + std::string ("gone 5 s; found again ") + std::to_string ((int) foundMs)
                   + " ms after it came back; a hand-turned switch followed " + std::to_string ((int) ms) + " ms later";
        rows.push_back (measure.finish ("Unit vanishes mid-stream, returns", outcome));
    }

    void stalledHttp()
    {
        Measure measure (probe);
        AutomationThread automation (*device);
        automation.start();
        std::string outcome;

        // Answers held back for 5 s, then connections held open for 10 s, while the host automates.
        check (sim.control.setFault ("", "slow 5000"), outcome, "fault not set");
        sleepFor (3000);
        sim.control.clearFaults ("");
        check (sim.control.setFault ("", "keepopen 10000"), outcome, "fault not set");
        sleepFor (3000);
        automation.stop();
        sleepFor (500);

        // A unit check (as after a project load) against a unit that never
        // closes: bounded by the read time-out, on the device link. The fault
        // stays until the check is over.
        const auto recheck = Clock::now();
        const auto heldMs = onMessageThread (
            [this]
            {
                const auto start = Clock::now();
                auto& tree = device->getSettingsTree();
                tree.setProperty (IDs::DEVICE_IP, juce::String(), nullptr);
                tree.setProperty (IDs::DEVICE_IP, unitA, nullptr);
                return msSince (start);
            });
        check (waitUntil ([this] { return onMessageThread ([this] { return ! device->getDeviceLink()->isBusy(); }); },
                          10000),
               outcome, "the unit check never ended");
        const auto recheckMs = msSince (recheck);
        sim.control.clearFaults ("");

        double ms = 0;
        check (unitValueArrives (6, 33.0, 5000, true, &ms), outcome, "state not applied after the stall (" + treeSummary() + ")");
        outcome += (outcome.empty() ? "" : "; ") + std::string ("unit check against a never-closing unit took ")
                   + std::to_string ((int) recheckMs) + " ms (the read time-out) and held the message thread "
                   + std::to_string ((int) heldMs) + " ms; state applied " + std::to_string ((int) ms)
                   + " ms after the stall";
        rows.push_back (measure.finish ("HTTP stalls 5 s / never closes", outcome));
    }

    void flood()
    {
        sleepFor (500);
        Measure measure (probe);
        std::string outcome;
        check (sim.control.setFault ("", "flood 10000"), outcome, "fault not set");
        const auto statsBefore = juce::String (sim.control.query ("", "stats").value_or (""));

        double worstApplyMs = 0, peakRss = measure.rssStart;
        int value = 10;
        const auto start = Clock::now();
        while (msSince (start) < floodSeconds * 1000.0)
        {
            double ms = 0;
            value = (value + 37) % 250;
            check (unitValueArrives (7, value, 3000, true, &ms), outcome, "newest state not applied under the flood");
            worstApplyMs = std::max (worstApplyMs, ms);
            sleepFor (1000);
            peakRss = std::max (peakRss, residentMiB());
        }
        sim.control.clearFaults ("");
        const auto statsAfter = juce::String (sim.control.query ("", "stats").value_or (""));
        const auto sent = statsAfter.fromFirstOccurrenceOf ("datagrams=", false, false).getLargeIntValue()
                          - statsBefore.fromFirstOccurrenceOf ("datagrams=", false, false).getLargeIntValue();
        char text[256];
        std::snprintf (text, sizeof (text), "%lld datagrams (%.0f/s); newest state applied within %.0f ms at worst; peak RSS %.1f MiB",
                       (long long) sent, (double) sent / (msSince (start) / 1000.0), worstApplyMs, peakRss);
        outcome += (outcome.empty() ? "" : "; ") + std::string (text);
        if constexpr (judgesMemoryGrowth)
            check (peakRss - measure.rssStart < 8.0, outcome, "memory grew");
        else
            outcome += "; memory growth not judged: a sanitizer build holds freed memory back (judged in the normal build)";
        rows.push_back (measure.finish ("Flood 10,000 datagrams/s, " + std::to_string (floodSeconds) + " s", outcome));
    }

    void foreignSenders()
    {
        sleepFor (500);
        Measure measure (probe);
        std::string outcome;
        const auto before = unitValue (8);
        {
            ChangeCounter counter (*device);
            // Every datagram now comes from another address, carrying a new position.
            check (sim.control.setFault ("", std::string ("foreign ") + foreignSender), outcome, "fault not set");
            check (sim.control.setFault ("", "flood 10000"), outcome, "fault not set");
            sim.control.setControl ("", 8, 12.0, true);
            sleepFor (10000);
            check (counter.changes.load() == 0, outcome, std::to_string (counter.changes.load()) + " parameter changes from a foreign sender");
            check (unitValue (8) == before, outcome, "a foreign sender moved a control");
            outcome += (outcome.empty() ? "" : "; ") + std::to_string (counter.changes.load()) + " parameter changes in 10 s";
        }
        // Drowned out, the unit went unheard and was looked for (its stream
        // gone while it answered, twice, looks like another computer: the
        // instance stands down). Once its own datagrams come again it is
        // bound again at once and recalled, and a hand-turned control is
        // followed.
        sim.control.clearFaults ("");
        const auto cleared = Clock::now();
        check (waitUntil ([this] { return isUnitBoundAt (unitA); }, 5000), outcome,
               "the unit was not bound again after the flood (" + treeSummary() + ")");
        const auto boundMs = msSince (cleared);
        sleepFor (500); // the recall lands first: a turn made during it would race it
        double ms = 0;
        check (unitValueArrives (8, 13.0, 3000, true, &ms), outcome, "the unit's own state was not applied afterwards");
        outcome += "; bound again " + std::to_string ((int) boundMs) + " ms after the flood, a hand-turned control followed "
                   + std::to_string ((int) ms) + " ms later";
        rows.push_back (measure.finish ("Foreign sender, 10,000 datagrams/s, 10 s", outcome));
    }

    void newAddress()
    {
        Measure measure (probe);
        std::string outcome;

        // The unit comes back at another address (a new lease) with a control
        // turned by hand meanwhile. Nothing it sends is taken before it has
        // answered as the bound serial there; then the session is recalled onto it.
        const auto session = unitValue (3);
        sim.stop();
        inUnitNamespace (std::string ("ip addr del ") + unitA + "/24 dev vlab1");
        check (startUnit (unitB, true), outcome, "the simulator did not restart");
        const auto on = Clock::now();
        {
            ChangeCounter counter (*device);
            sim.control.setControl ("", 3, 60.0, true);
            const bool rebound = waitUntil ([this] { return isUnitBoundAt (unitB); }, 8000);
            const auto changesBefore = counter.changes.load();
            const auto foundMs = msSince (on);
            check (rebound, outcome, "the unit was not found again at its new address (" + treeSummary() + ")");
            check (changesBefore == 0, outcome, "datagrams from the new address changed a parameter before the unit answered there as its serial");
            const bool recalled = waitUntil ([&]
                                             {
                                                 const auto reading = sim.control.control ("", 3);
                                                 return reading && std::abs (reading->first - session) < 0.01;
                                             },
                                             5000);
            check (recalled, outcome, "the session was not recalled onto the unit at its new address");
            check (std::abs (unitValue (3) - session) < 0.01f, outcome, "the host lost the session's value");
            outcome += (outcome.empty() ? "" : "; ") + std::string ("found again by its serial at the new address ")
                       + std::to_string ((int) foundMs) + " ms after it came back (the loss noticed first), 0 changes before, the session recalled";
        }
        sim.control.setControl ("", 3, 60.0, true);
        waitUntil ([this] { return std::abs (unitValue (3) - 60.0f) < 0.01f; }, 3000);

        // The project is opened again: the new instance finds the unit where it is now.
        const auto reload = Clock::now();
        onMessageThread (
            [this]
            {
                device.reset();
                device = std::make_unique<QEL::Vardo>();
            });
        const auto found = waitUntil ([this] { return deviceAddress() == unitB; }, 10000);
        check (found, outcome, "a new instance did not find the unit at its new address");
        double ms = 0;
        check (unitValueArrives (3, 60.0, 5000, false, &ms), outcome, "the state at the new address was not applied");
        outcome += "; a new instance found it and applied its state in " + std::to_string ((int) msSince (reload)) + " ms";
        rows.push_back (measure.finish ("Unit changes its address", outcome));
    }

    /** A second computer (this program again, in a namespace of its own on
        the units' network) opens a fresh instance on the unit this one uses
        and turns Low Boost. The last computer to act keeps the unit. */
    void twoComputers()
    {
        std::string outcome;
        sim.stop();
        onMessageThread ([this] { device.reset(); });
        const auto computer = lab.addComputer ("192.0.2.5");
        if (computer < 0)
        {
            check (false, outcome, "no second computer: " + lab.error());
            rows.push_back (Measure (probe).finish ("Two computers, one unit", outcome));
            return;
        }
        check (startUnit (unitA, false), outcome, "the simulator did not restart");

        onMessageThread ([this] { device = std::make_unique<QEL::Vardo>(); });
        check (waitUntil ([this] { return isUnitBoundAt (unitA) && ! onMessageThread ([this] { return (bool) device->getSettingsTree()[IDs::PLUGIN_INIT]; }); }, 10000),
               outcome, "this computer never took the unit over");
        onMessageThread ([this] { auto* p = device->getParameterState().getParameter ("1"); p->setValueNotifyingHost (p->convertTo0to1 (51.0f)); });
        const auto lowBoost = [this] { const auto r = sim.control.control ("", 1); return r ? r->first : -1.0; };
        check (waitUntil ([&] { return lowBoost() == 51.0; }, 4000), outcome, "the session never reached the unit");

        Measure measure (probe);
        const auto folder = juce::File::createTempFile ("computer-b");
        folder.createDirectory();
        const auto other = spawnComputerB (folder, lab.enterComputerNamespace (computer));
        check (other > 0, outcome, "the second computer did not start");
        check (waitUntil ([&] { return lowBoost() == 204.0; }, 15000), outcome, "the second computer never acted");
        const auto acted = Clock::now();

        // The unit's Low Boost sampled every 250 ms: each change is a pull of war.
        int changes = 0;
        double last = 204.0;
        const auto displaced = waitUntil (
            [&]
            {
                const auto now = lowBoost();
                changes += now != last ? 1 : 0;
                last = now;
                return onMessageThread ([this] { return (int) device->getSettingsTree()[IDs::WAITING_FOR_UNIT] == QEL::UnitWatch::displaced; });
            },
            30000, 250);
        const auto displacedMs = msSince (acted);
        check (displaced, outcome, "this computer never stood down");

        bool kept = true;
        for (int i = 0; i < 40; ++i, sleepFor (250))
            kept = kept && lowBoost() == 204.0;
        check (kept, outcome, "the unit left the second computer's positions");
        check (changes <= 2, outcome, std::to_string (changes) + " changes after the second computer acted");

        folder.getChildFile ("stop").create();
        if (other > 0)
        {
            for (int i = 0; i < 100 && ::waitpid (other, nullptr, WNOHANG) == 0; ++i)
                sleepFor (50);
            ::kill (other, SIGKILL);
            ::waitpid (other, nullptr, 0);
        }
        folder.deleteRecursively();
        outcome += (outcome.empty() ? "" : "; ") + std::string ("shown displaced ") + std::to_string ((int) displacedMs)
                   + " ms after the other computer acted; the unit changed " + std::to_string (changes)
                   + " times meanwhile, then kept the other computer's positions 10 s";
        rows.push_back (measure.finish ("Two computers, one unit", outcome));
    }

    static pid_t spawnComputerB (const juce::File& folder, std::vector<std::string> prefix)
    {
        char exe[4096] = {};
        if (::readlink ("/proc/self/exe", exe, sizeof (exe) - 1) <= 0 || prefix.empty())
            return -1;
        prefix.insert (prefix.end(), { exe, "--computer-b", folder.getFullPathName().toStdString() });
        std::vector<char*> argv;
        for (auto& a : prefix)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        pid_t pid = 0;
        return ::posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
    }

    //==========================================================================
    void print()
    {
        std::printf ("\n| Scenario | Time (s) | Message thread max / p99 delay (ms) | RSS start -> end (MiB) | CPU | Result |\n");
        std::printf ("|---|---:|---:|---:|---:|---|\n");
        for (const auto& row : rows)
            std::printf ("| %s | %.1f | %.1f / %.1f | %.1f -> %.1f | %.0f %% | %s |\n", row.scenario.c_str(), row.seconds,
                         row.messageMax, row.messageP99, row.rssStart, row.rssEnd, row.cpuPercent, row.outcome.c_str());
        std::printf ("\n%s\n", failures == 0 ? "all scenarios passed" : "SOME SCENARIOS FAILED");
    }

    int fail (const std::string& why)
    {
        std::fprintf (stderr, "scenarios: %s\n", why.c_str());
        return 1;
    }

    const int floodSeconds;
    NetLab lab;
    SimUnits sim;
    std::unique_ptr<QEL::Vardo> device; // made, used and destroyed on the message thread
    MessageThreadProbe probe;
    std::vector<Row> rows;
    int failures = 0;
};
} // namespace

/** The second computer: a fresh instance (its own home) takes the unit over,
    turns Low Boost to 204, and runs until `folder`/stop appears. */
int runComputerB (const juce::File& folder)
{
    useFreshHome();
    juce::ScopedJuceInitialiser_GUI juce;
    int result = 2;
    {
        QEL::Vardo device;
        bool acted = false;
        const auto end = juce::Time::getMillisecondCounter() + 120000;
        while (! folder.getChildFile ("stop").exists() && juce::Time::getMillisecondCounter() < end)
        {
            const auto& tree = device.getSettingsTree();
            if (! acted && tree[IDs::DEVICE_IP].toString().trim().isNotEmpty() && ! (bool) tree[IDs::PLUGIN_INIT])
            {
                auto* p = device.getParameterState().getParameter ("1");
                p->setValueNotifyingHost (p->convertTo0to1 (204.0f));
                acted = true;
                result = 0;
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }
    }
    juce::DeletedAtShutdown::deleteAll();
    return result;
}

int main (int argc, char** argv)
{
    if (argc == 3 && std::string (argv[1]) == "--computer-b")
        return runComputerB (juce::File (argv[2]));

    int floodSeconds = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string (argv[i]) == "--flood-seconds")
            floodSeconds = std::max (1, std::atoi (argv[i + 1]));

    const auto home = useFreshHome();
    juce::ScopedJuceInitialiser_GUI juce;
    int result = 1;
    {
        Runner runner (floodSeconds);
        std::thread driver (
            [&]
            {
                result = runner.run();
                // Nothing is posted to the message thread after this, and the driver waits for nothing more.
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });

        // This thread is the message thread: the plug-in's work and the probe's stamps, nothing else.
        juce::MessageManager::getInstance()->runDispatchLoop();
        driver.join();
        runner.releaseController();
    }
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
