#pragma once

#include "IpClient.h"

//==============================================================================
/** The first instance's side of the local instance link (127.0.0.1:10000).

    Every accepted connection gets an IpClient that greets the newcomer and
    hangs up; finished connections are released at the next accept, so the
    server holds at most one, whatever local programs do.

    Threads: accepts and releases on the framework's server thread;
    destroyed on the message thread after the server thread has stopped.
    Owned by the processor.
*/
class IPCServer : public juce::InterprocessConnectionServer
{
public:
    static constexpr int port = 10000;
    static constexpr const char* address = "127.0.0.1";

    IPCServer();
    ~IPCServer() override;

    /** Connection objects held now (any thread). */
    int getNumConnections() const;

protected:
    juce::InterprocessConnection* createConnectionObject() override;

private:
    mutable juce::CriticalSection lock;
    juce::OwnedArray<IpClient> connections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IPCServer)
};
