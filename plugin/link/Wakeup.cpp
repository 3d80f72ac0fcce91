/*
 * Builds the waiter's semaphore from the platform's own primitive: a dispatch semaphore on Apple
 * systems and an unnamed POSIX semaphore elsewhere. The atomic `posted` mark decides whether
 * post() reaches the semaphore at all, while interrupt() always does. Each signal the waiter has
 * not consumed stays counted in the semaphore, so the next wait or waitUntil returns at once.
 * waitUntil turns a steady-clock deadline into a relative wait, and the POSIX branch turns that
 * back into an absolute end time.
 */
#include "Wakeup.h"

#include <cstdint>

#if defined(__APPLE__)
 #include <dispatch/dispatch.h>
#else
 #include <cerrno>
 #include <ctime>
 #include <semaphore.h>
 #if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
  // glibc added sem_clockwait in 2.30; older C libraries fall back to sem_timedwait, which
  // measures against the wall clock.
  #define QEL_HAS_SEM_CLOCKWAIT 1
 #else
  #define QEL_HAS_SEM_CLOCKWAIT 0
 #endif
#endif

namespace QEL
{
#if defined(__APPLE__)
struct Wakeup::Native
{
    Native() : semaphore (dispatch_semaphore_create (0)) {}
    ~Native() { dispatch_release (semaphore); }

    void post() noexcept { dispatch_semaphore_signal (semaphore); }
    void wait() noexcept { dispatch_semaphore_wait (semaphore, DISPATCH_TIME_FOREVER); }

    bool waitFor (int64_t nanoseconds) noexcept
    {
        // dispatch_semaphore_wait returns zero when signalled and nonzero when the timeout passes
        // first.
        return dispatch_semaphore_wait (semaphore, dispatch_time (DISPATCH_TIME_NOW, nanoseconds)) == 0;
    }

    dispatch_semaphore_t semaphore;
};
#else
struct Wakeup::Native
{
    // Second argument 0: the semaphore is shared only between threads of this process; it starts
    // at count 0, so the first wait sleeps.
    Native() { sem_init (&semaphore, 0, 0); }
    ~Native() { sem_destroy (&semaphore); }

    void post() noexcept { sem_post (&semaphore); }

    void wait() noexcept
    {
        // A signal handler can cut sem_wait short with EINTR; the loop waits again then, and any
        // other error ends the wait.
        while (sem_wait (&semaphore) != 0 && errno == EINTR)
        {
        }
    }

    bool waitFor (int64_t nanoseconds) noexcept
    {
        // On the monotonic clock where the C library has it, so a change of
        // the wall clock neither stretches nor cuts the wait.
       #if QEL_HAS_SEM_CLOCKWAIT
        constexpr auto clock = CLOCK_MONOTONIC;
       #else
        constexpr auto clock = CLOCK_REALTIME;
       #endif
        timespec end {};
        clock_gettime (clock, &end);
        // Carries whole seconds so tv_nsec stays below one second, as the timed calls require:
        // tv_nsec 900,000,000 plus a 200,000,000 ns wait gives total 1,100,000,000, so tv_sec
        // gains 1 and tv_nsec becomes 100,000,000.
        const auto total = (int64_t) end.tv_nsec + nanoseconds;
        end.tv_sec += (time_t) (total / 1000000000);
        end.tv_nsec = (long) (total % 1000000000);

        for (;;)
        {
           #if QEL_HAS_SEM_CLOCKWAIT
            const auto result = sem_clockwait (&semaphore, clock, &end);
           #else
            const auto result = sem_timedwait (&semaphore, &end);
           #endif
            if (result == 0)
                return true;
            // ETIMEDOUT or any other error gives false; after EINTR the loop retries against the
            // same absolute end, so an interruption does not lengthen the wait.
            if (errno != EINTR)
                return false;
        }
    }

    sem_t semaphore;
};
#endif

//==============================================================================
Wakeup::Wakeup() : native (std::make_unique<Native>()) {}

Wakeup::~Wakeup() = default;

void Wakeup::post() noexcept
{
    // Only the first post since the waiter last rearmed reaches the semaphore.
    if (! posted.exchange (true, std::memory_order_acq_rel))
        native->post();
}

void Wakeup::interrupt() noexcept
{
    // Skips the mark, so it signals even after a post has already set it.
    native->post();
}

void Wakeup::wait() noexcept
{
    native->wait();
}

bool Wakeup::waitUntil (std::chrono::steady_clock::time_point deadline) noexcept
{
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds> (deadline - std::chrono::steady_clock::now());
    // A deadline at or before now returns false without looking at the semaphore.
    return left.count() > 0 && native->waitFor ((int64_t) left.count());
}

void Wakeup::rearm() noexcept
{
    // Acquire: what a poster wrote before its post is visible after this.
    posted.exchange (false, std::memory_order_acq_rel);
}
} // namespace QEL
