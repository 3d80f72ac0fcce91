/*
 * Prints diagnostic lines to standard error, each prefixed, written and flushed under one mutex so
 * lines from different threads stay whole; info lines appear only while the verbose flag is set.
 */
#include "Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace unitsim::log
{
namespace
{
std::atomic<bool> verbose { false };
std::mutex printLock;

void print (const std::string& line)
{
    std::lock_guard<std::mutex> guard (printLock);
    std::fprintf (stderr, "unit-sim: %s\n", line.c_str());
    std::fflush (stderr);
}
} // namespace

void setVerbose (bool shouldBeVerbose) { verbose = shouldBeVerbose; }
bool isVerbose() { return verbose; }

void error (const std::string& line) { print (line); }

void info (const std::string& line)
{
    if (verbose)
        print (line);
}
} // namespace unitsim::log
