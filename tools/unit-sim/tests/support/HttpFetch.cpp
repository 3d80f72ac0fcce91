/*
 * Client side of the tests' HTTP exchanges. connectTo opens an IPv4 TCP connection to port 80 with
 * three-second send and receive time-outs, and sendRequest writes requestText's bytes. The public
 * functions differ only in how they read afterwards. Each call closes its own socket before
 * returning, so calls share no state.
 */
#include "HttpFetch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace testsupport::http
{
namespace
{
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

/** A connected socket in fd, or the connect's errno. */
int connectTo (const std::string& address, const std::string& bindAddress, int& fd)
{
    // Every failure path leaves fd negative. Callers test fd, not the returned errno, to decide
    // whether to go on.
    fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;

    // A bounded wait everywhere: no read or connect may hang a test.
    timeval timeout { 3, 0 };
    setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));

    if (! bindAddress.empty())
    {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        inet_pton (AF_INET, bindAddress.c_str(), &local.sin_addr);
        // Binding first fixes the source address the unit sees. A failed bind is reported like a
        // failed connect.
        if (bind (fd, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
        {
            const int error = errno;
            close (fd);
            fd = -1;
            return error;
        }
    }

    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons (80);
    inet_pton (AF_INET, address.c_str(), &destination.sin_addr);
    if (connect (fd, reinterpret_cast<sockaddr*> (&destination), sizeof (destination)) != 0)
    {
        const int error = errno;
        close (fd);
        fd = -1;
        return error;
    }
    return 0;
}

bool sendRequest (int fd, const std::string& address, const std::string& page)
{
    const auto request = requestText (page, address);
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE in
    // the test process. A partial send counts as failure.
    return send (fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t> (request.size());
}

bool readable (int fd, int timeoutMs)
{
    pollfd entry { fd, POLLIN, 0 };
    // A peer that has closed also counts as readable, so the following recv returns 0 and is
    // reported as closedByPeer.
    return poll (&entry, 1, timeoutMs) > 0;
}
} // namespace

std::string requestText (const std::string& page, const std::string& host)
{
    // Example: page "/info" and host "unit" give "GET /info HTTP/1.1", a Host line, a keep-alive
    // line and the empty line that ends the header.
    return "GET " + page + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: keep-alive\r\n\r\n";
}

Answer fetchFirstRead (const std::string& address, const std::string& page, int timeoutMs)
{
    Answer answer;
    int fd = -1;
    answer.connectError = connectTo (address, {}, fd);
    if (fd < 0)
        return answer;

    const auto start = nowMs();
    if (sendRequest (fd, address, page) && readable (fd, timeoutMs))
    {
        std::vector<char> buffer (524288);
        // One byte of the buffer is never filled, so a single recv returns at most 524287 bytes.
        // Anything the unit sends later is not read.
        auto received = recv (fd, buffer.data(), buffer.size() - 1, 0);
        if (received > 0)
        {
            answer.firstByteMs = nowMs() - start;
            answer.text.assign (buffer.data(), static_cast<std::size_t> (received));
        }
        // A time-out or error from recv leaves text empty and closedByPeer false.
        answer.closedByPeer = received == 0;
    }
    close (fd);
    return answer;
}

Answer fetchUntilClosed (const std::string& address, const std::string& page, int idleMs, const std::string& bindAddress)
{
    Answer answer;
    int fd = -1;
    answer.connectError = connectTo (address, bindAddress, fd);
    if (fd < 0)
        return answer;

    const auto start = nowMs();
    if (sendRequest (fd, address, page))
    {
        char buffer[4096];
        // At most a minute of trickling, whatever the unit does.
        while (nowMs() - start < 60000 && readable (fd, idleMs))
        {
            auto received = recv (fd, buffer, sizeof (buffer), 0);
            if (received <= 0)
            {
                answer.closedByPeer = received == 0;
                break;
            }
            if (answer.firstByteMs < 0)
                answer.firstByteMs = nowMs() - start;
            answer.text.append (buffer, static_cast<std::size_t> (received));
        }
    }
    close (fd);
    return answer;
}

int sendAndHangUp (const std::string& address, const std::string& page, int closeAfterMs)
{
    int fd = -1;
    const int error = connectTo (address, {}, fd);
    if (fd < 0)
        return error;
    // The send result is ignored, so the return value reports only whether the connect succeeded.
    sendRequest (fd, address, page);
    std::this_thread::sleep_for (std::chrono::milliseconds (closeAfterMs));
    close (fd);
    return 0;
}

int probe (const std::string& address)
{
    int fd = -1;
    const int error = connectTo (address, {}, fd);
    if (fd >= 0)
        close (fd);
    return error;
}
} // namespace testsupport::http
