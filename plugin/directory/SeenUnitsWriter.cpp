/*
 * Runs the writes of the seen-units list on one background thread per process. write() queues a
 * Write and returns it at once. run() takes the writes in order and calls SeenUnits::remember in
 * lock slices of lockSliceMs until it gets an answer, lockWaitMs is spent or a stop comes. It
 * stores the result in the Write's atomic outcome, which the asker reads later. The queue and its
 * condition variable share one mutex, and writes left at shutdown are marked failed.
 */
#include "SeenUnitsWriter.h"

namespace QEL
{
std::shared_ptr<SeenUnitsWriter> SeenUnitsWriter::forThisProcess()
{
    static std::mutex creation;
    // A weak pointer, so the writer lives while some caller holds it, and the first call after the
    // last release starts a new writer and thread.
    static std::weak_ptr<SeenUnitsWriter> current;

    const std::lock_guard<std::mutex> g (creation);
    if (auto existing = current.lock())
        return existing;

    std::shared_ptr<SeenUnitsWriter> made (new SeenUnitsWriter());
    current = made;
    return made;
}

SeenUnitsWriter::SeenUnitsWriter() : juce::Thread ("Seen Units")
{
    startThread();
}

SeenUnitsWriter::~SeenUnitsWriter()
{
    // The notify happens under the lock, so the thread cannot test the stop flag, miss it and then
    // start waiting: it either sees the flag or is already waiting and is woken.
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> g (lock);
        queued.notify_all();
    }
    // Up to 3 s, which covers the one lock slice a write may be in when the stop comes.
    stopThread (3000);
}

std::shared_ptr<const SeenUnitsWriter::Write> SeenUnitsWriter::write (const juce::File& folder, const juce::String& serial,
                                                                   const juce::String& address)
{
    // The asker and the queue share this Write; only the writer's thread sets its outcome.
    auto w = std::make_shared<Write>();
    w->folder = folder;
    w->serial = serial;
    w->address = address;
    {
        const std::lock_guard<std::mutex> g (lock);
        toWrite.push_back (w);
    }
    queued.notify_one();
    return w;
}

void SeenUnitsWriter::run()
{
    for (;;)
    {
        std::shared_ptr<Write> next;
        {
            std::unique_lock<std::mutex> l (lock);
            queued.wait (l, [this] { return threadShouldExit() || ! toWrite.empty(); });
            // A stop wins over queued work; what is still queued is marked failed after the loop.
            if (threadShouldExit())
                break;
            next = std::move (toWrite.front());
            toWrite.pop_front();
        }

        auto outcome = Write::failed;
        bool waited = false;
        const SeenUnits list (next->folder);
        // With lockWaitMs 1000 and slices of 100 ms, a write tries at most ten times: the loop
        // stops after the try begun at 900 ms, and a stop ends it sooner with outcome failed.
        for (int waitedMs = 0; ! threadShouldExit(); waitedMs += SeenUnits::lockSliceMs)
        {
            const auto result = list.remember (next->serial, next->address, SeenUnits::lockSliceMs);
            if (result != SeenUnits::Result::lockTaken)
            {
                // notKept becomes refused and written stays written; a write failure, or a lock
                // still taken when the loop ends, leaves failed.
                outcome = result == SeenUnits::Result::written   ? Write::written
                          : result == SeenUnits::Result::notKept ? Write::refused
                                                                 : Write::failed;
                break;
            }
            // Counted once per write that waited, not once per slice.
            if (! std::exchange (waited, true))
                ++lockWaits;
            if (waitedMs + SeenUnits::lockSliceMs >= lockWaitMs)
                break;
        }
        next->outcome = outcome;
    }

    // Whatever is left is not written: its askers are gone or going.
    const std::lock_guard<std::mutex> g (lock);
    for (auto& w : toWrite)
        w->outcome = Write::failed;
    toWrite.clear();
}
} // namespace QEL
