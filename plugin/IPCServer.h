#pragma once

#include "IpClient.h"

//==============================================================================
/** The first instance's side of the local instance link (127.0.0.1:10000).

    Every accepted connection gets an IpClient that greets the newcomer. A
    connection that has closed is released again, and at most
    maxConnections are held at once, so no local program can make the
    server grow without bound.

    Threads: accepts on the framework's server thread; releases closed
    connections on the message thread; destroyed on the message thread.
    Owned by the processor.
*/
class IPCServer : public juce::InterprocessConnectionServer
{
public:
    static constexpr int port = 10000;
    static constexpr const char* address = "127.0.0.1";
    static constexpr int maxConnections = 32;

    IPCServer();
    ~IPCServer() override;

    /** Connections held now (any thread). */
    int getNumConnections() const;

protected:
    juce::InterprocessConnection* createConnectionObject() override;

private:
    void releaseClosedConnections();

    mutable juce::CriticalSection lock;
    juce::OwnedArray<IpClient> connections;

    JUCE_DECLARE_WEAK_REFERENCEABLE (IPCServer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IPCServer)
};
