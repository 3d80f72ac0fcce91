#pragma once

#include <juce_events/juce_events.h>

//==============================================================================
/** Turns single control changes into few HTTP requests to the unit.

    Keeps the newest value text per control id; every 5 ms it joins all
    pending pairs into one "http://<unit>/knob?id/value/id/value" request and
    hands it to one of four worker threads, so nobody ever waits for the
    network. While a request is on its way the pairs wait and coalesce, so
    requests reach the unit in order and never pile up.

    Threads: queueKnobValue and setDeviceAddress take a short lock and may be
    called from any thread except the audio thread; the flush runs on the
    message thread; the requests run on the pool. Owned by the device
    controller.
*/
class KnobBatchProcessor : private juce::Timer
{
public:
    static constexpr int flushPeriodMs = 5;
    static constexpr int requestTimeoutMs = 100;

    KnobBatchProcessor();
    ~KnobBatchProcessor() override;

    void queueKnobValue (const juce::String& id, const juce::String& valueText);
    void setDeviceAddress (const juce::String& ip);

    /** Called at the start of every flush, on the message thread, before the
        pending pairs are collected (the controller moves the changes it
        recorded lock-free into the batch here). */
    std::function<void()> onBeforeFlush;

    /** The request the pending pairs would make now (message thread; tests). */
    juce::String buildRequest() const;

    /** Sends one request and ignores the answer: connecting, sending and the
        wait for the answer each bounded by the time-out. Only a dotted-quad
        unit address is used. Returns true when the request was sent. Any
        thread but the audio thread. */
    static bool sendRequest (const juce::String& url, int timeoutMs);

    /** Requests handed to the pool so far (tests, benchmarks). */
    int getNumRequestsStarted() const noexcept { return requestsStarted.load(); }

private:
    void timerCallback() override;
    void flush();
    void sendInOrder (juce::String request); // on a pool worker

    mutable juce::CriticalSection lock;
    juce::HashMap<juce::String, juce::String> pending { 101 };
    juce::String deviceAddress;
    std::atomic<int> requestsStarted { 0 };
    std::atomic<int> requestsInFlight { 0 };
    juce::ThreadPool requestPool { 4 }; // last: its workers use the members above until it has joined them

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
