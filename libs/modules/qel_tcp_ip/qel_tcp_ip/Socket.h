#pragma once

#include <atomic>

namespace QEL
{
//==============================================================================
/** The moment by which a network step must be over, on the monotonic clock.

    One deadline is meant to cover a whole exchange: every wait inside it gets
    only what is left, so a peer that trickles bytes cannot stretch the
    exchange past it the way a per-read time-out would let it. A plain value;
    any thread.
*/
class Deadline
{
public:
    /** The moment `milliseconds` from now (0 or less: now). */
    static Deadline afterMs (int milliseconds) noexcept;

    bool hasPassed() const noexcept { return remainingMs() == 0; }

    /** What is left, rounded up to whole milliseconds; 0 once passed. */
    int remainingMs() const noexcept;

private:
    explicit Deadline (std::chrono::steady_clock::time_point when) noexcept : end (when) {}

    std::chrono::steady_clock::time_point end;
};

//==============================================================================
/** One IPv4 socket, TCP or UDP, and the one place the plug-in calls the
    system's socket functions.

    Owns its descriptor: move-only, closed exactly once (by close() or the
    destructor, whichever comes first; a moved-from socket owns nothing).
    Descriptors are close-on-exec (not inherited, on Windows), so a host that
    starts other programs does not hand them our connections. Non-blocking
    underneath: every call that may wait takes a Deadline and waits with
    poll() (WSAPoll() on Windows) for at most what is left of it, never longer. Writing to a peer that has gone away fails with
    false instead of raising SIGPIPE in the host.

    A wait that itself fails (rather than running out) is reported as a
    time-out: callers treat both as "no answer in time".

    Threads: any thread but the audio thread (the calls block for up to their
    deadline); one thread at a time per socket. Owned by whoever opened it,
    normally for one exchange on the stack; it may be moved to another owner.
*/
class Socket
{
public:
    enum class ConnectResult
    {
        connected,
        notStarted, // the system refused to begin connecting
        timedOut,   // no outcome before the deadline
        failed      // the peer or the network turned the connection down
    };

    enum class Status
    {
        data,     // `size` bytes arrived (a datagram may be empty)
        closed,   // the peer closed its side (TCP)
        timedOut, // nothing arrived before the deadline
        failed    // the receive call failed
    };

    struct ReadResult
    {
        Status status;
        size_t size;
    };

    struct Datagram
    {
        Status status;
        size_t size;
        uint32_t senderHostOrder;
        int senderPort;
    };

    /** No socket; isOpen() is false. */
    Socket() noexcept = default;
    ~Socket();

    Socket (Socket&& other) noexcept;
    Socket& operator= (Socket&& other) noexcept;

    /** A new TCP or UDP socket; not open when the system has none to give. */
    static Socket openTcp();
    static Socket openUdp();

    /** A descriptor (BSD) or a SOCKET (Winsock); -1 for none. */
    using Handle = std::intptr_t;

    bool isOpen() const noexcept { return descriptor >= 0; }

    /** The descriptor while open, else -1 (for tests; never close it yourself). */
    Handle getDescriptor() const noexcept { return descriptor; }

    /** Closes now; further calls and the destructor do nothing. */
    void close() noexcept;

    /** Ends this socket's traffic both ways, leaving the descriptor open. A
        thread waiting on it in another call wakes at once (Linux: listeners
        and UDP sockets too; elsewhere its wait may run to its deadline), so
        a thread being stopped is not held up by its wait. */
    void shutdown() noexcept;

    //==============================================================================
    // TCP

    /** Connects to hostOrderAddress:port, waiting until the deadline. */
    ConnectResult connect (uint32_t hostOrderAddress, int port, Deadline deadline);

    /** Sends all `size` bytes, waiting for room until the deadline. False when
        the deadline passed first or the connection failed. */
    bool write (const void* data, size_t size, Deadline deadline);

    /** Waits until something can be read (or the peer closed) and reads what
        is there, at most `capacity` (> 0) bytes. */
    ReadResult read (void* buffer, size_t capacity, Deadline deadline);

    /** Waits until something can be read or the peer closed, reading nothing.
        False when the deadline passed first. */
    bool waitUntilReadable (Deadline deadline);

    /** Starts listening after bind(); `backlog` pending connections. */
    bool listen (int backlog);

    /** Waits until the deadline for a connection and takes it; a socket that
        is not open when none came. */
    Socket accept (Deadline deadline);

    //==============================================================================
    // UDP

    /** Allows sending to broadcast addresses. */
    bool enableBroadcast();

    /** Lets this socket bind a port another socket holds (UDP), or one whose
        last connections are still winding down (a TCP listener). Before bind(). */
    bool enablePortReuse();

    /** Binds to hostOrderAddress:port (0 for any address, 0 for any port). */
    bool bind (uint32_t hostOrderAddress, int port);

    /** The local port after bind() or connect(), else 0. */
    int getLocalPort() const;

    /** Hands one datagram to the system at once, without waiting. False when
        it was not taken (UDP may lose it later anyway). */
    bool sendTo (const void* data, size_t size, uint32_t hostOrderAddress, int port);

    /** Waits until the deadline for one datagram and takes it, cut to
        `capacity` bytes, with its sender. */
    Datagram receiveFrom (void* buffer, size_t capacity, Deadline deadline);

private:
    explicit Socket (Handle descriptorToOwn) noexcept : descriptor (descriptorToOwn) {}
    static Socket open (int type, int protocol);

    /** poll() for `events` until the deadline; false when it ran out or failed. */
    bool waitFor (short events, Deadline deadline) const;

    Handle descriptor = -1;
    std::atomic<bool> shutDown { false }; // set by another thread: waits end with "failed"

    JUCE_DECLARE_NON_COPYABLE (Socket)
};
} // namespace QEL
