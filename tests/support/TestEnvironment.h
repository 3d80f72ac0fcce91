#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace vardo::test
{
/** Points HOME at a new empty folder and clears the XDG variables, so all
    files the code under test writes land there. Returns the folder. */
juce::File useFreshHome();

/** Starts an X server of this process's own (a screen of this size) and
    points DISPLAY at it, once per process, before anything looks for a
    display. It ends with its last client, this process. */
bool usePrivateDisplay (int width, int height);

/** Registers the window-manager names on `display` as a window manager
    would: with none running, the framework would send them as 0, which the
    server refuses. For a display this process did not start. */
bool internWindowManagerAtoms (const juce::String& display);

/** Starts this test program again as another process (in this process's
    network namespace), running only the tests `gtestFilter` names, with
    `extraEnvironment` ("NAME=value") added to its environment, through
    `prefix` when given (nsenter into another namespace). The new process's
    id, or -1. */
int spawnThisProgram (const std::string& gtestFilter, const std::vector<std::string>& extraEnvironment,
                      const std::vector<std::string>& prefix = {});

/** Runs the message loop for a while (timers, async updates). */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition holds or the time-out passes;
    the condition's last answer. */
template <typename Condition>
bool waitFor (Condition condition, int timeoutMs = 4000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (condition())
            return true;
        pumpMessages (10);
    }
    return condition();
}

/** Runs the message loop until every message posted before this call has
    been handled: the queue is first in, first out. For a check that nothing
    came of an asynchronous step (a click, a post from another thread that
    has finished). */
bool handlePendingMessages (int timeoutMs = 4000);

/** Runs the message loop until a timer of `intervalMs`, started now, has
    fired `ticks` times. Timers fire in the order they fall due, so a timer of
    the same interval that was running already has fired at least `ticks` - 1
    times by then: for a check that such a timer of the code under test had
    its chance to act (or that one which should have stopped did not act).
    False if the time-out passed first. */
bool letTimersRun (int intervalMs, int ticks, int timeoutMs = 8000);
} // namespace vardo::test
