// Several instances and several units on one computer, in the namespace lab:
// fresh instances each taking a unit of their own, and a project of 16
// instances reopened with the units where they were and with their addresses
// rotated. Sweeps are counted at the simulated units (one discovery answer
// per unit per sweep). Figures, not tests: a missed goal is printed.
//   scripts/directory-bench.sh [--trials N]

#include "LabDriver.h"
#include "TestEnvironment.h"
#include "UnitDirectory.h"
#include "Vardo.h"

#include <map>
#include <set>

using namespace vardo::bench;
namespace IDs = QEL::IDs;

namespace
{
// Four serials and four addresses, paired by index: powerOn puts serial i at addresses[(i +
// rotation) % 4], and serials.size() stands for the number of units in answerSpreadMs, sweepsSeen
// and reopenProject.
const std::vector<std::string> serials { "0123456789", "1111111111", "2222222222", "3333333333" };
const std::vector<std::string> addresses { "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5" };

// Session positions end in .5 and front-panel positions in .25, so a reading within 0.01 of
// sessionOf can never be a panel position left over; e.g. unit 1, control 3 is 60.5 in a session
// and 17.25 on the panel.
double sessionOf (size_t unit, int id) { return 20.0 + 9.0 * id + 13.0 * (double) unit + 0.5; }
double panelOf (size_t unit, int id) { return 5.0 * id + 2.0 * (double) unit + 0.25; }

// Holds one plug-in instance; the vector of these is created, read and cleared only inside
// onMessageThread calls.
struct Instance
{
    std::unique_ptr<QEL::Vardo> device;
};

// Drives the whole bench from a thread of its own, handing every instance operation to the message
// thread and reading the simulated units through their control channel.
class Runner
{
public:
    explicit Runner (int trialsToUse) : trials (trialsToUse) {}

    // Runs the fresh trials, then the answer spread, then the reopen trials, and prints one table;
    // returns 1 at once if the lab or the simulator cannot start, else 0 only when every fresh
    // trial found four distinct units and every reopen recalled.
    int run()
    {
        if (! lab.create (addresses))
        {
            fail ("lab: " + lab.error());
            return 1;
        }

        std::vector<double> freshTimes, restoreTimes, rotatedTimes;
        std::vector<int> freshSweeps, restoreSweeps, rotatedSweeps;
        bool allOwnUnits = true, allRecalled = true;

        for (int t = 0; t < trials; ++t)
        {
            // Each fresh trial starts the simulated units anew at the unrotated addresses.
            if (! powerOn (0))
                return 1;
            const auto [ms, sweeps, distinct] = freshInstances();
            freshTimes.push_back (ms);
            freshSweeps.push_back (sweeps);
            // Four distinct serials means each of the four instances took a unit of its own.
            allOwnUnits = allOwnUnits && distinct == 4;
            std::printf ("fresh trial %d: %.0f ms after the last creation, %d sweep(s), %d distinct units\n", t + 1, ms, sweeps, distinct);
        }

        // How far apart the four units' answers to one hello arrive: what the
        // grace after the first free answer must cover.
        std::vector<double> spreads;
        // A single power-on serves every spread trial, with 100 ms between sweeps.
        if (! powerOn (0))
            return 1;
        for (int t = 0; t < trials; ++t)
        {
            spreads.push_back (answerSpreadMs());
            sleepFor (100);
        }

        for (int t = 0; t < trials; ++t)
        {
            for (int rotation : { 0, 1 })
            {
                // The project is always made with the units unrotated; the second powerOn then
                // moves them before the reopen.
                if (! powerOn (0) || ! makeProject())
                    return 1;
                if (! powerOn ((size_t) rotation))
                    return 1;
                // The rotation argument goes unused: the map at already holds where each serial
                // now is.
                const auto [ms, sweeps, ok] = reopenProject ((size_t) rotation);
                (rotation == 0 ? restoreTimes : rotatedTimes).push_back (ms);
                (rotation == 0 ? restoreSweeps : rotatedSweeps).push_back (sweeps);
                allRecalled = allRecalled && ok;
                std::printf ("reopen trial %d (%s): %.0f ms, %d sweep(s), %s\n", t + 1, rotation == 0 ? "units in place" : "addresses rotated", ms,
                             sweeps, ok ? "every instance on its serial, host = unit" : "NOT RECALLED");
            }
        }
        sim.stop();

        // An empty list gives 0 sweeps.
        const auto maxOf = [] (const std::vector<int>& v) { return v.empty() ? 0 : *std::max_element (v.begin(), v.end()); };
        std::printf ("\n| measure | median | worst | sweeps (worst) | goal |\n|---|---|---|---|---|\n");
        std::printf ("| 4 fresh instances, 4 units: last creation -> all connected | %.0f ms | %.0f ms | %d | 1.5 s, one sweep, each on its own unit (%s) |\n",
                     median (freshTimes), worst (freshTimes), maxOf (freshSweeps), allOwnUnits ? "met" : "NOT MET");
        std::printf ("| 16 instances restored, units in place: first restore -> host = unit everywhere | %.0f ms | %.0f ms | %d | at most one sweep |\n",
                     median (restoreTimes), worst (restoreTimes), maxOf (restoreSweeps));
        std::printf ("| 16 instances restored, unit addresses rotated | %.0f ms | %.0f ms | %d | at most one sweep, each on its serial (%s) |\n",
                     median (rotatedTimes), worst (rotatedTimes), maxOf (rotatedSweeps), allRecalled ? "met" : "NOT MET");
        std::printf ("| 4 units answering one hello: first answer -> last answer | %.1f ms | %.1f ms | - | within the grace after the first free answer (%d ms) |\n",
                     median (spreads), worst (spreads), QEL::UnitDirectory::freeGraceMs);
        return allOwnUnits && allRecalled ? 0 : 1;
    }

