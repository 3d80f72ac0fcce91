#include "UDPReceiver.h"

#include <qel_debug/qel_debug.h>

namespace QEL
{
UDPReceiver::UDPReceiver (juce::AudioProcessorValueTreeState& parameterState)
    : juce::Thread ("UDP Receiver Thread"), tree (parameterState.state)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The weak reference's shared part is made here, on the message thread,
    // so posting from the receiver thread only ever reads it.
    juce::WeakReference<UDPReceiver> { this };

    receiveBuffer.calloc ((size_t) bufferSize);
    connected = false;
    bindValues (tree);
    tree.setProperty (IDs::MANUAL_OVERRIDE, false, nullptr);
    tree.addListener (this);
}

UDPReceiver::~UDPReceiver()
{
    QEL_ASSERT_MESSAGE_THREAD;
    tree.removeListener (this);
    signalThreadShouldExit();
    shutdownSocket();
    stopThread (4000);
}

void UDPReceiver::bindValues (juce::ValueTree& t)
{
    devicePort.referTo (t.getPropertyAsValue (IDs::DEVICE_PORT, nullptr));
    deviceIp.referTo (t.getPropertyAsValue (IDs::DEVICE_IP, nullptr));
    lastDeviceIp.referTo (t.getPropertyAsValue (IDs::LAST_DEVICE_IP, nullptr));
    knobsJson.referTo (t.getPropertyAsValue (IDs::UDP_JSON_DATA_KNOBS, nullptr));
    compJson.referTo (t.getPropertyAsValue (IDs::UDP_JSON_DATA_COMP, nullptr));
    manualOverride.referTo (t.getPropertyAsValue (IDs::MANUAL_OVERRIDE, nullptr));
    pluginInit.referTo (t.getPropertyAsValue (IDs::PLUGIN_INIT, nullptr));
    refreshSnapshots();
}

void UDPReceiver::refreshSnapshots()
{
    portFromMessageThread = (int) devicePort.getValue();
    const auto address = deviceIp.toString();
    const auto lastAddress = lastDeviceIp.toString().trim();
    const juce::SpinLock::ScopedLockType sl (addressLock);
    addressFromMessageThread = address;
    lastAddressFromMessageThread = lastAddress;
}

void UDPReceiver::shutdownSocket()
{
    const juce::ScopedLock sl (socketLock);
    if (socket != nullptr)
        socket->shutdown();
}

//==============================================================================
bool UDPReceiver::frameDatagram (const juce::String& text, juce::String& knobs, juce::String& comp)
{
    const auto k = text.indexOf ("]],");
    if (k < 0)
        return false;

    knobs = text.substring (0, k + 2) + "}\"";
    comp = "{" + text.substring (k + 4);
    return true;
}

void UDPReceiver::run()
{
    for (;;)
    {
        listenOnce();

        // A port published while this listener was on its way out gets a new
        // listening period instead of being lost.
        const juce::ScopedLock sl (restartLock);
        if (threadShouldExit() || ! restartWanted)
        {
            exiting = true;
            return;
        }
        restartWanted = false;
    }
}

void UDPReceiver::listenOnce()
{
    {
        auto fresh = std::make_unique<juce::DatagramSocket> (false);
        fresh->setEnablePortReuse (true);
        const juce::ScopedLock sl (socketLock);
        socket = std::move (fresh);
    }

    const auto port = portFromMessageThread.load();
    if (port <= 0)
    {
        shutdownSocket();
        postStatus (false, "Invalid IP or Port");
    }

    {
        const juce::ScopedLock sl (socketLock);
        if (socket->getRawSocketHandle() >= 0 && port >= 0 && port <= 65535)
            bound = socket->bindToPort (port);
    }

    // A new port (another unit, or the same one answering differently) ends
    // this listening period; run() then binds the new one. A port request
    // that failed (-1, 0) moves nothing: the unit keeps streaming here.
    const auto keepsThisPort = [this, port]
    {
        const auto published = portFromMessageThread.load();
        return published == port || published <= 0;
    };

    while (bound && ! threadShouldExit() && keepsThisPort())
    {
        // One datagram per read: the framework's blocking read would wait to fill the buffer.
        const auto ready = socket->waitUntilReady (true, 100);
        if (ready <= 0)
        {
            if (ready < 0 && ! threadShouldExit())
                wait (1); // a broken socket must not spin a core
            continue;
        }

        juce::String sender;
        int senderPort = 0;
        const auto n = socket->read (receiveBuffer, bufferSize - 1, false, sender, senderPort);
        if (n < 1)
            continue;

        {
            const juce::SpinLock::ScopedLockType sl (addressLock);
            if (sender != addressFromMessageThread)
            {
                if (sender == lastAddressFromMessageThread)
                    ++heardFromLastAddress;
                continue;
            }
        }

        if (threadShouldExit())
            break;

        acceptDatagram (receiveBuffer, n, sender);
    }

    const auto newPort = portFromMessageThread.load();
    const bool movingToNewPort = bound && ! threadShouldExit() && newPort != port && newPort > 0;
    bound = false;
    shutdownSocket();

    if (movingToNewPort)
    {
        const juce::ScopedLock sl (restartLock);
        restartWanted = true;
        return;
    }

    postStatus (false, "Thread was exited");
}

