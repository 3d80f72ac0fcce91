// A long session of one plug-in controller with its editor open, against
// the unit (serial 0123456789) in a two-namespace lab: the unit streams at
// 50 Hz, the host automates three knobs every 20 ms, the unit is switched
// off and on every few minutes and once comes back at another address.
// Every 30 s one line of resident memory, threads and open descriptors; at
// the end a summary, and host and unit must agree. Run it inside
// scripts/netjail with a display (scripts/soak.sh starts a private one).

#include "LabDriver.h"
#include "TestEnvironment.h"
#include "Vardo.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace
{
using namespace vardo::bench;
namespace IDs = QEL::IDs;

// The unit starts at this address; after the cycle marked newAddress it comes back at
// secondAddress, and later cycles keep whatever address it has by then.
constexpr const char* firstAddress = "192.0.2.2";
constexpr const char* secondAddress = "192.0.2.3";
// How long the unit stays off in each power cycle; re-find times are counted from the power-on
// that follows, so this pause is not part of them.
constexpr int offMs = 3000;
// A re-find that takes longer than this is recorded in refindFailures, which alone makes the run
// exit 1.
constexpr int refindGiveUpMs = 30000;
constexpr int sampleEverySeconds = 30;
// Used as the warm-up point only when the run is longer than this; shorter runs take the first
// 30-s sample instead.
constexpr double warmUpSeconds = 120.0;
// summary calls a figure flat when the end value is at most this much above the warm-up value: 40
// threads after warm-up and 42 at the end is flat, 43 is GROWING.
constexpr int threadMargin = 2, descriptorMargin = 4; // what may be in flight at a sample (a request, a search job)

// The knobs the host automates; the others stay at the session's positions,
// so a re-find can be judged while the automation goes on.
bool isAutomated (int id) { return id >= 1 && id <= 3; }
// Every session position ends in .25 (knob 4 gets 128.25), while every front-panel position ends
// in .5, so the two never coincide and a unit still at its front-panel positions cannot pass a
// check against these.
double sessionPosition (int id) { return 100.0 + 7.0 * id + 0.25; }
// Example: knob 2 after cycle 3 comes up at 20 + 0.5 + 9 = 29.5; the wrap at 250 keeps the value
// inside the knobs' 0-255 range.
double frontPanelPosition (int id, int cycle) { return std::fmod (10.0 * id + 0.5 + 3.0 * cycle, 250.0); }

// Filled by main from the command line; main refuses to run unless minutes is above zero.
struct Options
{
    // Parsed with atof, so fractional minutes are allowed.
    double minutes = 0;
    // Passed straight to the LabUnit constructor.
    bool keepAddress = false;
};

// One power cycle in the schedule.
struct Event
{
    // Measured from Soak's start, the moment the automation begins, not from process start.
    double seconds;
    // Only the cycle nearest half time comes back at the other address.
    bool newAddress;
};

/** Power cycles every min (5 min, run / 3), one of them (or an extra one)
    at half time coming back at the other address; none in the last 20 s. */
std::vector<Event> schedule (double totalSeconds)
{
    // Example: a 10-minute run has 600 s, so interval is min(300, 200) = 200 and half is 300; the
    // loop yields 200 and 400 (600 is past 580), neither is at 300, so an extra cycle at 300 is
    // added with newAddress. A 30-minute run gets 300..1500, and 900 itself is the half-time
    // cycle.
    const auto interval = std::min (300.0, totalSeconds / 3.0);
    const auto half = totalSeconds / 2.0;
    std::vector<Event> events;
    bool halfTaken = false;
    // The interval > 0 test stops the loop from running forever on a zero-length run; cycles stop
    // 20 s before the end.
    for (int k = 1; interval > 0 && k * interval <= totalSeconds - 20.0; ++k)
    {
        // The 0.5-s tolerance absorbs floating-point error in k * interval against half.
        const bool atHalf = std::abs (k * interval - half) < 0.5;
        halfTaken = halfTaken || atHalf;
        events.push_back ({ k * interval, atHalf });
    }
    // This extra event is appended without the 20-s end test, so in a 30-s run it lands at 15 s.
    if (! halfTaken)
        events.push_back ({ half, true });
    // Needed because the extra half-time event is appended last; play sleeps until each event in
    // order, and an out-of-order time would make the cycle run at once.
    std::sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.seconds < b.seconds; });
    return events;
}