    /** One sweep on the wire of the bench's own, until all four answered. */
    double answerSpreadMs()
    {
        // The flag findInterfaceTargets sets is not read here.
        bool unused = false;
        std::vector<double> arrivals;
        const auto start = Clock::now();
        QEL::Broadcast::sweepOnWire (QEL::Broadcast::findInterfaceTargets (unused), QEL::Deadline::afterMs (QEL::Broadcast::answerWaitMs),
                                     [&] (const QEL::Broadcast::Answers& answers, int, int)
                                     {
                                         // Each answer gets the time the callback first sees it,
                                         // so answers that arrive between two calls share one
                                         // stamp.
                                         while (arrivals.size() < answers.size())
                                             arrivals.push_back (msSince (start));
                                         // Ends the sweep as soon as all four units have answered,
                                         // else keeps listening until the deadline.
                                         return answers.size() >= serials.size() ? QEL::Broadcast::Steer::end : QEL::Broadcast::Steer::listen;
                                     });
        // Fewer than four answers before the deadline gives -1, which still goes into the spread
        // figures.
        if (arrivals.size() < serials.size())
            return -1.0;
        return arrivals.back() - arrivals.front();
    }

    // Destroys instances left behind when run returned early, for example after makeProject failed
    // before its clear.
    void release()
    {
        instances.clear();
    }

private:
    /** The four units, unit i at addresses[(i + rotation) % 4], panels at panelOf. */
    bool powerOn (size_t rotation)
    {
        // Stops the previous simulator so that each call starts one with this rotation's mapping
        // in at.
        sim.stop();
        std::vector<std::string> args;
        for (size_t i = 0; i < serials.size(); ++i)
        {
            at[serials[i]] = addresses[(i + rotation) % addresses.size()];
            args.insert (args.end(), { "--unit", at[serials[i]] + "," + serials[i] });
        }
        // The control channel stays at the first address whatever the rotation, since every unit
        // is reached through it by address.
        args.insert (args.end(), { "--rate", "50", "--stream-port", "9123", "--control", addresses[0] + ":7000" });
        if (! sim.start (args, lab.enterUnitNamespace()))
            return fail ("simulator: " + sim.error());
        // Sets the nine controls of each unit to its front-panel positions, distinct per unit.
        for (size_t i = 0; i < serials.size(); ++i)
            for (int id = 1; id <= 9; ++id)
                if (! sim.control.setControl (at[serials[i]], id, panelOf (i, id)))
                    return fail ("front panel");
        return true;
    }

