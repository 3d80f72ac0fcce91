/*
 * Serves a simulated unit's HTTP pages over TCP, one thread per accepted connection. start opens
 * the listener unless the server is down by fault, then acceptLoop keeps the listening socket in
 * step with the unit's current faults, accepts clients and hands each to serve on its own thread,
 * reaping finished ones. serve reads one request, records it in the unit's counters and log,
 * builds the answer with PageBuilder, sends it whole, split or late, and finish then drains or
 * holds the connection. One mutex and condition variable carry stopping, listening and wakeCount
 * between these threads; stop sets stopping, joins the accept thread, then shuts down, joins and
 * closes every connection.
 */
#include "HttpServer.h"

#include <mutex>

#include "Log.h"
#include "NetUtil.h"
#include "PageBuilder.h"
#include "Unit.h"

#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace unitsim
{
namespace
{
// The deadline covers the whole request, not each read; a request that reaches maxRequestBytes
// counts as complete even without its blank line.
constexpr int requestTimeoutMs = 2000;
constexpr std::size_t maxRequestBytes = 16384;
// How long finish drains the client after a normal answer before the thread ends.
constexpr int lingerAfterAnswerMs = 500;
} // namespace

HttpServer::HttpServer (Unit& owner)
    : unit (owner)
{
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start (std::string& error)
{
    // With noServer on, no socket is opened here; the accept thread still starts and opens the
    // listener once the fault is cleared.
    if (! unit.state().faults.noServer)
    {
        listenFd = net::openTcpListener (unit.address(), unit.httpPort(), error);
        if (listenFd < 0)
            return false;
        listening = true;
    }
    acceptThread = std::thread ([this] { acceptLoop(); });
    return true;
}

void HttpServer::stop()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // A call after the accept thread has been joined returns here, so the destructor's stop
        // after an explicit one does nothing.
        if (stopping && ! acceptThread.joinable())
            return;
        stopping = true;
    }
    // Ends the accept loop's waits and any pause in a connection thread, which all test stopping.
    changed.notify_all();

    if (acceptThread.joinable())
        acceptThread.join();
    // Only after the accept thread has ended, so no connection can be added while all are being
    // shut down and joined.
    reapConnections (true);
    net::closeSocket (listenFd);
}

void HttpServer::wake()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // A changed count ends acceptLoop's idle wait early, so it rereads the faults at once
        // instead of after up to 200 ms.
        ++wakeCount;
    }
    changed.notify_all();
}

bool HttpServer::waitUntilListening (bool shouldListen, int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    // False on timeout, and also when a stop ends the wait before the wanted state, since
    // listening is tested again after the predicate.
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                             [&] { return listening == shouldListen || stopping; })
        && listening == shouldListen;
}

bool HttpServer::pause (int ms)
{
    std::unique_lock<std::mutex> guard (lock);
    // A timeout returns false, so callers go on; only a stop cuts the sleep short.
    return changed.wait_for (guard, std::chrono::milliseconds (ms), [this] { return stopping; });
}

void HttpServer::acceptLoop()
{
    int seenWake = -1;
    for (;;)
    {
        bool wantListening = false;
        {
            std::lock_guard<std::mutex> guard (lock);
            if (stopping)
                break;
            if (seenWake != wakeCount)
                seenWake = wakeCount;
        }
        // Read from a fresh copy of the unit state on each pass, outside the server lock.
        wantListening = ! unit.state().faults.noServer;

        // Opens or closes the listener to match the fault; a failed open is logged and retried on
        // the next pass.
        if (wantListening && listenFd < 0)
        {
            std::string error;
            listenFd = net::openTcpListener (unit.address(), unit.httpPort(), error);
            if (listenFd < 0)
                log::error (unit.addressText() + ": " + error);
        }
        else if (! wantListening && listenFd >= 0)
        {
            net::closeSocket (listenFd);
        }

        {
            std::lock_guard<std::mutex> guard (lock);
            // Published under the lock and notified so waitUntilListening sees the change.
            listening = listenFd >= 0;
        }
        changed.notify_all();

        reapConnections (false);

        // Without a listener, waits 200 ms when one is wanted (retry after a failed bind) or 50 ms
        // while down by fault; a wake or stop ends the wait early.
        if (listenFd < 0)
        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait_for (guard, std::chrono::milliseconds (wantListening ? 200 : 50),
                              [&] { return stopping || seenWake != wakeCount; });
            continue;
        }

        // Short poll so the loop rechecks stopping and the faults about every 20 ms.
        if (! net::waitReadable (listenFd, 20))
            continue;

        sockaddr_in peer {};
        socklen_t peerLength = sizeof (peer);
        int fd = accept4 (listenFd, reinterpret_cast<sockaddr*> (&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0)
            continue;

        // Added to the list and given its thread under the lock, so the reaper never sees it half
        // set up; the list's unique_ptr keeps raw valid until the reaper has joined the thread.
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        auto* raw = connection.get();
        std::lock_guard<std::mutex> guard (lock);
        connections.push_back (std::move (connection));
        raw->thread = std::thread ([this, raw, peer] { serve (*raw, peer); });
    }
}