// One sampler line; seconds are counted from Soak's start.
struct Sample
{
    double seconds = 0, rssMiB = 0, cpuPercent = 0;
    // threads excludes the soak's own sampler and automation threads while they run.
    int threads = 0, descriptors = 0;
};

//==============================================================================
/** A host automating knobs 1..3 every 20 ms with setValueNotifyingHost, from
    its own thread. Started and stopped by the driver. */
class Automation
{
public:
    // Holds the device by reference; Soak::run stops the automation before the device is released
    // on the message thread.
    explicit Automation (QEL::Vardo& d) : device (d) {}
    // Joins the thread, so destroying a running Automation blocks for up to one step.
    ~Automation() { stop(); }

    // Must not be called again before stop(), because assigning a new thread to a joinable
    // std::thread calls std::terminate.
    void start()
    {
        running = true;
        thread = std::thread ([this] {
            // next advances by a fixed 20 ms per step, so time spent setting parameters does not
            // add drift; after an overrun, sleep_until returns at once and the loop catches up.
            auto next = Clock::now();
            for (int step = 0; running; ++step)
            {
                for (int id = 1; id <= 3; ++id)
                {
                    auto* p = device.getParameterState().getParameter (juce::String (id));
                    // Knob id moves by 3 + 2 * id per step, modulo 256, from a start of 40 * id.
                    // For example, at step 10 knob 1 is 10 * 5 + 40 = 90 and knob 3 is (90 + 120)
                    // % 256 = 210; values are always whole numbers in 0-255.
                    const auto value = (float) ((step * (3 + 2 * id) + 40 * id) % 256);
                    // convertTo0to1 maps the plain knob value into the parameter's normalised
                    // range; the call is made from this thread, not the message thread.
                    p->setValueNotifyingHost (p->convertTo0to1 (value));
                }
                // Read by summary for the step count.
                ++steps;
                next += std::chrono::milliseconds (20);
                std::this_thread::sleep_until (next);
            }
        });
    }

    void stop()
    {
        // The loop notices after finishing its current step, so join can wait up to about 20 ms.
        running = false;
        if (thread.joinable())
            thread.join();
    }

    // Lets sample() leave this thread out of the thread count only while it runs.
    bool isRunning() const { return running; }

    std::atomic<long> steps { 0 };

private:
    QEL::Vardo& device;
    std::atomic<bool> running { false };
    std::thread thread;
};

//==============================================================================
/** Builds the lab, plays the session and prints the summary. Driver thread;
    the controller and its editor are made, used and destroyed on the message
    thread. Owned by main(), which releases what an interrupted driver left. */
class Soak
{
public:
    // Everything else happens in run() on the driver thread.
    explicit Soak (Options o) : options (o), unit (o.keepAddress) {}

    // Returns the process exit code: 0 only when play succeeded and teardown did not throw.
    int run()
    {
        // Starts at 1 so an exception out of play still fails the run.
        int result = 1;
        try
        {
            result = play();
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "soak: stopped: %s\n", e.what());
        }
        // Both threads touch the device, so they are stopped before the controller is destroyed.
        stopSampling();
        if (automation != nullptr)
            automation->stop();

        try
        {
            // If this throws, main calls releaseController again once the dispatch loop has ended.
            onMessageThread ([this] { releaseController(); });
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "soak: could not destroy the controller: %s\n", e.what());
            result = 1;
        }
        // Runs on every path, so the unit never stays on after the run.
        unit.powerOff();
        return result;
    }

    /** Message thread. */
    void releaseController()
    {
        // The editor refers to its processor, so it goes first.
        editor.reset();
        device.reset();
    }