    // Each unit answers once per sweep, so the largest discovery counter among the units is the
    // number of sweeps; the 10 skips the text "discovery=".
    int sweepsSeen()
    {
        int most = 0;
        for (const auto& s : serials)
            if (const auto stats = sim.control.query (at[s], "stats"))
                if (const auto p = stats->find ("discovery="); p != std::string::npos)
                    most = std::max (most, std::stoi (stats->substr (p + 10)));
        return most;
    }

    static bool connected (QEL::Vardo& d)
    {
        // Connected means an address that is not blank after trimming and PLUGIN_INIT false.
        return d.getSettingsTree()[IDs::DEVICE_IP].toString().trim().isNotEmpty() && ! (bool) d.getSettingsTree()[IDs::PLUGIN_INIT];
    }

    // Times from the last of four creations until all four are connected; the result of waitUntil
    // is not checked, so a timeout still gives a time, and the distinct count shows the failure.
    std::tuple<double, int, int> freshInstances()
    {
        Clock::time_point last;
        for (int i = 0; i < 4; ++i)
            onMessageThread ([&]
                             {
                                 instances.push_back ({ std::make_unique<QEL::Vardo>() });
                                 last = Clock::now();
                             });

        waitUntil ([&] { return onMessageThread ([&] { return std::all_of (instances.begin(), instances.end(), [] (auto& i) { return connected (*i.device); }); }); },
                   20000, 5);
        const auto ms = msSince (last);

        std::set<juce::String> distinct;
        onMessageThread ([&] { for (auto& i : instances) distinct.insert (i.device->getSettingsTree()[IDs::SERIAL].toString()); });
        const auto sweeps = sweepsSeen();
        onMessageThread ([&] { instances.clear(); });
        return { ms, sweeps, (int) distinct.size() };
    }

    /** Four fresh instances, each on its unit at its session's positions;
        the project holds each one's state four times (duplicated tracks). */
    bool makeProject()
    {
        // Builds 16 chunks: four copies of each instance's state in a row, each tagged with the
        // serial that instance was on.
        chunks.clear();
        for (int i = 0; i < 4; ++i)
            onMessageThread ([&] { instances.push_back ({ std::make_unique<QEL::Vardo>() }); });
        if (! waitUntil ([&] { return onMessageThread ([&] { return std::all_of (instances.begin(), instances.end(), [] (auto& i) { return connected (*i.device); }); }); },
                         20000, 5))
            return fail ("the project's instances never connected");

        onMessageThread ([&]
                         {
                             for (auto& i : instances)
                             {
                                 const auto serial = i.device->getSettingsTree()[IDs::SERIAL].toString().toStdString();
                                 // The unit index follows the serial's place in serials, so
                                 // sessionOf gives the same positions reopenProject later checks
                                 // against.
                                 const auto unit = (size_t) (std::find (serials.begin(), serials.end(), serial) - serials.begin());
                                 for (int id = 1; id <= 9; ++id)
                                 {
                                     auto* p = i.device->getParameterState().getParameter (juce::String (id));
                                     // The session's position goes through the parameter's own
                                     // normalisation before it is set.
                                     p->setValueNotifyingHost (p->convertTo0to1 ((float) sessionOf (unit, id)));
                                 }
                             }
                         });
        // Gives the parameter changes time before the states are saved.
        sleepFor (500);
        onMessageThread ([&]
                         {
                             for (auto& i : instances)
                             {
                                 juce::MemoryBlock chunk;
                                 i.device->getStateInformation (chunk);
                                 for (int copy = 0; copy < 4; ++copy)
                                     chunks.push_back ({ i.device->getSettingsTree()[IDs::SERIAL].toString().toStdString(), chunk });
                             }
                             instances.clear();
                         });
        return true;
    }

