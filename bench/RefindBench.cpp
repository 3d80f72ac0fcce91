// How fast the plug-in's controller meets its unit: at first contact, when a
// project is opened, after the unit was switched off and on again (at its
// address, or with a new one), and when it is switched on after the instance. One unit (serial 0123456789) in a
// two-namespace lab, streaming at 50 Hz. Prints a table with the goals; a
// goal missed is a figure, not a failure. Run it inside scripts/netjail
// (scripts/refind-bench.sh).

#include "LabDriver.h"
#include "TestEnvironment.h"
#include "Vardo.h"

namespace
{
using namespace vardo::bench;
namespace IDs = QEL::IDs;

// The unit is created with both addresses. Each trial starts it at firstAddress, and the
// new-address re-find moves it to whichever of the two it is not using now.
constexpr const char* firstAddress = "192.0.2.2";
constexpr const char* secondAddress = "192.0.2.3";
// Upper bound for each wait on contact, recall, re-find or start-up search. A trial that runs past
// it is listed as a failure, which is the usage text's "never met within 20 s".
constexpr int giveUpMs = 20000;
// Poll interval of the timed waits, so every measured time is only as fine as this.
constexpr int pollMs = 2;

// Three sets of positions that differ for every control.
double frontPanelPosition (int id) { return 10.0 * id + 0.5; }
// For ids 1..9, hand positions run from 191.75 down to 119.75, session positions from 107.25 up to
// 163.25 and front panel positions from 10.5 to 90.5. The fractional parts .75, .25 and .5 keep
// any two sets further apart than the 0.01 tolerance used by hostIsAt.
double handPosition (int id) { return 200.0 - 9.0 * id + 0.75; }
double sessionPosition (int id) { return 100.0 + 7.0 * id + 0.25; }

// Defaults for one run; main overrides them from the command line before the Runner copies them.
struct Options
{
    int trials = 10;
    // How long a power cycle keeps the unit off, counted from the moment power-off was requested.
    int offMs = 3000;
    // Handed to the LabUnit constructor, so it holds for every power cycle of the run.
    bool keepAddress = false;
    // Passed to powerOn only by the re-find trials; the first power-on and the late-unit power-ons
    // leave it out.
    bool lampsLitAfterPowerOn = false;
};

// One row of the printed table: times of the trials that succeeded, the number attempted, and the
// reasons for the rest.
struct Figure
{
    // A goal of 0 prints "-" in both the Goal and Met columns.
    explicit Figure (std::string nameToUse, double goal = 0) : name (std::move (nameToUse)), goalMs (goal) {}

    std::string name;
    double goalMs = 0; // 0: no goal
    // Only successful trials land here, so its size is the "OK" count in the table.
    std::vector<double> ms;
    // Counted before each attempt, so trials that fail or are skipped still count.
    int trials = 0;
    std::vector<std::string> failures;
    std::vector<double> foundMs, lostMs; // re-finds: DEVICE_IP written again; the unit given up after power-off
};

// Copy of three settings-tree values, taken on the message thread so the driver can test them
// without touching the tree.
struct Snapshot
{
    std::string address;
    // The re-find trials treat 2 as "the unit was given up".
    int waiting = 0;
    // Starts true, and first contact counts as done only once it reads false.
    bool initialSync = true;
};

//==============================================================================
/** Builds the lab, runs the trials and prints the table. Driver thread; the
    controller is made, used and destroyed on the message thread. Owned by
    main(), which releases what an interrupted driver left on the message
    thread. */
class Runner
{
public:
    // The unit is built with the keep-address choice, which then applies to all of its power
    // cycles.
    explicit Runner (Options o) : options (o), unit (o.keepAddress) {}

    // Returns 1 if measure throws or reports failures. Cleanup runs whatever measure did: the
    // controller is destroyed on the message thread, the unit powered off and every home directory
    // deleted.
    int run()
    {
        int result = 1;
        try
        {
            result = measure();
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "refind bench: stopped: %s\n", e.what());
        }

