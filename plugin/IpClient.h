#pragma once

#include <juce_events/juce_events.h>

//==============================================================================
/** One end of the local instance link. A later instance uses one to greet the
    first; the first instance's server makes one per accepted connection,
    which greets the newcomer. Received messages are ignored.

    Threads: callbacks on the message thread. Owned by the processor (the
    greeting client) or by the IPCServer (accepted connections).
*/
class IpClient : public juce::InterprocessConnection
{
public:
    static constexpr const char* greetingToServer = "Hello, World!";
    static constexpr const char* greetingToClient = "Hello, Server!";

    IpClient();
    ~IpClient() override;

    /** Called on the message thread when the connection is gone. */
    std::function<void()> onConnectionLost;

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock&) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IpClient)
};