private:
    int play()
    {
        const auto totalSeconds = options.minutes * 60.0;
        const auto events = schedule (totalSeconds);
        std::printf ("Soak, %.1f min: editor open, unit streaming 50/s, host automating knobs 1-3 every 20 ms; "
                     "power cycles (off %.0f s) at",
                     options.minutes, offMs / 1000.0);
        for (const auto& e : events)
            std::printf (" %.0f s%s", e.seconds, e.newAddress ? " (back at another address)" : "");
        std::printf ("\n");
        std::fflush (stdout);

        // The unit is created knowing both addresses, then powered at the first with its cycle-0
        // front-panel positions.
        if (! unit.create ({ firstAddress, secondAddress }) || ! unit.powerOn (firstAddress, [] (int id) { return frontPanelPosition (id, 0); }))
            return broken (unit.error());

        // An empty string tells the driver there is no editor; otherwise it carries the size and
        // visibility back off the message thread.
        const auto editorShown = onMessageThread (
            [this]
            {
                device = std::make_unique<QEL::Vardo>();
                editor.reset (device->createEditorIfNeeded());
                if (editor == nullptr)
                    return std::string();
                editor->addToDesktop (0);
                editor->setVisible (true);
                return std::to_string (editor->getWidth()) + " x " + std::to_string (editor->getHeight())
                       + (editor->isShowing() ? ", showing" : ", NOT showing");
            });
        if (editorShown.empty())
            return broken ("no editor");
        std::printf ("editor open: %s\n", editorShown.c_str());

        // Waits for the controller to report the first address and for PLUGIN_INIT to read false;
        // each poll makes two trips to the message thread.
        if (! waitUntil ([this] { return address() == firstAddress && ! initialSync(); }, 20000))
            return broken ("the unit was never taken over: " + describe());
        onMessageThread (
            [this]
            {
                for (int id = 1; id <= 9; ++id)
                {
                    auto* p = device->getParameterState().getParameter (juce::String (id));
                    p->setValueNotifyingHost (p->convertTo0to1 ((float) sessionPosition (id)));
                }
            });
        // Because session positions end in .25 and front-panel ones in .5, passing shows the
        // host's values reached the unit.
        if (! waitUntil ([this] { return unit.isAt (sessionPosition); }, 12000))
            return broken ("the unit never took the session's positions: " + describe());

        // All event times, samples and sleepUntil calls are measured from here, so set-up time is
        // left out of the schedule.
        start = Clock::now();
        automation = std::make_unique<Automation> (*device);
        automation->start();
        startSampling();

        int cycle = 0;
        for (const auto& event : events)
        {
            // If a previous cycle ran long (3 s off plus up to 30 s of re-find), this returns at
            // once and the cycle starts late.
            sleepUntil (event.seconds);
            powerCycle (++cycle, event.newAddress);
        }
        sleepUntil (totalSeconds);

        // The host stops; what it last set must be what the unit has.
        automation->stop();
        // With the automation stopped, the host values no longer move, so all nine knobs must
        // match.
        const auto agreed = waitUntil ([this] { return unit.isAt ([this] (int id) { return hostValue (id); }); }, 10000, 20);
        // Captured now, before anything else can change the state being described.
        const auto agreeMessage = agreed ? std::string() : describe();
        stopSampling();
        // The sampler is already joined, so the final sample is pushed without the lock; with both
        // threads stopped, sample() subtracts nothing.
        samples.push_back (sample());

        return summary (agreed, agreeMessage, events);
    }

    //==========================================================================
    void powerCycle (int cycle, bool newAddress)
    {
        // Keeps the unit's current address unless this is the cycle that moves it.
        const auto backAt = newAddress ? std::string (secondAddress) : unit.address();
        unit.powerOff();
        sleepFor (offMs);

        // powerOn fills this with the moment of power-on; the re-find time counts from it.
        Clock::time_point on;
        if (! unit.powerOn (backAt, [cycle] (int id) { return frontPanelPosition (id, cycle); }, &on))
        {
            refindFailures.push_back ("power cycle " + std::to_string (cycle) + ": " + unit.error());
            return;
        }

        // Knobs 1-3 are left out because the automation keeps moving them; knobs 4-9 still hold
        // their session values, which the unit's front-panel positions never equal.
        const auto back = waitUntil (
            [this, &backAt]
            {
                return address() == backAt
                       && unit.isAt ([this] (int id) { return hostValue (id); }, [] (int id) { return ! isAutomated (id); });
            },
            refindGiveUpMs, 5);
        // Measured even when the re-find failed, so the printed line shows how long was waited.
        const auto ms = msSince (on);
        if (back)
            refindMs.push_back (ms);
        else
            refindFailures.push_back ("power cycle " + std::to_string (cycle) + ", back at " + backAt + ": not re-found within "
                                      + std::to_string (refindGiveUpMs / 1000) + " s: " + describe());

        // Shared with the sampler so their lines do not interleave.
        const std::lock_guard<std::mutex> guard (printLock);
        std::printf ("[%5.0f s] power cycle %d: unit back at %s, %s %.0f ms after power-on\n", msSince (start) / 1000.0, cycle,
                     backAt.c_str(), back ? "re-found and at the host's positions" : "NOT re-found", ms);
        std::fflush (stdout);
    }

    //==========================================================================
    Sample sample()
    {
        Sample s;
        s.seconds = msSince (start) / 1000.0;
        s.rssMiB = residentMiB();
        // The soak's own sampler and automation threads are not the plug-in's.
        s.threads = threadCount() - (sampling ? 1 : 0) - (automation != nullptr && automation->isRunning() ? 1 : 0);
        s.descriptors = descriptorCount();
        const auto cpu = cpuSeconds();
        const auto wall = msSince (lastCpuAt) / 1000.0;
        // Example: 3 CPU-seconds used over 30 s of wall time gives 10 %; several busy threads can
        // push this above 100.
        s.cpuPercent = wall > 0 ? 100.0 * (cpu - lastCpu) / wall : 0.0;
        lastCpu = cpu;
        lastCpuAt = Clock::now();
        return s;
    }

    /** Every 30 s a line, from a thread of its own so power cycles do not delay it. */
    void startSampling()
    {
        // Set before the thread starts so its first check does not see false and return.
        sampling = true;
        sampler = std::thread ([this] {
            // For n = 0 the deadline is start itself, already past, so the first line comes at
            // about 0 s.
            for (int n = 0;; ++n)
            {
                {
                    std::unique_lock<std::mutex> lock (samplerLock);
                    // The wait releases samplerLock while sleeping; the predicate lets
                    // stopSampling end the wait early.
                    samplerWake.wait_until (lock, start + std::chrono::seconds (n * sampleEverySeconds), [this] { return ! sampling; });
                    if (! sampling)
                        return;
                }
                const auto s = sample();
                // Needs the message thread to keep dispatching; the device may already be gone,
                // which the null check covers.
                const auto where = onMessageThread (
                    [this]
                    {
                        if (device == nullptr)
                            return std::string ("-");
                        return "'" + readAddress() + "', waiting "
                               + std::to_string ((int) device->getSettingsTree()[IDs::WAITING_FOR_UNIT]);
                    });
                const std::lock_guard<std::mutex> guard (printLock);
                samples.push_back (s);
                std::printf ("[%5.0f s] RSS %6.1f MiB | threads %3d | fds %3d | CPU %4.1f %% | unit %s\n", s.seconds, s.rssMiB,
                             s.threads, s.descriptors, s.cpuPercent, where.c_str());
                std::fflush (stdout);
            }
        });
    }

    void stopSampling()
    {
        {
            // Setting the flag under samplerLock means the sampler cannot check the predicate and
            // then miss the notify.
            const std::lock_guard<std::mutex> lock (samplerLock);
            sampling = false;
        }
        samplerWake.notify_all();
        if (sampler.joinable())
            sampler.join();
    }

    //==========================================================================
    int summary (bool agreed, const std::string& disagreement, const std::vector<Event>& events)
    {
        // After warm-up: the first sample at or after 2 minutes; in shorter
        // runs the first one after the start (the start itself comes before
        // the editor has painted anything).
        const auto& end = samples.back();
        // Falls back to the first sample when no earlier sample reaches warmFrom.
        auto warm = samples.front();
        // For runs of 2 minutes or less, 29 s picks the first 30-s sample. The loop skips the last
        // sample, so warm is never the final one unless it is also the first.
        const auto warmFrom = options.minutes * 60.0 > warmUpSeconds ? warmUpSeconds : sampleEverySeconds - 1.0;
        for (size_t i = 0; i + 1 < samples.size(); ++i)
            if (samples[i].seconds >= warmFrom)
            {
                warm = samples[i];
                break;
            }

        // Example: 20 descriptors after warm-up and 24 at the end is flat with margin 4; 25 is
        // GROWING.
        const auto flat = [] (int after, int atEnd, int margin) { return atEnd <= after + margin ? "flat" : "GROWING"; };
        std::printf ("\nSoak summary, %.1f min (%ld automation steps, %zu power cycles, 1 of them to another address)\n\n",
                     options.minutes, automation != nullptr ? automation->steps.load() : 0L, events.size());
        std::printf ("| | After warm-up (%.0f s) | End (%.0f s) | Change | Verdict |\n", warm.seconds, end.seconds);
        std::printf ("|---|---:|---:|---:|---|\n");
        std::printf ("| Resident memory (MiB) | %.1f | %.1f | %+.1f | - |\n", warm.rssMiB, end.rssMiB, end.rssMiB - warm.rssMiB);
        std::printf ("| Threads (the soak's own sampler and automation not counted) | %d | %d | %+d | %s (margin %d) |\n", warm.threads, end.threads, end.threads - warm.threads,
                     flat (warm.threads, end.threads, threadMargin), threadMargin);
        std::printf ("| Open descriptors | %d | %d | %+d | %s (margin %d) |\n", warm.descriptors, end.descriptors,
                     end.descriptors - warm.descriptors, flat (warm.descriptors, end.descriptors, descriptorMargin),
                     descriptorMargin);

        std::printf ("\nRe-finds (power-on -> DEVICE_IP set again and the unit at the host's positions on knobs 4-9): "
                     "%zu of %zu, median %.0f ms, worst %.0f ms\n",
                     refindMs.size(), refindMs.size() + refindFailures.size(), median (refindMs), worst (refindMs));
        for (const auto& failure : refindFailures)
            std::printf ("FAILED re-find: %s\n", failure.c_str());
        std::printf ("Host = unit on all 9 knobs at the end: %s\n", agreed ? "yes" : "NO");
        if (! agreed)
            std::printf ("  %s\n", disagreement.c_str());
        // Any failed re-find or a final disagreement makes the run exit 1.
        return agreed && refindFailures.empty() ? 0 : 1;
    }

    //==========================================================================
    // Message thread.
    std::string readAddress() const { return device->getSettingsTree()[IDs::DEVICE_IP].toString().trim().toStdString(); }
    // Message thread only; reads the PLUGIN_INIT property of the settings tree.
    bool readInitialSync() const { return (bool) device->getSettingsTree()[IDs::PLUGIN_INIT]; }

    // Driver.
    std::string address() { return onMessageThread ([this] { return readAddress(); }); }
    // Driver-thread wrapper; each call waits for a trip to the message thread.
    bool initialSync() { return onMessageThread ([this] { return readInitialSync(); }); }

    // The parameter's atomic: readable from any thread.
    double hostValue (int id) { return *device->getParameterState().getRawParameterValue (juce::String (id)); }

    // Builds the text for failure messages: the address, then host and unit values for every knob,
    // with -1 where the unit reports no position.
    std::string describe()
    {
        std::string text = "DEVICE_IP '" + address() + "';";
        for (int id = 1; id <= 9; ++id)
        {
            const auto p = unit.position (id);
            char line[96];
            // The 96-byte buffer truncates rather than overflows if a value prints unusually long.
            std::snprintf (line, sizeof (line), " %d: host %.2f unit %.2f", id, hostValue (id), p ? *p : -1.0);
            text += line;
        }
        return text;
    }

    void sleepUntil (double seconds)
    {
        // Times already past return at once.
        std::this_thread::sleep_until (start + std::chrono::milliseconds ((long) (seconds * 1000.0)));
    }

    // Reports on stderr and gives play its failure code.
    int broken (const std::string& why)
    {
        std::fprintf (stderr, "soak: %s\n", why.c_str());
        return 1;
    }

    const Options options;
    LabUnit unit;
    std::unique_ptr<QEL::Vardo> device;                  // made and destroyed on the message thread
    std::unique_ptr<juce::AudioProcessorEditor> editor;  // likewise, before the device
    // Stays null until play reaches the session positions; run, sample and summary check for that.
    std::unique_ptr<Automation> automation;

    // Overwritten in play once the session positions are in place.
    Clock::time_point start = Clock::now();
    std::vector<double> refindMs;
    std::vector<std::string> refindFailures;

    std::mutex printLock; // also guards samples while the sampler runs
    std::vector<Sample> samples;
    std::thread sampler;
    std::mutex samplerLock;
    std::condition_variable samplerWake;
    // Atomic because sample() reads it without samplerLock from both threads.
    std::atomic<bool> sampling { false };
    double lastCpu = cpuSeconds(); // the first sample's CPU covers the set-up
    // Paired with lastCpu; both are updated by every sample.
    Clock::time_point lastCpuAt = Clock::now();
};

