#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QEL
{
namespace
{
   #if defined(MSG_NOSIGNAL)
    constexpr int noSignalFlag = MSG_NOSIGNAL;
   #else
    constexpr int noSignalFlag = 0; // SO_NOSIGPIPE on the socket instead
   #endif

    sockaddr_in makeAddress (uint32_t hostOrderAddress, int port)
    {
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons ((uint16_t) port);
        a.sin_addr.s_addr = htonl (hostOrderAddress);
        return a;
    }

    bool wouldBlock (int error) { return error == EAGAIN || error == EWOULDBLOCK; }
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

Socket::Socket (Socket&& other) noexcept : descriptor (std::exchange (other.descriptor, -1)) {}

Socket& Socket::operator= (Socket&& other) noexcept
{
    if (this != &other)
    {
        close();
        descriptor = std::exchange (other.descriptor, -1);
    }
    return *this;
}

void Socket::close() noexcept
{
    // Not retried on EINTR: the descriptor is released either way, and a
    // second close could hit one another thread has just been given.
    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));
}

Socket Socket::open (int type, int protocol)
{
   #if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
    const int fd = ::socket (AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return {};
    Socket socket (fd);
   #else
    const int fd = ::socket (AF_INET, type, protocol);
    if (fd < 0)
        return {};
    Socket socket (fd);
    if (::fcntl (fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL, 0) | O_NONBLOCK) != 0)
        return {};
   #endif

   #if defined(SO_NOSIGPIPE)
    int on = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
   #endif
    return socket;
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
        pollfd pfd { descriptor, events, 0 };
        const auto ready = ::poll (&pfd, 1, stoppable ? juce::jmin (left, NetworkStop::sliceMs) : left);
        if (ready == 0 && stoppable && left > NetworkStop::sliceMs)
            continue;
        if (ready > 0)
            return true; // also on error or hang-up: the next call reports those
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

//==============================================================================
Socket::ConnectResult Socket::connect (uint32_t hostOrderAddress, int port, Deadline deadline)
{
    if (! isOpen())
        return ConnectResult::notStarted;

    const auto destination = makeAddress (hostOrderAddress, port);
    if (::connect (descriptor, reinterpret_cast<const sockaddr*> (&destination), sizeof (destination)) == 0)
        return ConnectResult::connected;

    // An interrupted connect goes on in the background like one in progress.
    if (errno != EINPROGRESS && errno != EINTR)
        return ConnectResult::notStarted;

    if (! waitFor (POLLOUT, deadline))
        return ConnectResult::timedOut;

    int error = 0;
    socklen_t length = sizeof (error);
    if (::getsockopt (descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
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
        const auto sent = ::send (descriptor, next, size, noSignalFlag);
        if (sent > 0)
        {
            next += sent;
            size -= (size_t) sent;
        }
        else if (sent < 0 && errno == EINTR)
        {
            continue;
        }
        else if (sent < 0 && wouldBlock (errno))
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

        const auto received = ::recv (descriptor, buffer, capacity, 0);
        if (received > 0)
            return { Status::data, (size_t) received };
        if (received == 0)
            return { Status::closed, 0 };
        if (errno != EINTR && ! wouldBlock (errno))
            return { Status::failed, 0 };
    }
}

bool Socket::waitUntilReadable (Deadline deadline)
{
    return isOpen() && waitFor (POLLIN, deadline);
}

bool Socket::listen (int backlog)
{
    return isOpen() && ::listen (descriptor, backlog) == 0;
}

Socket Socket::accept (Deadline deadline)
{
    if (! isOpen() || ! waitFor (POLLIN, deadline))
        return {};

   #if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
    const int fd = ::accept4 (descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return {};
    return Socket (fd);
   #else
    const int fd = ::accept (descriptor, nullptr, nullptr);
    if (fd < 0)
        return {};
    Socket socket (fd);
    if (::fcntl (fd, F_SETFD, FD_CLOEXEC) != 0 || ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL, 0) | O_NONBLOCK) != 0)
        return {};
    return socket;
   #endif
}

//==============================================================================
bool Socket::enablePortReuse()
{
    int on = 1;
    return isOpen() && ::setsockopt (descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof (on)) == 0;
}

bool Socket::enableBroadcast()
{
    int on = 1;
    return isOpen() && ::setsockopt (descriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof (on)) == 0;
}

bool Socket::bind (uint32_t hostOrderAddress, int port)
{
    const auto local = makeAddress (hostOrderAddress, port);
    return isOpen() && ::bind (descriptor, reinterpret_cast<const sockaddr*> (&local), sizeof (local)) == 0;
}

int Socket::getLocalPort() const
{
    sockaddr_in local {};
    socklen_t length = sizeof (local);
    if (! isOpen() || ::getsockname (descriptor, reinterpret_cast<sockaddr*> (&local), &length) != 0)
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
        const auto sent = ::sendto (descriptor, data, size, noSignalFlag, reinterpret_cast<const sockaddr*> (&destination),
                                    sizeof (destination));
        if (sent >= 0)
            return (size_t) sent == size;
        if (errno != EINTR)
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

        sockaddr_in sender {};
        socklen_t senderLength = sizeof (sender);
        const auto received = ::recvfrom (descriptor, buffer, capacity, 0, reinterpret_cast<sockaddr*> (&sender),
                                          &senderLength);
        if (received >= 0)
            return { Status::data, (size_t) received, ntohl (sender.sin_addr.s_addr), (int) ntohs (sender.sin_port) };
        if (errno != EINTR && ! wouldBlock (errno))
            return { Status::failed, 0, 0, 0 };
    }
}
} // namespace QEL
