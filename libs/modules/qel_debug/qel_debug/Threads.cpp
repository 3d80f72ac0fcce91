/*
 * Keeps a per-thread chain of stop predicates: each Scope points the thread-local pointer at its
 * own predicate and restores the previous one when destroyed, so Scopes on a thread must end in
 * reverse order of creation.
 */
#include "Threads.h"

#include <cstdio>
#include <cstdlib>

namespace QEL::Threads
{
void reportWrongThread (const char* what, const char* file, int line) noexcept
{
    std::fprintf (stderr, "Wrong thread: %s:%d must run on the %s\n", file, line, what);
    std::fflush (stderr);
    std::abort();
}
} // namespace QEL::Threads

namespace QEL
{
namespace
{
    thread_local const NetworkStop::Predicate* currentStop = nullptr;
}

NetworkStop::Scope::Scope (Predicate shouldStop) : predicate (std::move (shouldStop)), previous (currentStop)
{
    // An empty predicate leaves the enclosing request in force instead of clearing it.
    currentStop = predicate != nullptr ? &predicate : previous;
}

NetworkStop::Scope::~Scope()
{
    currentStop = previous;
}

bool NetworkStop::requested()
{
    return currentStop != nullptr && (*currentStop)();
}

bool NetworkStop::installed() noexcept
{
    return currentStop != nullptr;
}

NetworkStop::Predicate NetworkStop::current()
{
    return currentStop != nullptr ? *currentStop : Predicate {};
}

bool NetworkStop::sleep (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    for (;;)
    {
        if (requested())
            return false;
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            return true;
        // Sleeps at most sliceMs at a time, rounding the remainder up, so a stop is noticed within
        // about five milliseconds.
        juce::Thread::sleep ((int) juce::jmin ((double) sliceMs, std::ceil (left)));
    }
}
} // namespace QEL
