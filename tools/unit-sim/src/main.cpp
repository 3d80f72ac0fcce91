// unit-sim: plays one or more Vardo units on the network, for tests and demos.

#include "CommandLine.h"
#include "Log.h"
#include "Simulator.h"

#include <csignal>
#include <cstdio>
#include <iostream>

int main (int argc, char** argv)
{
    unitsim::SimulatorConfig config;
    std::string error;
    switch (unitsim::CommandLine::parse (argc, argv, config, error))
    {
        case unitsim::CommandLine::Outcome::help:
            std::cout << unitsim::CommandLine::usage();
            return 0;
        case unitsim::CommandLine::Outcome::error:
            std::cerr << "unit-sim: " << error << "\n(see unit-sim --help)\n";
            return 2;
        case unitsim::CommandLine::Outcome::run:
            break;
    }
    unitsim::log::setVerbose (config.verbose);

    // Signals are taken by the main thread alone, polled below; every thread
    // started from here on inherits the blocked mask.
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    sigaddset (&signals, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
    std::signal (SIGPIPE, SIG_IGN);

    unitsim::Simulator simulator (config);
    if (! simulator.start (error))
    {
        unitsim::log::error (error);
        simulator.stop();
        return 1;
    }

    std::printf ("%s\n", simulator.readyLine().c_str());
    std::fflush (stdout);

    const timespec pollInterval { 0, 50 * 1000 * 1000 };
    for (;;)
    {
        if (sigtimedwait (&signals, nullptr, &pollInterval) > 0)
            break;
        if (simulator.waitForQuit (0))
            break;
    }

    simulator.stop();
    return 0;
}
