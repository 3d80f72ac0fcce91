#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace QEL
{
//==============================================================================
/** Wakes one waiting thread from any other thread, the audio thread included.

    post() takes no lock and allocates nothing: an atomic mark and, when it was
    not set yet, one semaphore post (sem_post is async-signal-safe; on macOS a
    dispatch semaphore). Posts fold together until the waiter calls rearm(),
    so a burst of changes costs the waiter one wake-up and the posters one
    system call, not one each.

    The waiter's side: wait for a post, then rearm() before looking at what the
    posters left; whatever they wrote before post() is visible from then on,
    and any later post wakes the waiter again.

    The system calls live in Wakeup.cpp only. Threads: post and interrupt from
    any thread; wait, waitUntil and rearm from one thread only (the waiter's).
    Owned by the object whose thread waits.
*/
class Wakeup
{
public:
    Wakeup();
    ~Wakeup();

    /** Any thread, the audio thread included. */
    void post() noexcept;

    /** Wakes the waiter even while posts are folded (to tell it to stop). */
    void interrupt() noexcept;

    /** Sleeps until a post or interrupt (returns at once if one is waiting). */
    void wait() noexcept;

    /** As wait(), but gives up at `deadline`. True when woken, false when the
        deadline came first. */
    bool waitUntil (std::chrono::steady_clock::time_point deadline) noexcept;

    /** Clears the mark: the next post wakes the waiter again. */
    void rearm() noexcept;

private:
    struct Native;
    std::unique_ptr<Native> native;
    std::atomic<bool> posted { false };

    Wakeup (const Wakeup&) = delete;
    Wakeup& operator= (const Wakeup&) = delete;
};
} // namespace QEL
