#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace unitsim
{
/** What one unit has been asked over HTTP, with arrival times (monotonic
    microseconds, see net::nowMicros).

    Owned by its Unit; written by HTTP connection threads, read and cleared by
    the control channel. Thread-safe. Each list keeps at most maxEntries.
*/
class RequestLog
{
public:
    struct Entry
    {
        std::int64_t arrivalMicros = 0;
        std::string text;
    };

    static constexpr std::size_t maxEntries = 100000;

    /** Any request: its path as received. */
    void addRequest (std::int64_t arrivalMicros, const std::string& path);

    /** A knob command: the text after "/knob?". */
    void addKnobCommand (std::int64_t arrivalMicros, const std::string& query);

    std::vector<Entry> requests() const;
    std::vector<Entry> knobCommands() const;
    void clearRequests();
    void clearKnobCommands();

private:
    mutable std::mutex lock;
    std::vector<Entry> requestEntries;
    std::vector<Entry> knobEntries;
};
} // namespace unitsim
