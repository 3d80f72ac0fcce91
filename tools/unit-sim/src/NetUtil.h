#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

/** Small socket helpers shared by the simulator's servers.

    Free functions, callable from any thread.
*/
namespace unitsim::net
{
bool parseIPv4 (const std::string& text, in_addr& out);
std::string formatIPv4 (in_addr address);

/** Microseconds of the monotonic clock; other processes on this machine read
    the same clock, so tests can compare these times with their own. */
std::int64_t nowMicros();

/** Text of errno, prefixed with what was being done. */
std::string errnoText (const std::string& what);

/** UDP socket bound to address:port (port 0 for any), or -1 with error set. */
int openUdp (in_addr address, std::uint16_t port, bool reuseAddress, bool broadcast, std::string& error);

/** Listening TCP socket on address:port, or -1 with error set. */
int openTcpListener (in_addr address, std::uint16_t port, std::string& error);

/** Local port a socket is bound to, 0 on error. */
std::uint16_t localPort (int fd);

/** Sends all bytes; false on error or when the peer has gone. */
bool sendAll (int fd, const void* data, std::size_t size);

/** Waits up to timeoutMs for fd to become readable; true when it did. */
bool waitReadable (int fd, int timeoutMs);

void closeSocket (int& fd);
} // namespace unitsim::net
