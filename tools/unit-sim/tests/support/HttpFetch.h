#pragma once

#include <cstdint>
#include <string>

/** HTTP requests made the way the plug-in makes them: one fresh connection
    to port 80, the fixed request form, then either a single read (device
    page) or reading until the unit closes (info page).

    Free functions for the tests' own thread.
*/
namespace testsupport::http
{
struct Answer
{
    int connectError = 0;          // errno of the connect, 0 when connected
    std::string text;
    bool closedByPeer = false;     // the unit closed the connection
    std::int64_t firstByteMs = -1; // from the request until the first byte
};

/** The exact bytes of the plug-in's request for a page. */
std::string requestText (const std::string& page, const std::string& host);

/** One read of at most 524287 bytes after the request, as the device page
    is read; waits up to timeoutMs for it. */
Answer fetchFirstRead (const std::string& address, const std::string& page, int timeoutMs = 2000);

/** Reads until the unit closes or idleMs pass without a byte. With a
    bindAddress the connection comes from that local address. */
Answer fetchUntilClosed (const std::string& address, const std::string& page, int idleMs = 2000,
                         const std::string& bindAddress = {});

/** Sends the request and closes after closeAfterMs without reading, as the
    knob sender does when the unit is slower than its time-out. */
int sendAndHangUp (const std::string& address, const std::string& page, int closeAfterMs);

/** errno of a plain connect to port 80 (0 when it was accepted); the
    connection is closed again at once, as the reachability probe does. */
int probe (const std::string& address);
} // namespace testsupport::http
