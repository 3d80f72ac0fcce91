#pragma once

#include "CommandLine.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace unitsim
{
class ControlServer;
class DiscoveryResponder;
class Unit;

/** The whole simulator process: its units, the discovery responder and the
    control channel, and the commands of that channel.

    Created and run by main on the main thread; execute is called on control
    client threads.
*/
class Simulator
{
public:
    explicit Simulator (SimulatorConfig configToUse);
    ~Simulator();

    Simulator (const Simulator&) = delete;
    Simulator& operator= (const Simulator&) = delete;

    bool start (std::string& error);
    void stop();

    /** "READY control=ADDR:PORT units=ADDR,SERIAL;..." */
    std::string readyLine() const;

    /** Blocks until requestQuit is called or waitMicros have passed; true
        when a quit was requested. */
    bool waitForQuit (int waitMs);
    void requestQuit();

    /** Runs one control-channel command and returns its reply line. */
    std::string execute (const std::string& line, bool& quit);

private:
    Unit* findUnit (const std::string& selector);

    SimulatorConfig config;
    std::vector<std::unique_ptr<Unit>> units;
    std::unique_ptr<DiscoveryResponder> discovery;
    std::unique_ptr<ControlServer> control;

    std::mutex quitLock;
    std::condition_variable quitSignal;
    bool quitRequested = false;
};
} // namespace unitsim
