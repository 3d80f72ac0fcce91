#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace QEL
{
//==============================================================================
/** Thread checks and hand-overs shared by the whole plug-in, so that which
    thread runs what is visible in the code and done one way everywhere.

    QEL_ASSERT_MESSAGE_THREAD at a message-thread entry point accepts the
    message thread, a thread holding the MessageManagerLock (the framework's
    documented way to touch message-thread state from elsewhere), and the
    time before a message manager exists or after it is gone (a host that
    creates or destroys an instance outside its event loop). In debug builds,
    and in builds with QEL_THREAD_CHECKS=1 (the sanitizer builds), a call from
    any other thread stops the program with the caller's file and line.
*/
namespace Threads
{
    /** True on the message thread or while this thread holds its lock. */
    inline bool isMessageThreadOrLocked() noexcept
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm == nullptr || mm->currentThreadHasLockedMessageManager();
    }

    void reportWrongThread (const char* what, const char* file, int line) noexcept;

    //==============================================================================
    /** Runs function on the message thread later, unless target is gone by
        then: the one way the plug-in posts work to the message thread. Any
        thread may post; the weak reference must have been made on the message
        thread first (make one in the target's constructor), so posting from
        another thread only ever reads it. */
    template <typename Target, typename Function>
    void postToMessageThread (Target& target, Function&& function)
    {
        juce::WeakReference<Target> weakTarget (&target);
        juce::MessageManager::callAsync ([weakTarget, function = std::forward<Function> (function)]() mutable
                                         {
                                             if (auto* alive = weakTarget.get())
                                                 function (*alive);
                                         });
    }

    /** As postToMessageThread, but runs at once when already on the message
        thread. */
    template <typename Target, typename Function>
    void runOnMessageThread (Target& target, Function&& function)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            function (target);
        else
            postToMessageThread (target, std::forward<Function> (function));
    }
} // namespace Threads

//==============================================================================
/** A stop request that the network waits of one thread honour.

    The device link installs one for the length of a job (a Scope on its
    worker); the socket layer and the search's pauses wait in short slices
    and give up as soon as it says stop, so a superseded job or an instance
    being destroyed is not held up by a time-out of a second or two. Threads
    without a Scope are never stopped. A search's helper threads take the
    caller's request over with their own Scope (current()).
*/
class NetworkStop
{
public:
    using Predicate = std::function<bool()>;

    /** The longest a stoppable wait sleeps between two looks at the request. */
    static constexpr int sliceMs = 5;

    class Scope
    {
    public:
        explicit Scope (Predicate shouldStop);
        ~Scope();

    private:
        Predicate predicate;
        const Predicate* previous;
        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    /** True when this thread's waits should end now. */
    static bool requested();

    /** True when this thread has a stop request installed at all. */
    static bool installed() noexcept;

    /** This thread's request (to hand to helper threads); empty without one. */
    static Predicate current();

    /** Sleeps `milliseconds`; false if it ended early because of a stop. */
    static bool sleep (int milliseconds);
};

//==============================================================================
/** A one-slot mailbox between two threads where only the newest value counts:
    the producer posts (replacing anything not yet taken), the consumer takes.
    The lock is held only to move a value in or out; never use it on the audio
    thread.
*/
template <typename Value>
class LatestWins
{
public:
    /** Producer side. Returns true when the slot was empty (the consumer needs
        waking), false when an older value was replaced. */
    bool post (Value value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto wasEmpty = ! slot.has_value();
        slot = std::move (value);
        return wasEmpty;
    }

    /** Consumer side: the newest value, if one came since the last take. */
    std::optional<Value> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (slot, std::nullopt);
    }

    void clear() { take(); }

private:
    std::mutex mutex;
    std::optional<Value> slot;
};
} // namespace QEL

#if JUCE_DEBUG || QEL_THREAD_CHECKS
 #define QEL_ASSERT_MESSAGE_THREAD                                                    \
     do                                                                               \
     {                                                                                \
         if (! ::QEL::Threads::isMessageThreadOrLocked())                             \
             ::QEL::Threads::reportWrongThread ("message thread", __FILE__, __LINE__); \
     } while (false)
#else
 #define QEL_ASSERT_MESSAGE_THREAD \
     do                            \
     {                             \
     } while (false)
#endif
