/*
 * Wraps POSIX socket calls for IPv4: address text conversion, a monotonic microsecond clock, bound
 * UDP sockets and TCP listeners, and send and poll loops that restart after EINTR. Each opener
 * returns a descriptor, or closes what it made and returns -1 with error text. closeSocket sets
 * the caller's descriptor to -1, so closing twice does nothing.
 */
#include "NetUtil.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace unitsim::net
{
bool parseIPv4 (const std::string& text, in_addr& out)
{
    // Both 0 for malformed text and -1 for an unsupported family give false.
    return inet_pton (AF_INET, text.c_str(), &out) == 1;
}

std::string formatIPv4 (in_addr address)
{
    // Zeroed so a failed conversion yields an empty string.
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop (AF_INET, &address, buffer, sizeof (buffer));
    return buffer;
}

std::int64_t nowMicros()
{
    using namespace std::chrono;
    // steady_clock, so times never jump with wall-clock changes.
    return duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
}

std::string errnoText (const std::string& what)
{
    // Must run right after the failing call, before anything else can change errno.
    return what + ": " + std::strerror (errno);
}

int openUdp (in_addr address, std::uint16_t port, bool reuseAddress, bool broadcast, std::string& error)
{
    int fd = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = errnoText ("socket");
        return -1;
    }

    int one = 1;
    // Options go before bind, where they affect that bind; either failing closes the socket.
    if ((reuseAddress && setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one)) != 0)
        || (broadcast && setsockopt (fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof (one)) != 0))
    {
        error = errnoText ("setsockopt");
        closeSocket (fd);
        return -1;
    }

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons (port);
    if (bind (fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
    {
        error = errnoText ("bind udp " + formatIPv4 (address) + ":" + std::to_string (port));
        closeSocket (fd);
        return -1;
    }
    return fd;
}

int openTcpListener (in_addr address, std::uint16_t port, std::string& error)
{
    int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        error = errnoText ("socket");
        return -1;
    }

    // Reopening right after a close must work (fault "noserver" toggles it).
    int one = 1;
    setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_addr = address;
    local.sin_port = htons (port);
    if (bind (fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
    {
        error = errnoText ("bind tcp " + formatIPv4 (address) + ":" + std::to_string (port));
        closeSocket (fd);
        return -1;
    }
    if (listen (fd, 64) != 0)
    {
        error = errnoText ("listen");
        closeSocket (fd);
        return -1;
    }
    return fd;
}

std::uint16_t localPort (int fd)
{
    sockaddr_in local {};
    socklen_t length = sizeof (local);
    if (getsockname (fd, reinterpret_cast<sockaddr*> (&local), &length) != 0)
        return 0;
    return ntohs (local.sin_port);
}

bool sendAll (int fd, const void* data, std::size_t size)
{
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        // MSG_NOSIGNAL makes a send to a gone peer fail with EPIPE instead of raising SIGPIPE, so
        // the caller gets false rather than the process ending.
        auto sent = send (fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // A zero-byte send counts as failure, so the loop cannot spin.
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t> (sent);
    }
    return true;
}

bool waitReadable (int fd, int timeoutMs)
{
    pollfd entry { fd, POLLIN, 0 };
    for (;;)
    {
        int result = poll (&entry, 1, timeoutMs);
        // After EINTR the full timeout starts again.
        if (result < 0 && errno == EINTR)
            continue;
        // 0 on timeout and negative on error both give false; a hang-up also counts as readable,
        // and the following recv then returns 0.
        return result > 0;
    }
}

void closeSocket (int& fd)
{
    if (fd >= 0)
        close (fd);
    fd = -1;
}
} // namespace unitsim::net
