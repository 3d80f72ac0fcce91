#pragma once

#include "SeenUnits.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace QEL
{
//==============================================================================
/** Writes the list of units met off the message thread. A write may wait for
    another process that holds the list's lock (a second host writing it at
    the same moment); that wait belongs on this thread, never on a host's.

    One per process, shared by every instance (made on first use, gone with
    the last instance). A write that fails (the lock stayed taken, the folder
    could not be written) says so in its outcome, and the one who asked tries
    again later.

    Threads: write() and the outcomes from any thread; the writes on the
    writer's own thread. */
class SeenUnitsWriter : private juce::Thread
{
public:
    struct Write
    {
        enum Outcome
        {
            pending,
            written,
            refused, // not a pair to keep: asking again changes nothing
            failed   // try again later
        };

        juce::File folder;
        juce::String serial, address;
        std::atomic<int> outcome { pending };
    };

    /** How long one write waits for another process's lock, in slices that
        look for a stop, so that the last instance closing is never held up. */
    static constexpr int lockWaitMs = 1000;

    static std::shared_ptr<SeenUnitsWriter> forThisProcess();
    ~SeenUnitsWriter() override;

    /** Queues a write of (serial, address) to the list in `folder`; returns
        at once. Its outcome turns written or failed once it has run. */
    std::shared_ptr<const Write> write (const juce::File& folder, const juce::String& serial, const juce::String& address);

    /** Writes that found the lock taken and waited (tests). */
    int getNumLockWaits() const noexcept { return lockWaits.load(); }

private:
    SeenUnitsWriter();
    void run() override;

    std::mutex lock;
    std::condition_variable queued;
    std::deque<std::shared_ptr<Write>> toWrite;
    std::atomic<int> lockWaits { 0 };
};
} // namespace QEL
