#include "KnobBatchProcessor.h"

#include <qel_debug/qel_debug.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

KnobBatchProcessor::KnobBatchProcessor()
    : juce::Thread ("Knob Sender")
{
    startThread();
}

KnobBatchProcessor::~KnobBatchProcessor()
{
    // The stop request also ends a send under way (its waits look at it every few ms).
    signalThreadShouldExit();
    wakeup.interrupt();
    stopThread (-1);
}

void KnobBatchProcessor::queueKnobValue (const juce::String& id, const juce::String& valueText)
{
    {
        const juce::ScopedLock sl (lock);
        pending.set (id, valueText);
    }

    // From onBeforeFlush the sender is collecting already: no second pass.
    if (juce::Thread::getCurrentThreadId() != getThreadId())
        wake();
}

void KnobBatchProcessor::setDeviceAddress (const juce::String& ip, const std::function<void()>& whileNoFlushRuns)
{
    // Held across the caller's step and the swap: a collection that has
    // already read the caller's record cannot queue it after the drop.
    const std::lock_guard<std::mutex> noFlush (onBeforeFlush.mutex);
    if (whileNoFlushRuns != nullptr)
        whileNoFlushRuns();

    bool changed = false;
    {
        const juce::ScopedLock sl (lock);
        changed = deviceAddress != ip;
        if (changed)
            pending.clear();
        deviceAddress = ip;
    }

    // Pairs that waited for an address, or for a retry, may go now.
    if (changed)
        wake();
}

int KnobBatchProcessor::getNumPending() const
{
    const juce::ScopedLock sl (lock);
    return pending.size();
}

juce::String KnobBatchProcessor::buildRequest() const
{
    const juce::ScopedLock sl (lock);
    return buildRequestLocked();
}

juce::String KnobBatchProcessor::buildRequestLocked() const
{
    auto request = "http://" + deviceAddress + "/knob?";
    bool first = true;
    for (juce::HashMap<juce::String, juce::String>::Iterator i (pending); i.next();)
    {
        request << (first ? "" : "/") << i.getKey() << "/" << i.getValue();
        first = false;
    }
    return request;
}

//==============================================================================
KnobBatchProcessor::Hook& KnobBatchProcessor::Hook::operator= (std::function<void()> newFunction)
{
    const std::lock_guard<std::mutex> guard (mutex);
    function = std::move (newFunction);
    return *this;
}

void KnobBatchProcessor::Hook::operator()()
{
    const std::lock_guard<std::mutex> guard (mutex);
    if (function)
        function();
}

//==============================================================================
void KnobBatchProcessor::run()
{
    // A send under way gives up as soon as the instance goes, instead of
    // running into its time-outs.
    const QEL::NetworkStop::Scope stopScope ([this] { return threadShouldExit(); });

    const auto spacing = std::chrono::milliseconds (requestSpacingMs);
    auto lastStart = std::chrono::steady_clock::now() - spacing;
    auto retryPause = std::chrono::milliseconds (retryFirstPauseMs);

    while (! threadShouldExit())
    {
        wakeup.wait();

        // One request on its way at a time: a slow or vanished unit would
        // otherwise collect a queue of stale requests. What gathered during a
        // send goes out right after it, as one request with the newest value
        // per control.
        for (;;)
        {
            waitForSpacing (lastStart + spacing);
            if (threadShouldExit())
                return;

            // From here on a change wakes the sender again.
            wakeup.rearm();
            Taken taken;
            if (! takeRequest (taken))
                break;

            lastStart = std::chrono::steady_clock::now();
            ++requestsStarted;
            if (sendRequest (taken.request, requestTimeoutMs))
            {
                ++requestsDelivered;
                retryPause = std::chrono::milliseconds (retryFirstPauseMs);
                continue;
            }

            // Not delivered: the unit keeps the old value unless this is tried
            // again. Newer changes or a new address cut the pause short.
            giveBack (taken);
            wakeup.waitUntil (std::chrono::steady_clock::now() + retryPause);
            retryPause = std::min (retryPause * 2, std::chrono::milliseconds (retryLastPauseMs));
        }
    }
}

void KnobBatchProcessor::waitForSpacing (std::chrono::steady_clock::time_point earliest)
{
    // Changes made meanwhile only gather; the wait goes on to the end.
    while (! threadShouldExit() && std::chrono::steady_clock::now() < earliest)
        wakeup.waitUntil (earliest);
}

bool KnobBatchProcessor::takeRequest (Taken& taken)
{
    onBeforeFlush();

    const juce::ScopedLock sl (lock);
    // Without an address the pairs wait for one.
    if (pending.size() == 0 || deviceAddress.trim().isEmpty())
        return false;

    taken.request = buildRequestLocked();
    taken.address = deviceAddress;
    taken.pairs.swapWith (pending);
    return true;
}

void KnobBatchProcessor::giveBack (Taken& taken)
{
    const juce::ScopedLock sl (lock);
    // Meant for a unit that is no longer the one: dropped.
    if (taken.address != deviceAddress)
        return;

    for (juce::HashMap<juce::String, juce::String>::Iterator i (taken.pairs); i.next();)
        if (! pending.contains (i.getKey()))
            pending.set (i.getKey(), i.getValue());
}

//==============================================================================
bool KnobBatchProcessor::sendRequest (const juce::String& url, int timeoutMs)
{
    // The module's own socket rather than the framework's URL streams: those round the
    // 100 ms connect time-out up to a second and follow proxy settings, and
    // knob commands must reach the unit on the local network directly.
    if (! url.startsWith ("http://"))
        return false;

    const auto rest = url.substring (7);
    const auto address = rest.upToFirstOccurrenceOf ("/", false, false);
    const auto path = rest.fromFirstOccurrenceOf ("/", true, false);

    uint32_t target = 0;
    if (path.isEmpty() || ! QEL::parseDottedQuad (address, target))
        return false;

    auto socket = QEL::Socket::openTcp();
    if (! socket.isOpen()
        || socket.connect (target, QEL::TcpIp::httpPort, QEL::Deadline::afterMs (timeoutMs))
               != QEL::Socket::ConnectResult::connected)
        return false;

    const auto text = ("GET " + path + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n").toStdString();
    const bool sent = socket.write (text.data(), text.size(), QEL::Deadline::afterMs (timeoutMs));

    // Give the unit the time-out to accept the request; its answer is not read.
    if (sent)
        socket.waitUntilReadable (QEL::Deadline::afterMs (timeoutMs));

    return sent;
}
