#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

//==============================================================================
/** One end of the local instance link. A later instance uses one to greet the
    first; the first instance's server makes one per accepted connection,
    which greets the newcomer and hangs up at once. Received messages are
    ignored.

    The serving side never reads: it greets and closes from inside the
    accept, before the framework's reader would start, so no local program
    can keep a connection open or make it allocate a message it announces.

    Threads: the greeting client's callbacks run on the message thread; a
    serving-side connection's run on the server thread. Owned by the
    processor (the greeting client) or by the IPCServer.
*/
class IpClient : public juce::InterprocessConnection
{
public:
    static constexpr const char* greetingToServer = "Hello, World!";
    static constexpr const char* greetingToClient = "Hello, Server!";

    explicit IpClient (bool servingSide = false);
    ~IpClient() override;

    /** True once the connection is over. */
    bool hasEnded() const noexcept { return ended.load(); }

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock&) override {}

private:
    const bool servingSide;
    std::atomic<bool> ended { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IpClient)
};