// Printed for --help (exit 0) and for any bad argument (exit 2).
void printUsage()
{
    std::printf ("vardo_soak --minutes M [--keep-address]\n"
                 "  One controller with its editor open for M minutes against the simulated unit in a\n"
                 "  namespace lab: the unit streams at 50 Hz, the host sets knobs 1-3 every 20 ms, and\n"
                 "  the unit is switched off (3 s) and on again every min(5 min, M/3), once (at half\n"
                 "  time, or as an extra cycle there) coming back at 192.0.2.3 instead of 192.0.2.2.\n"
                 "  Every 30 s: resident memory, threads, open descriptors, CPU. At the end the\n"
                 "  automation stops and host and unit must agree on all 9 knobs within 10 s.\n"
                 "  A re-find counts from power-on until DEVICE_IP is set again and the unit is at\n"
                 "  the host's positions on the knobs not automated (4-9).\n"
                 "  Warm-up: the figures after warm-up are the first sample at or after 2 minutes\n"
                 "  (runs of 2 minutes or less: the first 30-s sample; the one at the start comes\n"
                 "  before the editor has painted).\n"
                 "  --keep-address   the unit's address stays on the network while it is off\n"
                 "                   (connections are refused) instead of leaving it\n"
                 "Needs a display (DISPLAY; without one it starts a private Xvfb) and root inside\n"
                 "scripts/netjail; scripts/soak.sh does both. Exit 1 when host and unit disagree at\n"
                 "the end or a re-find took more than 30 s.\n");
}
} // namespace

