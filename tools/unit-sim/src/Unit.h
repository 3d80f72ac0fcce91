#pragma once

#include "RequestLog.h"
#include "UnitState.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace unitsim
{
class HttpServer;
class StateStreamer;

/** How one unit is set up at start. */
struct UnitConfig
{
    in_addr address {};
    std::string serial;
    std::string typeText = "Vardo";
    std::string deviceTag = "VARDORC";
    std::uint16_t httpPort = 80;
    UnitState initialState;
};

/** One simulated unit: its address and serial number, its state, its HTTP
    server and its state stream. Discovery is answered for all units together
    by the DiscoveryResponder.

    Owned by the Simulator. Its state is read and changed from the control
    channel, the HTTP connection threads and the stream thread; every access
    goes through the unit's lock.
*/
class Unit
{
public:
    explicit Unit (UnitConfig config);
    ~Unit();

    Unit (const Unit&) = delete;
    Unit& operator= (const Unit&) = delete;

    /** Opens port 80 (unless "noserver" is on) and starts the stream. */
    bool start (std::string& error);
    void stop();

    in_addr address() const { return config.address; }
    const std::string& addressText() const { return addressString; }
    const std::string& serial() const { return config.serial; }
    const std::string& typeText() const { return config.typeText; }
    const std::string& deviceTag() const { return config.deviceTag; }
    std::uint16_t httpPort() const { return config.httpPort; }

    /** A copy of the current state. */
    UnitState state() const;

    /** Changes the state under the lock, then lets the servers see it. */
    template <typename Function>
    void update (Function&& change)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            change (current);
        }
        stateChanged();
    }

    /** Applies the id/value pairs of a knob command ("1/12.5/3/0"). Valid
        pairs are applied even when others are not; returns false when anything
        in the query was malformed. */
    bool applyKnobQuery (const std::string& query);

    /** Text the unit answers a discovery query with. */
    std::string discoveryAnswer() const;

    RequestLog& log() { return requestLog; }
    HttpServer& http() { return *httpServer; }
    StateStreamer& streamer() { return *stateStreamer; }

    struct Counters
    {
        std::atomic<std::uint64_t> datagrams { 0 };
        std::atomic<std::uint64_t> discoveryAnswers { 0 };
        std::atomic<std::uint64_t> httpRequests { 0 };
        std::atomic<std::uint64_t> probes { 0 };
        std::atomic<std::uint64_t> knobCommands { 0 };
    };

    Counters& counters() { return counterValues; }

private:
    void stateChanged();

    const UnitConfig config;
    const std::string addressString;

    mutable std::mutex lock;
    UnitState current;

    RequestLog requestLog;
    Counters counterValues;
    std::unique_ptr<HttpServer> httpServer;
    std::unique_ptr<StateStreamer> stateStreamer;
};
} // namespace unitsim
