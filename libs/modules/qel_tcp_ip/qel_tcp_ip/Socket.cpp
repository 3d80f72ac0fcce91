#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <winsock2.h>
 #include <ws2tcpip.h>
#else
 #include <arpa/inet.h>
 #include <cerrno>
 #include <fcntl.h>
 #include <netinet/in.h>
 #include <poll.h>
 #include <sys/socket.h>
 #include <unistd.h>
#endif

namespace QEL
{
namespace
{
    // The few calls that differ between Winsock and BSD sockets; everything
    // else in this file is the same on both.
   #if JUCE_WINDOWS
    using SocketLength = int;
    constexpr int noSignalFlag = 0; // no SIGPIPE on Windows
    int lastError() { return ::WSAGetLastError(); }
    bool interrupted (int error) { return error == WSAEINTR; }
    bool wouldBlock (int error) { return error == WSAEWOULDBLOCK; }
    // A non-blocking connect under way reports "would block".
    bool connectUnderWay (int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS || error == WSAEINTR; }
    SOCKET native (Socket::Handle handle) { return (SOCKET) handle; }
    void closeNative (Socket::Handle handle) { ::closesocket (native (handle)); }
    int sizeArgument (size_t size) { return (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()); }

    // Winsock is started once per process, when the first socket opens, and
    // left running: the process's other code (the framework) may use it too.
    bool socketsStarted()
    {
        static const bool started = []
        {
            WSADATA data {};
            return ::WSAStartup (MAKEWORD (2, 2), &data) == 0;
        }();
        return started;
    }

    /** The socket made non-blocking and owned as a handle; closed, and -1, when that fails. */
    Socket::Handle nonBlocking (SOCKET s)
    {
        if (s == INVALID_SOCKET)
            return -1;
        u_long on = 1;
        if (::ioctlsocket (s, (long) FIONBIO, &on) != 0) // the header's constant is unsigned, the call takes a long
        {
            ::closesocket (s);
            return -1;
        }
        return (Socket::Handle) s;
    }

