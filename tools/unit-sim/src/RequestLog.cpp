/*
 * Keeps two lists, request paths and knob queries, each entry with its arrival time, behind one
 * mutex; connection threads add and readers get copies. Each list stops growing at maxEntries
 * until cleared.
 */
#include "RequestLog.h"

namespace unitsim
{
void RequestLog::addRequest (std::int64_t arrivalMicros, const std::string& path)
{
    std::lock_guard<std::mutex> guard (lock);
    // Past the cap new entries are dropped, so the oldest stay.
    if (requestEntries.size() < maxEntries)
        requestEntries.push_back ({ arrivalMicros, path });
}

void RequestLog::addKnobCommand (std::int64_t arrivalMicros, const std::string& query)
{
    std::lock_guard<std::mutex> guard (lock);
    if (knobEntries.size() < maxEntries)
        knobEntries.push_back ({ arrivalMicros, query });
}

std::vector<RequestLog::Entry> RequestLog::requests() const
{
    std::lock_guard<std::mutex> guard (lock);
    return requestEntries;
}

std::vector<RequestLog::Entry> RequestLog::knobCommands() const
{
    std::lock_guard<std::mutex> guard (lock);
    return knobEntries;
}

void RequestLog::clearRequests()
{
    std::lock_guard<std::mutex> guard (lock);
    requestEntries.clear();
}

void RequestLog::clearKnobCommands()
{
    std::lock_guard<std::mutex> guard (lock);
    knobEntries.clear();
}
} // namespace unitsim