    // Restores all 16 chunks into fresh instances and times from before the first restore until
    // every instance is on its serial's current address and every unit shows its session
    // positions.
    std::tuple<double, int, bool> reopenProject (size_t)
    {
        const auto start = Clock::now();
        for (auto& [serial, chunk] : chunks)
            onMessageThread ([&, chunkCopy = chunk]
                             {
                                 instances.push_back ({ std::make_unique<QEL::Vardo>() });
                                 instances.back().device->setStateInformation (chunkCopy.getData(), (int) chunkCopy.getSize());
                             });

        const auto allThere = [&]
        {
            const bool hosts = onMessageThread ([&]
                                                {
                                                    for (size_t k = 0; k < instances.size(); ++k)
                                                    {
                                                        auto& d = *instances[k].device;
                                                        // Instances are created in chunk order, so instance
                                                        // k belongs to the serial of chunk k.
                                                        const auto& serial = chunks[k].first;
                                                        if (d.getSettingsTree()[IDs::DEVICE_IP].toString().trim().toStdString() != at[serial])
                                                            return false;
                                                    }
                                                    return true;
                                                });
            if (! hosts)
                return false;
            for (size_t u = 0; u < serials.size(); ++u)
                for (int id = 1; id <= 9; ++id)
                {
                    // A missing reading counts as not there yet, the same as a position more than
                    // 0.01 away.
                    const auto reading = sim.control.control (at[serials[u]], id);
                    if (! reading || std::abs (reading->first - sessionOf (u, id)) > 0.01)
                        return false;
                }
            return true;
        };
        // On a timeout ok is false, and the elapsed time is still reported.
        const bool ok = waitUntil (allThere, 20000, 5);
        const auto ms = msSince (start);
        const auto sweeps = sweepsSeen();
        onMessageThread ([&] { instances.clear(); });
        return { ms, sweeps, ok };
    }

    // Prints the reason and returns false, so powerOn and makeProject can fail in one line.
    bool fail (const std::string& why)
    {
        std::fprintf (stderr, "directory bench: %s\n", why.c_str());
        return false;
    }

    const int trials;
    vardo::test::NetLab lab;
    vardo::test::SimUnits sim;
    std::map<std::string, std::string> at; // serial -> address now
    std::vector<Instance> instances;
    // Each saved state paired with the serial its instance was on when saved.
    std::vector<std::pair<std::string, juce::MemoryBlock>> chunks;
};
} // namespace

int main (int argc, char** argv)
{
    // Five trials by default; --trials is held to at least 1, so a number that does not parse
    // gives 1.
    int trials = 5;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        if (arg == "--trials" && i + 1 < argc)
            trials = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::printf ("vardo_directory_bench [--trials N]\n  Run inside scripts/netjail (it builds a namespace lab and needs root there).\n");
            // Help exits with 0, any other unknown argument with 2.
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    // Every instance reads and writes settings under a throw-away home folder, removed once the
    // framework has shut down.
    const auto home = vardo::test::useFreshHome();
    int result = 1;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Runner runner (trials);
        // This thread runs the message loop while the driver thread works; stopping the loop after
        // run returns lets join proceed.
        std::thread driver ([&]
                            {
                                result = runner.run();
                                juce::MessageManager::getInstance()->stopDispatchLoop();
                            });
        juce::MessageManager::getInstance()->runDispatchLoop();
        driver.join();
        // Instances still alive are destroyed while the framework is still initialised, before
        // deleteAll and the initialiser's end.
        runner.release();
        juce::DeletedAtShutdown::deleteAll();
    }
    home.deleteRecursively();
    return result;
}