    Socket::Handle openNative (int type, int protocol)
    {
       #ifndef WSA_FLAG_NO_HANDLE_INHERIT
        constexpr DWORD WSA_FLAG_NO_HANDLE_INHERIT = 0x80;
       #endif
        if (! socketsStarted())
            return -1;
        // Not inherited by programs the host starts, as CLOEXEC does elsewhere.
        return nonBlocking (::WSASocketW (AF_INET, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    }

    Socket::Handle acceptNative (Socket::Handle listener)
    {
        // Winsock gives an accepted socket its listener's non-blocking mode; said again to be sure.
        return nonBlocking (::accept (native (listener), nullptr, nullptr));
    }

    int pollOne (Socket::Handle handle, short events, int timeoutMs)
    {
        WSAPOLLFD entry { native (handle), events, 0 };
        return ::WSAPoll (&entry, 1, timeoutMs);
    }
   #else
    using SocketLength = socklen_t;
    #if defined(MSG_NOSIGNAL)
    constexpr int noSignalFlag = MSG_NOSIGNAL;
    #else
    constexpr int noSignalFlag = 0; // SO_NOSIGPIPE on the socket instead
    #endif
    int lastError() { return errno; }
    bool interrupted (int error) { return error == EINTR; }
    bool wouldBlock (int error) { return error == EAGAIN || error == EWOULDBLOCK; }
    // An interrupted connect goes on in the background like one in progress.
    bool connectUnderWay (int error) { return error == EINPROGRESS || error == EINTR; }
    int native (Socket::Handle handle) { return (int) handle; }
    void closeNative (Socket::Handle handle) { ::close (native (handle)); }
    size_t sizeArgument (size_t size) { return size; }

    #if ! (defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC))
    bool makeNonBlockingAndPrivate (int fd)
    {
        return ::fcntl (fd, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL, 0) | O_NONBLOCK) == 0;
    }
    #endif

    Socket::Handle openNative (int type, int protocol)
    {
     #if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
        const int fd = ::socket (AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
     #else
        const int fd = ::socket (AF_INET, type, protocol);
        if (fd >= 0 && ! makeNonBlockingAndPrivate (fd))
        {
            ::close (fd);
            return -1;
        }
     #endif
        if (fd < 0)
            return -1;
     #if defined(SO_NOSIGPIPE)
        int on = 1;
        ::setsockopt (fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
     #endif
        return fd;
    }

    Socket::Handle acceptNative (Socket::Handle listener)
    {
     #if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
        const int fd = ::accept4 (native (listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
     #else
        const int fd = ::accept (native (listener), nullptr, nullptr);
        if (fd >= 0 && ! makeNonBlockingAndPrivate (fd))
        {
            ::close (fd);
            return -1;
        }
     #endif
        return fd < 0 ? -1 : fd;
    }

    int pollOne (Socket::Handle handle, short events, int timeoutMs)
    {
        pollfd entry { native (handle), events, 0 };
        return ::poll (&entry, 1, timeoutMs);
    }
   #endif

    sockaddr_in makeAddress (uint32_t hostOrderAddress, int port)
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        a.sin_addr.s_addr = htonl (hostOrderAddress);
        return a;
    }

    template <typename Value>
    bool setOption (Socket::Handle handle, int level, int option, Value value)
    {
        return ::setsockopt (native (handle), level, option, reinterpret_cast<const char*> (&value), sizeof (value)) == 0;
    }
} // namespace

//==============================================================================
Deadline Deadline::afterMs (int milliseconds) noexcept
{
    return Deadline (std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, milliseconds)));
}

int Deadline::remainingMs() const noexcept
{
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return 0;

    // Rounded up: a wait of 0 ms would only look, and a short poll would be cut before the deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds> (left).count();
    return (int) juce::jmin<decltype (ms)> (ms, std::numeric_limits<int>::max());
}

//==============================================================================
Socket::~Socket()
{
    close();
}

Socket::Socket (Socket&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1)), shutDown (other.shutDown.exchange (false))
{
}

Socket& Socket::operator= (Socket&& other) noexcept
{
    if (this != &other)
    {
        close();
        descriptor = std::exchange (other.descriptor, -1);
        shutDown = other.shutDown.exchange (false);
    }
    return *this;
}

void Socket::close() noexcept
{
    // Not retried on EINTR: the descriptor is released either way, and a
    // second close could hit one another thread has just been given.
    if (descriptor >= 0)
        closeNative (std::exchange (descriptor, (Handle) -1));
}

void Socket::shutdown() noexcept
{
    // Fails on a socket without a peer (ENOTCONN) yet still wakes its waiters on Linux.
    if (descriptor >= 0)
    {
        shutDown = true;
       #if JUCE_WINDOWS
        ::shutdown (native (descriptor), SD_BOTH);
       #else
        ::shutdown (native (descriptor), SHUT_RDWR);
       #endif
    }
}

Socket Socket::open (int type, int protocol)
{
    const auto handle = openNative (type, protocol);
    return handle >= 0 ? Socket (handle) : Socket();
}

Socket Socket::openTcp()
{
    return open (SOCK_STREAM, IPPROTO_TCP);
}

Socket Socket::openUdp()
{
    return open (SOCK_DGRAM, IPPROTO_UDP);
}

bool Socket::waitFor (short events, Deadline deadline) const
{
    // A thread that may be told to stop (the device link) waits in short
    // slices and gives up at once when it is; others wait in one go.
    const bool stoppable = NetworkStop::installed();

    for (;;)
    {
        if (stoppable && NetworkStop::requested())
            return false;

        const auto left = deadline.remainingMs();
        const auto ready = pollOne (descriptor, events, stoppable ? juce::jmin (left, NetworkStop::sliceMs) : left);
        if (ready == 0 && stoppable && left > NetworkStop::sliceMs)
            continue;
        if (ready > 0)
            return true; // also on error or hang-up: the next call reports those
        if (ready == 0 || ! interrupted (lastError()))
            return false;
    }
}

//==============================================================================
Socket::ConnectResult Socket::connect (uint32_t hostOrderAddress, int port, Deadline deadline)
{
    if (! isOpen())
        return ConnectResult::notStarted;

    const auto destination = makeAddress (hostOrderAddress, port);
    if (::connect (native (descriptor), reinterpret_cast<const sockaddr*> (&destination), sizeof (destination)) == 0)
        return ConnectResult::connected;

    if (! connectUnderWay (lastError()))
        return ConnectResult::notStarted;

    if (! waitFor (POLLOUT, deadline))
        return ConnectResult::timedOut;

    int error = 0;
    SocketLength length = sizeof (error);
    if (::getsockopt (native (descriptor), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*> (&error), &length) != 0 || error != 0)
        return ConnectResult::failed;

    return ConnectResult::connected;
}

bool Socket::write (const void* data, size_t size, Deadline deadline)
{
    if (! isOpen())
        return false;

    auto* next = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto sent = ::send (native (descriptor), next, sizeArgument (size), noSignalFlag);
        const auto error = sent < 0 ? lastError() : 0;
        if (sent > 0)
        {
            next += sent;
            size -= (size_t) sent;
        }
        else if (sent < 0 && interrupted (error))
        {
            continue;
        }
        else if (sent < 0 && wouldBlock (error))
        {
            if (! waitFor (POLLOUT, deadline))
                return false;
        }
        else
        {
            return false;
        }
    }
    return true;
}

Socket::ReadResult Socket::read (void* buffer, size_t capacity, Deadline deadline)
{
    jassert (capacity > 0); // a read of nothing would look like a closed connection
    if (! isOpen() || capacity == 0)
        return { Status::failed, 0 };

    for (;;)
    {
        if (! waitFor (POLLIN, deadline))
            return { Status::timedOut, 0 };
        if (shutDown.load())
            return { Status::failed, 0 };

        const auto received = ::recv (native (descriptor), static_cast<char*> (buffer), sizeArgument (capacity), 0);
        if (received > 0)
            return { Status::data, (size_t) received };
        if (received == 0)
            return { Status::closed, 0 };
        if (const auto error = lastError(); ! interrupted (error) && ! wouldBlock (error))
            return { Status::failed, 0 };
    }
}

bool Socket::waitUntilReadable (Deadline deadline)
{
    return isOpen() && waitFor (POLLIN, deadline);
}

bool Socket::listen (int backlog)
{
    return isOpen() && ::listen (native (descriptor), backlog) == 0;
}

Socket Socket::accept (Deadline deadline)
{
    if (! isOpen() || ! waitFor (POLLIN, deadline))
        return {};

    const auto handle = acceptNative (descriptor);
    return handle >= 0 ? Socket (handle) : Socket();
}

//==============================================================================
bool Socket::enablePortReuse()
{
   #if JUCE_WINDOWS
    // A TCP listener: Windows binds a port whose connections wind down
    // without being asked, and SO_REUSEADDR there would let a second
    // listener take a port that one holds (two servers of the instance
    // link); the port is kept to this socket instead. UDP shares as on BSD.
    int type = 0;
    SocketLength length = sizeof (type);
    if (! isOpen() || ::getsockopt (native (descriptor), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*> (&type), &length) != 0)
        return false;
    if (type == SOCK_STREAM)
        return setOption (descriptor, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
    return setOption (descriptor, SOL_SOCKET, SO_REUSEADDR, 1);
   #else
    return isOpen() && setOption (descriptor, SOL_SOCKET, SO_REUSEADDR, 1);
   #endif
}

bool Socket::enableBroadcast()
{
    return isOpen() && setOption (descriptor, SOL_SOCKET, SO_BROADCAST, 1);
}

bool Socket::bind (uint32_t hostOrderAddress, int port)
{
    const auto local = makeAddress (hostOrderAddress, port);
    return isOpen() && ::bind (native (descriptor), reinterpret_cast<const sockaddr*> (&local), sizeof (local)) == 0;
}

int Socket::getLocalPort() const
{
    sockaddr_in local {};
    SocketLength length = sizeof (local);
    if (! isOpen() || ::getsockname (native (descriptor), reinterpret_cast<sockaddr*> (&local), &length) != 0)
        return 0;
    return ntohs (local.sin_port);
}

bool Socket::sendTo (const void* data, size_t size, uint32_t hostOrderAddress, int port)
{
    if (! isOpen())
        return false;

    const auto destination = makeAddress (hostOrderAddress, port);
    for (;;)
    {
        const auto sent = ::sendto (native (descriptor), static_cast<const char*> (data), sizeArgument (size), noSignalFlag,
                                    reinterpret_cast<const sockaddr*> (&destination), sizeof (destination));
        if (sent >= 0)
            return (size_t) sent == size;
        if (! interrupted (lastError()))
            return false;
    }
}

Socket::Datagram Socket::receiveFrom (void* buffer, size_t capacity, Deadline deadline)
{
    if (! isOpen())
        return { Status::failed, 0, 0, 0 };

    for (;;)
    {
        if (! waitFor (POLLIN, deadline))
            return { Status::timedOut, 0, 0, 0 };
        // A shut-down UDP socket stays readable with nothing to take.
        if (shutDown.load())
            return { Status::failed, 0, 0, 0 };

        sockaddr_in sender {};
        SocketLength senderLength = sizeof (sender);
        const auto received = ::recvfrom (native (descriptor), static_cast<char*> (buffer), sizeArgument (capacity), 0,
                                          reinterpret_cast<sockaddr*> (&sender), &senderLength);
        if (received >= 0)
            return { Status::data, (size_t) received, ntohl (sender.sin_addr.s_addr), (int) ntohs (sender.sin_port) };
        if (const auto error = lastError(); ! interrupted (error) && ! wouldBlock (error))
            return { Status::failed, 0, 0, 0 };
    }
}
} // namespace QEL