void UDPReceiver::acceptDatagram (const char* data, int size, const juce::String& sender)
{
    // Malformed UTF-8 from the network must not reach the framework's String.
    const auto text = textFromUtf8Bytes (data, size > 0 ? (size_t) size : 0);
    Documents documents;
    documents.sender = sender;
    if (frameDatagram (text, documents.knobs, documents.comp))
    {
        // One wake-up per batch: a flood replaces the documents waiting in
        // the mailbox instead of queueing a message per datagram.
        if (documentsToMessageThread.post (std::move (documents)))
            Threads::postToMessageThread (*this, [] (UDPReceiver& r) { r.applyHandedOver(); });
    }
    ++datagramsAccepted;

    postStatus (true, "Receiving data");
}

void UDPReceiver::postStatus (bool isConnected, const juce::String& reason)
{
    if (threadShouldExit())
        return;

    if (statusToMessageThread.post ({ isConnected, reason }))
        Threads::postToMessageThread (*this, [] (UDPReceiver& r) { r.applyHandedOver(); });
}

//==============================================================================
void UDPReceiver::applyHandedOver()
{
    QEL_ASSERT_MESSAGE_THREAD;

    // A datagram read before the unit changed is the previous unit's.
    if (auto documents = documentsToMessageThread.take(); documents && (documents->sender.isEmpty() || documents->sender == deviceIp.toString()))
    {
        knobsJson = documents->knobs;
        compJson = documents->comp;
    }

    if (auto status = statusToMessageThread.take())
        setConnectionStatus (status->isConnected, status->reason);
}

void UDPReceiver::setConnectionStatus (bool isConnected, const juce::String& reason)
{
    if ((bool) connected.getValue() == isConnected)
        return;

    connected = isConnected;
    tree.setProperty (IDs::UDP_CONNECTED, isConnected, nullptr);
    tree.setProperty (IDs::UDP_CONNECTION_REASON, reason, nullptr);
}

//==============================================================================
void UDPReceiver::startListening()
{
    {
        const juce::ScopedLock sl (restartLock);
        if (isThreadRunning() && ! exiting)
        {
            // Running: if it is not bound (no port yet, on its way out) it
            // listens once more with the snapshot just taken.
            if (! bound)
                restartWanted = true;
            return;
        }
    }

    // Past the point of no return: let it finish, then start afresh.
    stopThread (-1);
    exiting = false;
    restartWanted = false;
    startThread();
}

bool UDPReceiver::isFinishing()
{
    const juce::ScopedLock sl (restartLock);
    return exiting;
}

void UDPReceiver::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    QEL_ASSERT_MESSAGE_THREAD;

    if (property == IDs::DEVICE_PORT)
    {
        refreshSnapshots();
        // A failed port request (-1, 0) leaves a running listener where it is.
        if ((int) devicePort.getValue() > 0)
            startListening();
    }
    else if (property == IDs::LAST_DEVICE_IP)
    {
        refreshSnapshots();
    }
    else if (property == IDs::DEVICE_IP)
    {
        // A running listener is not restarted: it compares every sender with
        // the current address anyway.
        refreshSnapshots();
        if (! isThreadRunning() || isFinishing())
            startListening();
    }
}

void UDPReceiver::valueTreeRedirected (juce::ValueTree& newTree)
{
    QEL_ASSERT_MESSAGE_THREAD;
    bindValues (newTree);
    connected.referTo (newTree.getPropertyAsValue (IDs::UDP_CONNECTED, nullptr));

    // A restored tree names the unit's port: listen there, as for a port set.
    if ((int) devicePort.getValue() > 0)
        startListening();
}
} // namespace QEL
