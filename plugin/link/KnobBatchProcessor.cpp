#include "KnobBatchProcessor.h"

#include <qel_tcp_ip/qel_tcp_ip.h>

KnobBatchProcessor::KnobBatchProcessor()
{
    startTimer (flushPeriodMs);
}

KnobBatchProcessor::~KnobBatchProcessor()
{
    stopTimer();
    requestPool.removeAllJobs (true, 100);
    const juce::ScopedLock sl (lock);
    pending.clear();
}

void KnobBatchProcessor::queueKnobValue (const juce::String& id, const juce::String& valueText)
{
    const juce::ScopedLock sl (lock);
    pending.set (id, valueText);
}

void KnobBatchProcessor::setDeviceAddress (const juce::String& ip)
{
    const juce::ScopedLock sl (lock);
    deviceAddress = ip;
}

juce::String KnobBatchProcessor::buildRequest() const
{
    const juce::ScopedLock sl (lock);
    auto request = "http://" + deviceAddress + "/knob?";
    bool first = true;
    for (juce::HashMap<juce::String, juce::String>::Iterator i (pending); i.next();)
    {
        request << (first ? "" : "/") << i.getKey() << "/" << i.getValue();
        first = false;
    }
    return request;
}

void KnobBatchProcessor::timerCallback()
{
    flush();
}

void KnobBatchProcessor::flush()
{
    if (onBeforeFlush)
        onBeforeFlush();

    const juce::ScopedLock sl (lock);
    if (pending.size() == 0)
        return;

    // One request on its way at a time: a slow or vanished unit would
    // otherwise collect a queue of stale requests, which could also overtake
    // each other on the workers. Meanwhile the pending pairs keep only the
    // newest value per control, so the next request carries the latest state.
    if (requestsInFlight.load() > 0)
        return;

    const auto request = buildRequest();
    ++requestsStarted;
    ++requestsInFlight;
    requestPool.addJob ([this, request] { sendInOrder (request); });
    pending.clear();
}

void KnobBatchProcessor::sendInOrder (juce::String request)
{
    // What gathered meanwhile goes out right after, without waiting for the next tick.
    for (;;)
    {
        sendRequest (request, requestTimeoutMs);

        const juce::ScopedLock sl (lock);
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        if (pending.size() == 0 || (job != nullptr && job->shouldExit()))
        {
            --requestsInFlight;
            return;
        }
        request = buildRequest();
        ++requestsStarted;
        pending.clear();
    }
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