// Exits 0 for help, 2 for bad arguments, 1 without a display, and otherwise with the soak's
// result.
int main (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        if (arg == "--help" || arg == "-h")
        {
            printUsage();
            return 0;
        }
        // --minutes with no value falls through to the usage branch; a value atof cannot parse
        // gives 0 and is refused below.
        if (arg == "--minutes" && i + 1 < argc)
            options.minutes = std::atof (argv[++i]);
        else if (arg == "--keep-address")
            options.keepAddress = true;
        else
        {
            printUsage();
            return 2;
        }
    }
    if (options.minutes <= 0)
    {
        printUsage();
        return 2;
    }

    // The fresh home folder is removed only after the framework's scope below has ended.
    const auto home = vardo::test::useFreshHome();
    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto* display = std::getenv ("DISPLAY");
        const bool hasDisplay = display != nullptr && *display != 0;
        // With DISPLAY set, the window manager's atoms are interned on it; without one a private
        // display is started.
        if (hasDisplay ? ! vardo::test::internWindowManagerAtoms (display) : ! vardo::test::usePrivateDisplay (2600, 900))
        {
            std::fprintf (stderr, "soak: no display (DISPLAY '%s', or a private Xvfb)\n", hasDisplay ? display : "");
            return 1;
        }

        // Constructed on this thread, so lastCpu and lastCpuAt begin counting here.
        Soak soak (options);
        std::thread driver (
            [&]
            {
                result = soak.run();
                // Ending the dispatch loop lets this thread leave runDispatchLoop and join the
                // driver.
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });

        // This thread is the message thread: the plug-in's and the editor's work, nothing else.
        juce::MessageManager::getInstance()->runDispatchLoop();
        driver.join();
        // Resets whatever run() could not release; on pointers already reset it does nothing.
        soak.releaseController();
        // Deletes the framework's remaining singletons while the initialiser is still in scope.
        juce::DeletedAtShutdown::deleteAll();
    }
    // Runs after the framework has shut down, so nothing is still writing into the folder.
    home.deleteRecursively();
    return result;
}
