#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace unitsim
{
/** One knob command as the simulated unit received it. */
struct KnobCommand
{
    std::int64_t arrivalMicros = 0;   // monotonic clock (std::chrono::steady_clock), microseconds
    std::string query;                // text after "/knob?", as received
    std::vector<std::pair<std::string, std::string>> pairs;   // id/value pairs read from query
};

/** One HTTP request as the simulated unit received it. */
struct HttpRequest
{
    std::int64_t arrivalMicros = 0;
    std::string path;
};

/** Client of the unit simulator's control channel: one TCP connection, one
    command line out, one reply line back.

    Every unit argument selects a unit by address ("127.0.0.3") or index
    ("1"); an empty text means the first unit. Methods block for at most
    their time-out. Not thread-safe: use one instance per thread. Owned by
    the test that drives the simulator.
*/
class SimControl
{
public:
    SimControl() = default;
    ~SimControl();

    SimControl (const SimControl&) = delete;
    SimControl& operator= (const SimControl&) = delete;

    /** Connects, retrying until timeoutMs have passed. */
    bool connect (const std::string& address, int port, int timeoutMs = 3000);
    void disconnect();
    bool isConnected() const { return fd >= 0; }

    /** Sends one command line and returns the reply line without its line
        end; empty when the channel failed or timed out. */
    std::string request (const std::string& line, int timeoutMs = 5000);

    /** request() on a unit; true when the reply starts with "OK". */
    bool command (const std::string& unit, const std::string& line);

    /** Reply text after "OK " of a command on a unit, or nothing on ERR. */
    std::optional<std::string> query (const std::string& unit, const std::string& line);

    // Front panel
    bool setControl (const std::string& unit, int id, double value, bool overridden = false);
    std::optional<std::pair<double, bool>> control (const std::string& unit, int id);
    bool setMeter (const std::string& unit, int value);
    bool setBrightness (const std::string& unit, double value);

    // Stream
    bool pause (const std::string& unit);
    bool resume (const std::string& unit);
    bool setRate (const std::string& unit, double hz);
    bool setTarget (const std::string& unit, const std::string& address, int port);
    bool setAutoTarget (const std::string& unit, int port = 0);
    bool sendNow (const std::string& unit, int count = 1);
    bool sendRaw (const std::string& unit, const std::string& text);

    // What the unit received
    std::vector<KnobCommand> knobCommands (const std::string& unit);
    bool clearKnobCommands (const std::string& unit);
    std::vector<HttpRequest> requests (const std::string& unit);
    bool clearRequests (const std::string& unit);

    /** Switches a fault, e.g. setFault("", "slow 300") or setFault("", "split 4 20"). */
    bool setFault (const std::string& unit, const std::string& faultAndArgs);
    bool clearFault (const std::string& unit, const std::string& faultName);
    bool clearFaults (const std::string& unit);

    /** The simulator's monotonic clock, microseconds. */
    std::int64_t now();

    /** Ends the simulator process. */
    bool quit();

    /** Reads the id/value pairs of a knob query ("1/12.5/3/0"); a last id
        without a value is dropped. */
    static std::vector<std::pair<std::string, std::string>> parsePairs (const std::string& query);

private:
    static std::string prefix (const std::string& unit);

    int fd = -1;
    std::string pending;
};
} // namespace unitsim
