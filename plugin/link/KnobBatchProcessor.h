#pragma once

#include <juce_core/juce_core.h>

#include "Wakeup.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

//==============================================================================
/** Turns single control changes into few HTTP requests to the unit.

    Keeps the newest value text per control id. Its own thread, the "Knob
    Sender", sleeps until wake(); then it joins all pending pairs into one
    "http://<unit>/knob?id/value/id/value" request and sends it at once, unless
    the previous request started less than requestSpacingMs ago, in which case
    it waits for the rest of that time (the unit gets at most 200 requests a
    second). One request is on its way at a time: what gathers meanwhile keeps
    only the newest value per control and goes out right after it, so
    requests reach the unit in order and never pile up. A request that could
    not be delivered (no connection, the send failed) is kept: its pairs go
    back to the pending ones, under any newer value of the same control, and
    are tried again after a pause that grows from retryFirstPauseMs to
    retryLastPauseMs, until the unit takes them or the address changes. A new
    address drops everything pending: it was meant for the previous unit.
    Without an address nothing is sent and the pairs wait.

    Threads: wake() from any thread, the audio thread included.
    queueKnobValue (which also wakes the sender) and setDeviceAddress take a
    short lock: any thread but the audio thread (the message thread in the
    plug-in). onBeforeFlush and the sends run on the sender thread. The
    destructor stops the sender, a send under way included, within a few
    milliseconds. Owned by the device controller.
*/
class KnobBatchProcessor : private juce::Thread
{
public:
    static constexpr int requestSpacingMs = 5;
    static constexpr int requestTimeoutMs = 100;
    static constexpr int retryFirstPauseMs = 50;
    static constexpr int retryLastPauseMs = 1000;

    KnobBatchProcessor();
    ~KnobBatchProcessor() override;

    void queueKnobValue (const juce::String& id, const juce::String& valueText);

    /** The unit's address. Another address than before drops the pending
        pairs, and `whileNoFlushRuns` (when given) runs while no collection is
        under way, so a caller can drop its own record of changes in step: a
        change meant for the previous unit never reaches the next one. Any
        thread but the audio thread (the message thread in the plug-in). */
    void setDeviceAddress (const juce::String& ip, const std::function<void()>& whileNoFlushRuns = {});

    /** Tells the sender to collect now. Any thread, the audio thread
        included: takes no lock and allocates nothing. */
    void wake() noexcept { wakeup.post(); }

    //==============================================================================
    /** A callback of the sender thread that can be cleared safely from
        another thread: assigning waits for a call under way, so once it is
        set to nullptr the old function is never called again. Never assign it
        from inside the callback. */
    class Hook
    {
    public:
        Hook& operator= (std::function<void()> newFunction);
        void operator()();

    private:
        friend class KnobBatchProcessor; // a new address waits for a call under way
        std::mutex mutex;
        std::function<void()> function;
    };

    /** Called on the sender thread at the start of every collection, before
        the pending pairs are taken (the controller moves the changes it
        recorded lock-free into the batch here). Because it runs on the sender
        thread it may only read atomics and call queueKnobValue: never the
        settings tree or anything else that belongs to the message thread. */
    Hook onBeforeFlush;

    /** The request the pending pairs would make now (tests). */
    juce::String buildRequest() const;

    /** Sends one request and ignores the answer: connecting, sending and the
        wait for the answer each bounded by the time-out. Only a dotted-quad
        unit address is used. Returns true when the request was sent. Any
        thread but the audio thread. */
    static bool sendRequest (const juce::String& url, int timeoutMs);

    /** Requests started so far (tests, benchmarks). */
    int getNumRequestsStarted() const noexcept { return requestsStarted.load(); }

    /** Requests the unit took so far (any thread). */
    int getNumRequestsDelivered() const noexcept { return requestsDelivered.load(); }

    /** Pairs waiting to be sent (tests). */
    int getNumPending() const;

private:
    struct Taken
    {
        juce::String request, address;
        juce::HashMap<juce::String, juce::String> pairs;
    };

    void run() override;
    bool takeRequest (Taken& taken);
    void giveBack (Taken& taken);
    void waitForSpacing (std::chrono::steady_clock::time_point earliest);
    juce::String buildRequestLocked() const;

    mutable juce::CriticalSection lock;
    juce::HashMap<juce::String, juce::String> pending { 101 };
    juce::String deviceAddress;
    std::atomic<int> requestsStarted { 0 };
    std::atomic<int> requestsDelivered { 0 };
    QEL::Wakeup wakeup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
