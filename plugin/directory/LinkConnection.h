#pragma once

#include <juce_core/juce_core.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace QEL
{
//==============================================================================
/** One connection of the instance link: frames in the framework's framing,
    read on a thread of its own and handed to the handler; sends from any
    thread under a lock. A malformed or oversized frame ends it, and so does
    a peer that does not read what is sent.

    The descriptor is closed only by the reader once it has left its read,
    or by the destructor after the reader has stopped: a number closed under
    a waiting read could be reused by another socket meanwhile.

    Threads: the handler on the connection's own thread; send and isClosed
    from any thread. */
class LinkConnection : private juce::Thread
{
public:
    /** The framework's interprocess framing: this word, then the length. */
    static constexpr uint32_t frameMagic = 0xf2b49e2c;
    static constexpr int maxFrameBytes = 256 * 1024;

    using Handler = std::function<void (const juce::MemoryBlock&)>;

    LinkConnection (Socket socketToUse, Handler handlerToUse);
    ~LinkConnection() override;

    void start() { startThread(); }

    /** Sends one frame, waiting at most timeoutMs for room. False, and the
        connection ends, when the peer does not take it in time. */
    bool send (const juce::MemoryBlock& payload, int timeoutMs = 250);

    bool isClosed() const noexcept { return closed.load(); }

private:
    void run() override;
    bool takeFrames (std::string& pending);

    Socket socket;
    Handler handler;
    std::mutex writeLock;
    std::atomic<bool> closed { false };
};
} // namespace QEL
