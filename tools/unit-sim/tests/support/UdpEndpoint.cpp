/*
 * Wraps one IPv4 UDP socket. The constructor creates and binds it, and on failure records a
 * message in lastError and leaves fd at -1. The destructor closes it. receive polls and then reads
 * one datagram with its sender, and drain repeats receive until a quiet gap or a two-second cap.
 */
#include "UdpEndpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace testsupport
{
UdpEndpoint::UdpEndpoint (const std::string& address, std::uint16_t port, bool broadcast)
{
    fd = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (broadcast)
        setsockopt (fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof (one));
    // Floods and oversized datagrams must not be lost to a small buffer.
    int size = 8 << 20;
    // 8 << 20 is 8 MiB. The kernel may grant a different size than the one asked for.
    setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof (size));

    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons (port);
    inet_pton (AF_INET, address.c_str(), &local.sin_addr);
    if (fd < 0 || bind (fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
    {
        lastError = "bind " + address + ":" + std::to_string (port) + ": " + std::strerror (errno);
        if (fd >= 0)
            close (fd);
        fd = -1;
    }
}

UdpEndpoint::~UdpEndpoint()
{
    if (fd >= 0)
        close (fd);
}

bool UdpEndpoint::sendTo (const std::string& address, std::uint16_t port, const std::string& text)
{
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons (port);
    inet_pton (AF_INET, address.c_str(), &destination.sin_addr);
    return sendto (fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*> (&destination), sizeof (destination))
        == static_cast<ssize_t> (text.size());
}

std::optional<UdpEndpoint::Datagram> UdpEndpoint::receive (int timeoutMs)
{
    pollfd entry { fd, POLLIN, 0 };
    // An unopened endpoint returns nothing at once, without waiting.
    if (fd < 0 || poll (&entry, 1, timeoutMs) <= 0)
        return std::nullopt;

    // 70000 bytes exceeds the largest IPv4 UDP payload of 65507, so no datagram is truncated.
    std::vector<char> buffer (70000);
    sockaddr_in sender {};
    socklen_t senderLength = sizeof (sender);
    auto received = recvfrom (fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*> (&sender), &senderLength);
    if (received < 0)
        return std::nullopt;

    char address[INET_ADDRSTRLEN] = {};
    inet_ntop (AF_INET, &sender.sin_addr, address, sizeof (address));
    // A zero-length datagram still yields a Datagram, with empty text.
    return Datagram { std::string (buffer.data(), static_cast<std::size_t> (received)), address, ntohs (sender.sin_port) };
}

int UdpEndpoint::drain (int quietMs)
{
    // Bounded: a running stream must not keep a test here for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    int dropped = 0;
    // Stops at the first gap of quietMs with nothing received, or after two seconds even while
    // datagrams keep coming. Each one received counts as dropped.
    while (std::chrono::steady_clock::now() < deadline && receive (quietMs))
        ++dropped;
    return dropped;
}
} // namespace testsupport
