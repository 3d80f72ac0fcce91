/*
 * Holds the serving-side connections under one lock; each accept first frees those that have
 * ended, then adds a new serving IpClient.
 */
#include "IPCServer.h"

IPCServer::IPCServer() = default;

IPCServer::~IPCServer()
{
    stop();

    const juce::ScopedLock sl (lock);
    // stop() ends the server thread first, so no accept adds one meanwhile.
    while (! connections.isEmpty())
        connections.removeLast();
}

int IPCServer::getNumConnections() const
{
    const juce::ScopedLock sl (lock);
    return connections.size();
}

juce::InterprocessConnection* IPCServer::createConnectionObject()
{
    const juce::ScopedLock sl (lock);

    // On this thread the previous accept has fully finished with its connection.
    for (int i = connections.size(); --i >= 0;)
        if (connections.getUnchecked (i)->hasEnded())
            connections.remove (i);

    return connections.add (new IpClient (true));
}