        try
        {
            // If this call throws, the controller is left alive, and main releases it through
            // releaseController after the dispatch loop has ended.
            onMessageThread ([this] { device.reset(); });
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "refind bench: could not destroy the controller: %s\n", e.what());
            result = 1;
        }
        unit.powerOff();
        for (auto& home : homes)
            home.deleteRecursively();
        return result;
    }

    // Called by main after the driver thread has joined, on the thread that ran the dispatch loop.
    void releaseController() { device.reset(); }

private:
    // The order of the steps matters. restore leaves its last instance alive as the session that
    // refind and abSwitch use, and lateUnit drops it before it starts.
    int measure()
    {
        // The unit gets both addresses up front and comes up at the first one with its front panel
        // positions.
        if (! unit.create ({ firstAddress, secondAddress }) || ! unit.powerOn (firstAddress, frontPanelPosition))
            return broken (unit.error());

        const auto rssStart = residentMiB();
        const auto cpuStart = cpuSeconds();
        const auto wallStart = Clock::now();

        firstContact();
        if (! restore())
            return broken ("no session to save: " + describe());
        refind (refindSame, false);
        refind (refindNew, true);
        abSwitch();
        lateUnit (lateUntouched, false);
        lateUnit (lateSession, true);

        // CPU share is CPU seconds over wall seconds: 3 s of CPU over a 60 s run prints 5 %.
        print (rssStart, 100.0 * (cpuSeconds() - cpuStart) / (msSince (wallStart) / 1000.0));
        int failed = 0;
        // The exit status counts only the listed failures across all nine figures; a missed goal
        // does not make the run fail.
        for (const auto* figure : { &firstContactFigure, &restoreFigure, &restoreOffThreadFigure, &restoreUnlitFigure, &refindSame, &refindNew, &abFigure, &lateUntouched, &lateSession })
            failed += (int) figure->failures.size();
        return failed == 0 ? 0 : 1;
    }

    //==========================================================================
    Snapshot snapshot()
    {
        // The read runs on the message thread and its result comes back by value to the driver.
        return onMessageThread (
            [this]
            {
                const auto& tree = device->getSettingsTree();
                // The address is trimmed before it is compared with the expected address.
                return Snapshot { tree[IDs::DEVICE_IP].toString().trim().toStdString(), (int) tree[IDs::WAITING_FOR_UNIT],
                                  (bool) tree[IDs::PLUGIN_INIT] };
            });
    }

    // The parameter's atomic: readable from the driver.
    double hostValue (int id) { return *device->getParameterState().getRawParameterValue (juce::String (id)); }

    // True only when all nine parameters, ids 1 to 9 as strings, are within 0.01 of the expected
    // set.
    bool hostIsAt (double (*expected) (int))
    {
        for (int id = 1; id <= 9; ++id)
            if (std::abs (hostValue (id) - expected (id)) > 0.01)
                return false;
        return true;
    }

    // Used in failure texts. Where there is no controller, or the unit reports no position, -1.00
    // is printed instead.
    std::string describe()
    {
        std::string text;
        if (device != nullptr)
        {
            const auto s = snapshot();
            text = "DEVICE_IP '" + s.address + "', WAITING_FOR_UNIT " + std::to_string (s.waiting) + ", PLUGIN_INIT "
                   + (s.initialSync ? "true" : "false") + ";";
        }
        for (int id = 1; id <= 9; ++id)
        {
            const auto p = unit.position (id);
            // snprintf truncates any line longer than the buffer rather than writing past it.
            char line[96];
            std::snprintf (line, sizeof (line), " %d: host %.2f unit %.2f", id, device != nullptr ? hostValue (id) : -1.0,
                           p ? *p : -1.0);
            text += line;
        }
        return text;
    }

    /** A moment later (what the unit streamed meanwhile has arrived), host
        and unit are still at the session's positions. */
    bool staysAtSession()
    {
        // Gives what the unit streamed meanwhile time to arrive, so a recall that is undone right
        // away is caught.
        sleepFor (300);
        return unit.isAt (sessionPosition) && hostIsAt (sessionPosition);
    }

    // Must be called on the message thread; every caller wraps it in onMessageThread.
    void setSessionPositions()
    {
        for (int id = 1; id <= 9; ++id)
        {
            // Moved away first, so the value goes to the unit even where the host has it already.
            auto* p = device->getParameterState().getParameter (juce::String (id));
            p->setValueNotifyingHost (p->convertTo0to1 ((float) sessionPosition (id) - 1.0f));
            p->setValueNotifyingHost (p->convertTo0to1 ((float) sessionPosition (id)));
        }
    }

    /** The knob commands the unit received since they were last cleared. */
    std::string knobCommands()
    {
        // If no command was recorded, a separate sentence is returned instead of this prefix.
        std::string text = "the unit received";
        const auto commands = unit.control().knobCommands ("");
        for (const auto& command : commands)
            text += " /knob?" + command.query;
        return commands.empty() ? "the unit received no knob command" : text;
    }

    // A fresh home is recorded in homes so run() can delete it. The construction itself happens on
    // the message thread.
    void makeDevice (bool freshHome)
    {
        onMessageThread (
            [this, freshHome]
            {
                if (freshHome)
                    homes.push_back (vardo::test::useFreshHome());
                device = std::make_unique<QEL::Vardo>();
            });
    }

    void dropDevice()
    {
        onMessageThread ([this] { device.reset(); });
        // The pause lets the next instance start without the previous one still holding the
        // network.
        sleepFor (300); // its sockets close, its threads end
    }

    //==========================================================================
    /** A fresh instance with nothing saved, the unit at its front panel. */
    void firstContact()
    {
        for (int trial = 0; trial < options.trials; ++trial)
        {
            ++firstContactFigure.trials;
            // The start time is taken on the message thread just before construction, so queueing
            // the call does not count.
            const auto start = onMessageThread (
                [this]
                {
                    homes.push_back (vardo::test::useFreshHome());
                    const auto now = Clock::now();
                    device = std::make_unique<QEL::Vardo>();
                    return now;
                });
            // Contact means DEVICE_IP equals firstAddress and PLUGIN_INIT has turned false.
            const auto met = waitUntil (
                [this]
                {
                    const auto s = snapshot();
                    return s.address == firstAddress && ! s.initialSync;
                },
                giveUpMs, pollMs);
            // Measured when the wait ends, failed or not, but kept only for a success.
            const auto ms = msSince (start);

            // The check that the host took the unit's positions has its own 3 s and is not part of
            // the timed figure.
            if (! met)
                firstContactFigure.failures.push_back ("never took the unit over: " + describe());
            else if (! waitUntil ([this] { return hostIsAt (frontPanelPosition); }, 3000))
                firstContactFigure.failures.push_back ("took over, but not the unit's positions: " + describe());
            else
                firstContactFigure.ms.push_back (ms);
            // Each trial ends by dropping the instance, so the next one starts fresh in a new
            // home.
            dropDevice();
        }
    }

    /** A session whose positions differ from the unit's front panel is saved;
        each trial turns the unit by hand and opens the project again. The last
        instance stays, as the session the re-find trials use. */
    bool restore()
    {
        // Setup: bind a fresh instance, push the session positions to the unit, save the state
        // chunk, then drop that instance.
        makeDevice (true);
        if (! waitUntil ([this] { const auto s = snapshot(); return s.address == firstAddress && ! s.initialSync; }, giveUpMs))
            return false;
        onMessageThread ([this] { setSessionPositions(); });
        if (! waitUntil ([this] { return unit.isAt (sessionPosition); }, 12000))
            return false;
        juce::MemoryBlock chunk;
        onMessageThread ([this, &chunk] { device->getStateInformation (chunk); });
        dropDevice();

        // Three rounds per trial cycle through the three restore figures. With 10 trials there are
        // 30 rounds: 0, 3, … on the message thread with lamps lit; 1, 4, … from the driver thread;
        // 2, 5, … with lamps dark.
        const int rounds = 3 * options.trials;
        for (int trial = 0; trial < rounds; ++trial)
        {
            // In turn: the way most hosts do it, from a host's own thread, and
            // with the knobs moved but their override lamps dark.
            const bool offThread = trial % 3 == 1, lampsLit = trial % 3 != 2;
            // trial % 3 == 1 also satisfies lampsLit, so off-thread rounds always have lit lamps.
            auto& figure = offThread ? restoreOffThreadFigure : lampsLit ? restoreFigure : restoreUnlitFigure;
            ++figure.trials;

            // Turns the unit's knobs to the hand positions with the round's lamp state.
            for (int id = 1; id <= 9; ++id)
                unit.control().setControl ("", id, handPosition (id), lampsLit);
            if (! unit.isAt (handPosition))
            {
                figure.failures.push_back ("the unit could not be turned by hand");
                continue;
            }
            // Cleared so that a failure text lists only the commands the restoring instance sent.
            unit.control().clearKnobCommands ("");

            Clock::time_point start;
            if (offThread)
            {
                // Here the clock starts before construction is even queued, and
                // setStateInformation is called from the driver thread.
                start = Clock::now();
                makeDevice (false);
                device->setStateInformation (chunk.getData(), (int) chunk.getSize());
            }
            else
            {
                start = onMessageThread (
                    [this, &chunk]
                    {
                        const auto now = Clock::now();
                        device = std::make_unique<QEL::Vardo>();
                        device->setStateInformation (chunk.getData(), (int) chunk.getSize());
                        return now;
                    });
            }

            // Success means the unit reaching the saved positions; the host side is checked
            // afterwards by staysAtSession.
            const auto recalled = waitUntil ([this] { return unit.isAt (sessionPosition); }, giveUpMs, pollMs);
            const auto ms = msSince (start);
            if (! recalled)
                figure.failures.push_back ("the unit never took the project's positions: " + describe() + "; " + knobCommands());
            else if (! staysAtSession())
                figure.failures.push_back ("reached, then left the project's positions: " + describe() + "; " + knobCommands());
            else
                figure.ms.push_back (ms);

            // The last round's instance is kept, as the session the re-find trials run against.
            if (trial + 1 < rounds)
                dropDevice();
        }
        // Returns true once the chunk exists; failed rounds are counted later from the figures.
        return true;
    }

    /** The unit switched off (its address gone, unless --keep-address), on
        again after the off time with its front panel moved. */
    void refind (Figure& figure, bool newAddress)
    {
        // The trial's time runs from power-on until the address is written back and host and unit
        // both sit at the session's positions.
        for (int trial = 0; trial < options.trials; ++trial)
        {
            ++figure.trials;
            // Whatever went before (a restore, a failed trial) left: the session's positions, set in the host.
            const auto agree = [this] { return unit.isAt (sessionPosition) && hostIsAt (sessionPosition); };
            // The positions are re-sent only when host or unit has drifted from the session.
            if (! agree())
                onMessageThread ([this] { setSessionPositions(); });
            // Disagreement at this point ends the whole measure, not just this trial.
            if (! waitUntil (agree, 5000))
            {
                figure.failures.push_back ("host and unit disagree before the power cycle: " + describe());
                return;
            }

            // With a new address the unit alternates between the two; otherwise it returns where
            // it was.
            const auto backAt = newAddress ? std::string (unit.address() == firstAddress ? secondAddress : firstAddress)
                                           : unit.address();
            const auto off = Clock::now();
            unit.powerOff();
            // How long the controller took to mark the silent unit as given up, counted from
            // power-off.
            if (waitUntil ([this] { return snapshot().waiting == 2; }, 5000))
                figure.lostMs.push_back (msSince (off));
            else
                figure.failures.push_back ("the silent unit was never given up: " + describe());
            // Sleeps the remainder of the off time, never less than zero. With offMs 3000 and the
            // unit given up after 1200 ms, it sleeps 1800 ms.
            sleepFor (std::max (0, options.offMs - (int) msSince (off)));

            Clock::time_point on;
            // powerOn fills in the power-on moment, and all times of this trial are counted from
            // it.
            if (! unit.powerOn (backAt, frontPanelPosition, &on, options.lampsLitAfterPowerOn))
            {
                figure.failures.push_back (unit.error());
                return;
            }

            // Recorded at the first poll where DEVICE_IP shows the expected address, even if
            // agreement comes later or never.
            std::optional<double> foundMs;
            const auto back = waitUntil (
                [&]
                {
                    if (snapshot().address != backAt)
                        return false;
                    if (! foundMs)
                        foundMs = msSince (on);
                    return unit.isAt (sessionPosition) && hostIsAt (sessionPosition);
                },
                giveUpMs, pollMs);
            const auto ms = msSince (on);
            if (foundMs)
                figure.foundMs.push_back (*foundMs);

            // The failure text tells whether the unit was found again but never agreed with the
            // host, or was never found at all.
            if (! back)
                figure.failures.push_back ((foundMs ? "found, but host and unit never agreed on the session: "
                                                    : "never found again: ")
                                           + describe());
            else if (! staysAtSession())
                figure.failures.push_back ("reached, then left the session's positions: " + describe());
            else
                figure.ms.push_back (ms);
        }
    }

    /** The session's A at its positions, B with the unit's hand positions:
        each trial switches to the other and times the unit reaching it. */
    void abSwitch()
    {
        // Makes B active and gives it the hand positions, so A keeps the session's positions and
        // the two settings differ on every knob.
        onMessageThread (
            [this]
            {
                auto& session = device->getEditSession();
                if (! session.isBActive())
                    session.switchAB();
                for (int id = 1; id <= 9; ++id)
                {
                    auto* p = device->getParameterState().getParameter (juce::String (id));
                    p->setValueNotifyingHost (p->convertTo0to1 ((float) handPosition (id)));
                }
            });
        // If B never reaches the unit, no switch trial runs.
        if (! waitUntil ([this] { return unit.isAt (handPosition); }, 5000))
        {
            abFigure.failures.push_back ("setting B never reached the unit: " + describe());
            return;
        }
        for (int trial = 0; trial < options.trials; ++trial)
        {
            ++abFigure.trials;
            // The pause lets the previous switch settle before the next one is timed.
            sleepFor (200);
            bool toB = false;
            const auto start = onMessageThread (
                [this, &toB]
                {
                    const auto now = Clock::now();
                    auto& session = device->getEditSession();
                    session.switchAB();
                    // Read after the switch, so the expected target follows whichever setting is
                    // now active.
                    toB = session.isBActive();
                    return now;
                });
            const auto expected = toB ? handPosition : sessionPosition;
            // Polls every 1 ms, because this figure's goal is 50 ms.
            if (waitUntil ([&] { return unit.isAt (expected); }, 5000, 1))
                abFigure.ms.push_back (msSince (start));
            else
                abFigure.failures.push_back ("the unit never reached the other setting: " + describe());
        }
    }

    /** A fresh instance starts with the unit off and works offline (with
        the session's positions set, for `changed`); the unit is switched on
        at a different moment of the instance's search cycle each trial. */
    void lateUnit (Figure& figure, bool changed)
    {
        // Drops the session instance and switches the unit off, so each trial starts with no unit
        // on the network.
        dropDevice();
        unit.powerOff();
        for (int trial = 0; trial < options.trials; ++trial)
        {
            ++figure.trials;
            makeDevice (true);
            // The busy test is polled on the message thread until the instance's start-up search
            // has ended.
            if (! waitUntil ([this] { return onMessageThread ([this] { return ! device->getDeviceLink()->isBusy(); }); }, giveUpMs))
            {
                figure.failures.push_back ("the start-up search never ended: " + describe());
                dropDevice();
                continue;
            }
            // For the changed case, the session positions are set while the unit is still off.
            if (changed)
                onMessageThread ([this] { setSessionPositions(); });

            // Somewhere in the pauses, which grow to 5 s.
            sleepFor (1500 + (trial * 1700) % 6000);

            // The sleep just above is 1500 + (trial*1700) % 6000 ms. For trials 0 to 4 that is
            // 1500, 3200, 4900, 6600 and 2300 ms, so power-on falls at a different point of the
            // search each time.
            Clock::time_point on;
            if (! unit.powerOn (firstAddress, frontPanelPosition, &on))
            {
                figure.failures.push_back (unit.error());
                return;
            }
            // An untouched instance should take the unit's front panel positions; a changed one
            // should push the session's positions to the unit.
            const auto expected = changed ? sessionPosition : frontPanelPosition;
            std::optional<double> boundMs;
            const auto done = waitUntil (
                [&]
                {
                    if (snapshot().address != firstAddress)
                        return false;
                    if (! boundMs)
                        boundMs = msSince (on);
                    return unit.isAt (expected) && hostIsAt (expected);
                },
                giveUpMs, pollMs);
            const auto ms = msSince (on);
            if (boundMs)
                figure.foundMs.push_back (*boundMs);
            if (! done)
                figure.failures.push_back ((boundMs ? "bound, but host and unit never agreed: " : "never bound: ") + describe());
            else
                figure.ms.push_back (ms);

            // Each trial ends with no instance and the unit off, as the next one expects.
            dropDevice();
            unit.powerOff();
        }
    }

    //==========================================================================
    void print (double rssStart, double cpuPercent)
    {
        std::printf ("\nRe-finding the bound unit (serial %s), %d trials each; the unit streams 50/s; a power cycle keeps it off "
                     "%.1f s, %s, and comes back with its front panel moved (override lamps %s). Times polled every %d ms.\n\n",
                     LabUnit::serial, options.trials, options.offMs / 1000.0,
                     options.keepAddress ? "its address staying on the network (refusing)" : "its address gone from the network",
                     options.lampsLitAfterPowerOn ? "lit" : "dark", pollMs);
        std::printf ("| Measure | OK / trials | Median (ms) | Worst (ms) | Goal | Met |\n");
        std::printf ("|---|---:|---:|---:|---|---|\n");
        for (const auto* figure : { &firstContactFigure, &restoreFigure, &restoreOffThreadFigure, &restoreUnlitFigure, &refindSame, &refindNew, &abFigure, &lateUntouched, &lateSession })
        {
            std::string goal = "-", met = "-";
            if (figure->goalMs > 0)
            {
                goal = "<= " + std::to_string ((int) figure->goalMs) + " ms";
                // With goal 300, a median of 250 and a worst of 400, the Met column reads "median
                // yes, worst no".
                met = figure->ms.empty() ? "no data"
                      : worst (figure->ms) <= figure->goalMs ? "yes"
                      : median (figure->ms) <= figure->goalMs ? "median yes, worst no"
                                                             : "no";
            }
            // Median and worst are printed for the successful times only.
            std::printf ("| %s | %d / %d | %.0f | %.0f | %s | %s |\n", figure->name.c_str(), (int) figure->ms.size(),
                         figure->trials, median (figure->ms), worst (figure->ms), goal.c_str(), met.c_str());
        }

        std::printf ("\n");
        // How long after power-on DEVICE_IP was first written, from the late-unit trials.
        for (const auto* figure : { &lateUntouched, &lateSession })
            std::printf ("%s: DEVICE_IP written %.0f ms median, %.0f ms worst after power-on\n", figure->name.c_str(),
                         median (figure->foundMs), worst (figure->foundMs));
        // For the re-find figures: the time to give the silent unit up, and the time to write
        // DEVICE_IP again after power-on.
        for (const auto* figure : { &refindSame, &refindNew })
            std::printf ("%s: unit given up %.0f ms (median) after power-off; DEVICE_IP written again %.0f ms median, "
                         "%.0f ms worst after power-on\n",
                         figure->name.c_str(), median (figure->lostMs), median (figure->foundMs), worst (figure->foundMs));
        std::printf ("Process: RSS %.1f -> %.1f MiB, CPU %.0f %% of one core over the run\n", rssStart, residentMiB(), cpuPercent);

        // Puts a blank line before the first failure only.
        bool any = false;
        for (const auto* figure : { &firstContactFigure, &restoreFigure, &restoreOffThreadFigure, &restoreUnlitFigure, &refindSame, &refindNew, &abFigure, &lateUntouched, &lateSession })
            for (const auto& failure : figure->failures)
            {
                std::printf ("%sFAILED %s: %s\n", any ? "" : "\n", figure->name.c_str(), failure.c_str());
                any = true;
            }
    }

    // Reports a setup error, one that stops the run before any table is printed, and yields exit
    // status 1.
    int broken (const std::string& why)
    {
        std::fprintf (stderr, "refind bench: %s\n", why.c_str());
        return 1;
    }

    const Options options;
    LabUnit unit;
    std::unique_ptr<QEL::Vardo> device; // made and destroyed on the message thread
    // Every home handed out during the run, all deleted in run().
    std::vector<juce::File> homes;

    // Figures with a goal: 1300 ms for contact, 300 ms for each restore, 50 ms for A/B and 7000 ms
    // for the late unit. The re-find figures have none.
    Figure firstContactFigure { "First contact: construction -> DEVICE_IP set, PLUGIN_INIT false", 1300 };
    Figure restoreFigure { "Restore fast path: construction + chunk (message thread) -> unit at the session's 9 knobs; unit turned by hand (override lamps lit)", 300 };
    Figure restoreOffThreadFigure { "Restore fast path, the same with the chunk set from a host thread", 300 };
    Figure restoreUnlitFigure { "Restore fast path (message thread), knobs moved with override lamps dark", 300 };
    Figure refindSame { "Re-find, same address: power-on -> unit at the session's positions" };
    Figure refindNew { "Re-find, new address (alternating .3/.2): power-on -> unit at the session's positions" };
    Figure abFigure { "A/B switch: switch -> unit at the other setting's 9 knobs", 50 };
    Figure lateUntouched { "Unit switched on after a fresh instance: power-on -> bound, host at the unit's positions", 7000 };
    Figure lateSession { "Unit switched on after an instance changed offline: power-on -> bound, unit at the session's positions", 7000 };
};