void HttpServer::reapConnections (bool all)
{
    // Collected under the lock but joined outside it, since serve and finish take the same lock
    // and would deadlock against a join held inside it.
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto it = connections.begin(); it != connections.end();)
        {
            if (all || (*it)->finished)
            {
                // Wakes a thread blocked in a read or a keep-open wait.
                if (all)
                    shutdown ((*it)->fd, SHUT_RDWR);
                done.push_back (std::move (*it));
                it = connections.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (auto& connection : done)
    {
        if (connection->thread.joinable())
            connection->thread.join();
        // Closed only here, so a stop never shuts down a reused descriptor.
        net::closeSocket (connection->fd);
    }
}

bool HttpServer::readRequest (int fd, std::string& request)
{
    // E.g. headers arriving in three pieces share one 2000 ms budget.
    const auto deadline = net::nowMicros() + requestTimeoutMs * 1000LL;
    char buffer[4096];
    while (request.find ("\r\n\r\n") == std::string::npos && request.size() < maxRequestBytes)
    {
        const auto left = static_cast<int> ((deadline - net::nowMicros()) / 1000);
        if (left <= 0 || ! net::waitReadable (fd, left))
            return false;
        auto received = recv (fd, buffer, sizeof (buffer), 0);
        // Timeout, peer close and error all return false but keep what was read, so serve can tell
        // an empty probe from a cut-off request.
        if (received <= 0)
            return false;
        request.append (buffer, static_cast<std::size_t> (received));
    }
    return true;
}

void HttpServer::serve (Connection& connection, sockaddr_in peer)
{
    const int fd = connection.fd;
    const auto peerText = net::formatIPv4 (peer.sin_addr);

    std::string request;
    const bool complete = readRequest (fd, request);
    const auto arrival = net::nowMicros();

    // Empty after a close or a timeout with no byte received.
    if (request.empty())
    {
        // A reachability probe: connect and close, nothing sent.
        ++unit.counters().probes;
        log::info (unit.addressText() + ": probe from " + peerText);
        connection.finished = true;
        return;
    }

    const auto lineEnd = request.find ("\r\n");
    const auto firstLine = request.substr (0, lineEnd);
    const auto firstSpace = firstLine.find (' ');
    // The path lies between the first two spaces: "GET /info HTTP/1.1" gives "/info"; a non-GET
    // line gets an empty path and a 400 below.
    const auto secondSpace = firstSpace == std::string::npos ? std::string::npos : firstLine.find (' ', firstSpace + 1);
    const bool isGet = firstLine.compare (0, 4, "GET ") == 0 && secondSpace != std::string::npos;
    auto path = isGet ? firstLine.substr (firstSpace + 1, secondSpace - firstSpace - 1) : std::string();

    // Some HTTP clients put the whole URL on the request line.
    if (path.compare (0, 7, "http://") == 0)
    {
        const auto slash = path.find ('/', 7);
        path = slash == std::string::npos ? std::string ("/") : path.substr (slash);
    }

    ++unit.counters().httpRequests;
    // A non-GET request is logged by its whole first line instead of a path.
    unit.log().addRequest (arrival, isGet ? path : firstLine);
    unit.update ([&peerText] (UnitState& state) { state.lastClient = peerText; });
    log::info (unit.addressText() + ": " + peerText + " " + firstLine);

    // One snapshot of faults and stream port serves the whole answer, so a fault change while
    // answering does not mix two settings.
    const auto state = unit.state();
    const auto& faults = state.faults;
    const PageBuilder::Identity identity { unit.addressText(), unit.serial(), unit.typeText(), unit.deviceTag() };

    std::string answer;
    bool splitAnswer = false;
    if (! complete || ! isGet)
    {
        answer = PageBuilder::badRequest();
    }
    else if (path == "/dinfo")
    {
        answer = PageBuilder::devicePage (identity, faults);
        splitAnswer = faults.splitPage;
    }
    else if (path == "/info")
    {
        answer = PageBuilder::infoPage (identity, state.stream.port, faults);
    }
    else if (path.compare (0, 6, "/knob?") == 0)
    {
        const auto query = path.substr (6);
        {
            // Connections are served on threads of their own: the order the
            // commands are recorded in must be the order they are applied in.
            static std::mutex commandOrder;
            const std::lock_guard<std::mutex> inOrder (commandOrder);
            ++unit.counters().knobCommands;
            unit.log().addKnobCommand (arrival, query);
            // The answer is OK even for a malformed query; only the verbose log shows it.
            if (! unit.applyKnobQuery (query))
                log::info (unit.addressText() + ": malformed knob command '" + query + "'");
        }
        answer = PageBuilder::knobAnswer();
    }
    else if (path == "/")
    {
        answer = PageBuilder::indexPage (identity);
    }
    else
    {
        answer = PageBuilder::notFound();
    }

    // The delay comes after logging and any knob command, so only the answer is late; a stop
    // during it drops the answer unsent.
    if (faults.slowMs > 0 && pause (faults.slowMs))
    {
        connection.finished = true;
        return;
    }

    sendAnswer (fd, answer, splitAnswer, faults.splitParts, faults.splitDelayMs);
    finish (fd, faults.keepOpen, faults.keepOpenMs);
    // Set last, after finish returns, so the reaper joins a thread that has nothing left to do.
    connection.finished = true;
}

void HttpServer::sendAnswer (int fd, const std::string& answer, bool split, int parts, int delayMs)
{
    if (! split)
    {
        // One send: the client's single read sees the whole answer.
        net::sendAll (fd, answer.data(), answer.size());
        return;
    }

    int one = 1;
    // Without it, small pieces could be merged into one segment and the split would not show.
    setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
    // Rounded up: a 200-byte answer in 3 parts gives pieces of 67, 67 and 66.
    const auto pieceSize = (answer.size() + static_cast<std::size_t> (parts) - 1) / static_cast<std::size_t> (parts);
    for (std::size_t offset = 0; offset < answer.size(); offset += pieceSize)
    {
        // The pause comes between pieces, not before the first; a stop abandons the rest.
        if (offset > 0 && pause (delayMs))
            return;
        const auto size = std::min (pieceSize, answer.size() - offset);
        if (! net::sendAll (fd, answer.data() + offset, size))
            return;
    }
}

void HttpServer::finish (int fd, bool keepOpen, int keepOpenMs)
{
    const auto deadline = net::nowMicros() + (keepOpen ? keepOpenMs : lingerAfterAnswerMs) * 1000LL;

    // Closing with unread bytes would reset the connection and could destroy
    // the answer in flight, so half-close and read until the client is done.
    if (! keepOpen)
        shutdown (fd, SHUT_WR);

    char buffer[1024];
    for (;;)
    {
        {
            // Checked each turn, with waits capped at 100 ms, so a stop ends a long keep-open
            // quickly.
            std::lock_guard<std::mutex> guard (lock);
            if (stopping)
                return;
        }
        const auto left = static_cast<int> ((deadline - net::nowMicros()) / 1000);
        if (left <= 0)
            return;
        if (! net::waitReadable (fd, std::min (left, 100)))
            continue;
        // A close or error from the client ends the wait; bytes read are discarded.
        if (recv (fd, buffer, sizeof (buffer), 0) <= 0)
            return;
    }
}
} // namespace unitsim
