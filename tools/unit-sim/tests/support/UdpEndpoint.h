#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace testsupport
{
/** A UDP socket of the test: bound on construction, closed on destruction.

    Owned by one test; used from the test's thread only.
*/
class UdpEndpoint
{
public:
    struct Datagram
    {
        std::string text;
        std::string fromAddress;
        std::uint16_t fromPort = 0;
    };

    UdpEndpoint (const std::string& address, std::uint16_t port, bool broadcast = false);
    ~UdpEndpoint();

    UdpEndpoint (const UdpEndpoint&) = delete;
    UdpEndpoint& operator= (const UdpEndpoint&) = delete;

    bool isOpen() const { return fd >= 0; }
    const std::string& error() const { return lastError; }

    bool sendTo (const std::string& address, std::uint16_t port, const std::string& text);

    /** The next datagram, or nothing after timeoutMs. */
    std::optional<Datagram> receive (int timeoutMs);

    /** Throws away whatever has queued up, waiting quietMs for stragglers
        (two seconds at most); returns how many datagrams it dropped. */
    int drain (int quietMs = 50);

private:
    int fd = -1;
    std::string lastError;
};
} // namespace testsupport
