/*
 * Helpers that drive the JUCE message thread from test code: run it for a fixed time, wait until
 * messages already queued have run, or wait until a timer has fired a given number of times, each
 * polling through waitFor.
 */
#include "TestEnvironment.h"

#include <atomic>
#include <memory>

#include <juce_events/juce_events.h>

// The message-loop helpers: no system calls, so the Windows test program
// shares them.
namespace vardo::test
{
void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool handlePendingMessages (int timeoutMs)
{
    // Shared so the queued lambda still writes to a live flag if waitFor times out and this
    // function returns first.
    auto handled = std::make_shared<std::atomic<bool>> (false);
    // Queued after any messages already posted, so once it runs those have been handled.
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    return waitFor ([&] { return handled->load(); }, timeoutMs);
}

bool letTimersRun (int intervalMs, int ticks, int timeoutMs)
{
    struct Probe : juce::Timer
    {
        void timerCallback() override { ++fired; }
        int fired = 0;
    } probe;
    // The probe is a local, so its timer stops when the function returns.
    probe.startTimer (intervalMs);
    return waitFor ([&] { return probe.fired >= ticks; }, timeoutMs);
}
} // namespace vardo::test