void printUsage()
{
    std::printf ("vardo_refind_bench [--trials N] [--off-seconds S] [--keep-address] [--lamps-lit]\n"
                 "  --trials N        trials per measure (default 10)\n"
                 "  --off-seconds S   how long a power cycle keeps the unit off (default 3)\n"
                 "  --keep-address    the unit's address stays on the network while it is off\n"
                 "                    (connections are refused) instead of leaving it\n"
                 "  --lamps-lit       the front panel moved during a power cycle has its override\n"
                 "                    lamps lit (as turning by hand does); default dark\n"
                 "Run inside scripts/netjail (it builds a namespace lab and needs root there).\n"
                 "Exit 1 when something did not work at all: a unit never met within 20 s, or\n"
                 "host and unit ending elsewhere than where they should (each case is listed).\n"
                 "A missed goal is printed, not failed.\n");
}
} // namespace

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
        // Trials are at least 1, so a non-numeric value gives 1. Negative off times become 0, and
        // 2.5 seconds becomes 2500 ms.
        if (arg == "--trials" && i + 1 < argc)
            options.trials = std::max (1, std::atoi (argv[++i]));
        else if (arg == "--off-seconds" && i + 1 < argc)
            options.offMs = (int) (std::max (0.0, std::atof (argv[++i])) * 1000.0);
        else if (arg == "--keep-address")
            options.keepAddress = true;
        else if (arg == "--lamps-lit")
            options.lampsLitAfterPowerOn = true;
        else
        {
            // An unknown argument, or an option missing its value, prints the usage and exits with
            // 2.
            printUsage();
            return 2;
        }
    }

    // This process's own home, deleted after JUCE has shut down.
    const auto home = vardo::test::useFreshHome();
    int result = 1;
    {
        // JUCE lives for this scope. The Runner is declared inside it, so it is destroyed before
        // JUCE shuts down.
        juce::ScopedJuceInitialiser_GUI juce;
        Runner runner (options);
        // The driver runs all the trials, then stops the dispatch loop so this thread can carry
        // on.
        std::thread driver (
            [&]
            {
                result = runner.run();
                juce::MessageManager::getInstance()->stopDispatchLoop();
            });

        // This thread is the message thread: the plug-in's work and nothing else.
        juce::MessageManager::getInstance()->runDispatchLoop();
        // The loop has returned, and the driver is joined before its leftovers are released.
        driver.join();
        // Releases any controller that run() failed to destroy, on the thread that served as the
        // message thread.
        runner.releaseController();
        // Deletes JUCE's shutdown singletons while JUCE is still initialised.
        juce::DeletedAtShutdown::deleteAll();
    }
    home.deleteRecursively();
    return result;
}
