/*
 * Accepts local instance connections up to maxConnections and keeps each IpClient in a list
 * guarded by one lock. Closed connections are deleted on the message thread after each loss is
 * reported. The destructor stops accepting before it empties the list.
 */
#include "IPCServer.h"

IPCServer::IPCServer() = default;

IPCServer::~IPCServer()
{
    // Stop first, so the server thread cannot add a connection while the list is being emptied.
    stop();

    const juce::ScopedLock sl (lock);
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
    if (connections.size() >= maxConnections)
        return nullptr; // the framework closes the socket

    auto* connection = connections.add (new IpClient());
    juce::WeakReference<IPCServer> weakServer (this);
    connection->onConnectionLost = [weakServer]
    {
        // Not from inside the connection's own callback: on the next message.
        juce::MessageManager::callAsync (
            [weakServer]
            {
                if (auto* server = weakServer.get())
                    server->releaseClosedConnections();
            });
    };
    return connection;
}

void IPCServer::releaseClosedConnections()
{
    const juce::ScopedLock sl (lock);
    for (int i = connections.size(); --i >= 0;)
        if (! connections.getUnchecked (i)->isConnected())
            connections.remove (i);
}
