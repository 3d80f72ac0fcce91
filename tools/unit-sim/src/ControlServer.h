#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace unitsim
{
/** The control channel: a line-based text protocol over TCP. Each line is
    one command, answered by one line ("OK ..." or "ERR ...").

    Owned by the Simulator, which hands it the function that executes a
    command. Its accept thread runs one thread per client; start/stop are
    called on the main thread.
*/
class ControlServer
{
public:
    /** Executes one command line and returns the reply line; sets quit when
        the process should end after the reply has been sent. */
    using Executor = std::function<std::string (const std::string& line, bool& quit)>;

    ControlServer (Executor executorToUse, std::function<void()> onQuitToUse);
    ~ControlServer();

    ControlServer (const ControlServer&) = delete;
    ControlServer& operator= (const ControlServer&) = delete;

    bool start (in_addr address, std::uint16_t port, std::string& error);
    void stop();

    std::uint16_t port() const { return boundPort; }

private:
    struct Client
    {
        std::thread thread;
        int fd = -1;
        std::atomic<bool> finished { false };
    };

    void acceptLoop();
    void serve (Client& client);
    void reapClients (bool all);

    Executor executor;
    std::function<void()> onQuit;

    int listenFd = -1;
    std::uint16_t boundPort = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;

    std::mutex lock;
    std::list<std::unique_ptr<Client>> clients;
};
} // namespace unitsim
