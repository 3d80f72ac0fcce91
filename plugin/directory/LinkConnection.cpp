#include "LinkConnection.h"

namespace QEL
{
LinkConnection::LinkConnection (Socket socketToUse, Handler handlerToUse)
    : juce::Thread ("Instance Link"), socket (std::move (socketToUse)), handler (std::move (handlerToUse))
{
}

LinkConnection::~LinkConnection()
{
    signalThreadShouldExit();
    {
        // Wakes the reader at once rather than at its next look (a host
        // closing a project waits for this on its message thread).
        const std::lock_guard<std::mutex> g (writeLock);
        socket.shutdown();
    }
    stopThread (3000);
}

bool LinkConnection::send (const juce::MemoryBlock& payload, int timeoutMs)
{
    const std::lock_guard<std::mutex> g (writeLock);
    if (closed.load() || ! socket.isOpen())
        return false;

    uint32_t header[2] = { juce::ByteOrder::swapIfBigEndian (frameMagic),
                           juce::ByteOrder::swapIfBigEndian ((uint32_t) payload.getSize()) };
    const auto deadline = Deadline::afterMs (timeoutMs);
    if (socket.write (header, sizeof (header), deadline) && socket.write (payload.getData(), payload.getSize(), deadline))
        return true;

    // A peer that does not read is dropped rather than waited for. The
    // reader may be inside read() on this descriptor: it is only shut down
    // here, which wakes the reader, and the reader closes it on its way out.
    closed = true;
    socket.shutdown();
    return false;
}

void LinkConnection::run()
{
    std::string pending;
    juce::HeapBlock<char> buffer (65536);

    while (! threadShouldExit() && ! closed.load())
    {
        const auto r = socket.read (buffer, 65536, Deadline::afterMs (100));
        if (r.status == Socket::Status::timedOut)
            continue;
        if (r.status != Socket::Status::data)
            break;

        pending.append (buffer, r.size);
        if (! takeFrames (pending))
            break;
    }

    const std::lock_guard<std::mutex> g (writeLock);
    closed = true;
    socket.close();
}

bool LinkConnection::takeFrames (std::string& pending)
{
    while (pending.size() >= 8)
    {
        uint32_t header[2];
        std::memcpy (header, pending.data(), sizeof (header));
        const auto magic = juce::ByteOrder::swapIfBigEndian (header[0]);
        const auto size = juce::ByteOrder::swapIfBigEndian (header[1]);
        if (magic != frameMagic || size == 0 || size > (uint32_t) maxFrameBytes)
            return false;
        if (pending.size() < 8 + (size_t) size)
            return true;

        const juce::MemoryBlock frame (pending.data() + 8, size);
        pending.erase (0, 8 + (size_t) size);
        handler (frame);
    }
    return true;
}
} // namespace QEL
