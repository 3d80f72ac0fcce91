/*
 * Serves the line-based control protocol. start opens the listener and an accept thread, which
 * gives each connection a Client with its own serving thread; each complete line goes to the
 * executor, and the reply goes back with a newline. The accept thread reaps finished clients, and
 * stop joins the accept thread before it shuts down and joins every remaining client.
 */
#include "ControlServer.h"

#include "Log.h"
#include "NetUtil.h"

#include <sys/socket.h>

namespace unitsim
{
namespace
{
// Room for "sendraw" with the largest datagram there is.
constexpr std::size_t maxLineBytes = 70000;
} // namespace

ControlServer::ControlServer (Executor executorToUse, std::function<void()> onQuitToUse)
    : executor (std::move (executorToUse)),
      onQuit (std::move (onQuitToUse))
{
}

ControlServer::~ControlServer()
{
    stop();
}

bool ControlServer::start (in_addr address, std::uint16_t port, std::string& error)
{
    listenFd = net::openTcpListener (address, port, error);
    if (listenFd < 0)
        return false;
    // With port 0 the kernel picks a free port; localPort reads back the one bound so port() can
    // report it.
    boundPort = net::localPort (listenFd);
    acceptThread = std::thread ([this] { acceptLoop(); });
    return true;
}

void ControlServer::stop()
{
    // Set before the joins so the accept loop and every serve loop, which check it at least every
    // 50 or 100 ms, can leave.
    stopping = true;
    if (acceptThread.joinable())
        acceptThread.join();
    reapClients (true);
    net::closeSocket (listenFd);
}

void ControlServer::acceptLoop()
{
    while (! stopping)
    {
        reapClients (false);
        // The 50 ms wait keeps the loop checking stopping; a blocking accept would hang stop.
        if (! net::waitReadable (listenFd, 50))
            continue;

        int fd = accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;

        auto client = std::make_unique<Client>();
        client->fd = fd;
        auto* raw = client.get();
        // Held until raw->thread is assigned, so reapClients cannot join or free this Client
        // before its thread exists.
        std::lock_guard<std::mutex> guard (lock);
        clients.push_back (std::move (client));
        raw->thread = std::thread ([this, raw] { serve (*raw); });
    }
}

void ControlServer::reapClients (bool all)
{
    // Clients are moved out under the lock and joined outside it, so a slow join never holds up
    // the accept thread.
    std::list<std::unique_ptr<Client>> done;
    {
        std::lock_guard<std::mutex> guard (lock);
        for (auto it = clients.begin(); it != clients.end();)
        {
            if (all || (*it)->finished)
            {
                // shutdown ends a client's pending or next recv, so its thread leaves and the join
                // returns.
                if (all)
                    shutdown ((*it)->fd, SHUT_RDWR);
                done.push_back (std::move (*it));
                it = clients.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (auto& client : done)
    {
        if (client->thread.joinable())
            client->thread.join();
        net::closeSocket (client->fd);
    }
}

void ControlServer::serve (Client& client)
{
    std::string pending;
    char buffer[4096];
    bool quit = false;

    while (! stopping && ! quit)
    {
        auto lineEnd = pending.find ('\n');
        if (lineEnd == std::string::npos)
        {
            // Checked only while no newline is buffered, so a single line longer than maxLineBytes
            // ends the connection after the error reply.
            if (pending.size() > maxLineBytes)
            {
                const std::string reply = "ERR line too long\n";
                net::sendAll (client.fd, reply.data(), reply.size());
                break;
            }
            if (! net::waitReadable (client.fd, 100))
                continue;
            auto received = recv (client.fd, buffer, sizeof (buffer), 0);
            if (received <= 0)
                break;
            pending.append (buffer, static_cast<std::size_t> (received));
            continue;
        }

        auto line = pending.substr (0, lineEnd);
        pending.erase (0, lineEnd + 1);
        // Accepts CRLF line ends as well as LF.
        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        auto reply = executor (line, quit);
        log::info ("control: " + line.substr (0, 200) + " -> " + reply.substr (0, 200));
        reply += '\n';
        if (! net::sendAll (client.fd, reply.data(), reply.size()))
            break;
    }

    // Set before onQuit so the accept thread may reap this client; the reply to the quit command
    // has already been sent.
    client.finished = true;
    if (quit)
        onQuit();
}
} // namespace unitsim
