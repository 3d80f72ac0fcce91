#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace unitsim
{
class Unit;

/** The unit's web server on TCP port 80 of its own address: "/dinfo",
    "/info", "/knob?" and "/". One request per connection; the connection is
    closed after the answer unless the fault "keepopen" is on.

    Owned by its Unit. start/stop/wake are called from the main thread and the
    control channel; an accept thread opens and closes the listening socket
    (fault "noserver") and runs one thread per connection.
*/
class HttpServer
{
public:
    explicit HttpServer (Unit& owner);
    ~HttpServer();

    HttpServer (const HttpServer&) = delete;
    HttpServer& operator= (const HttpServer&) = delete;

    /** Binds at once, so a missing permission or a used port is reported
        here, then starts the accept thread. */
    bool start (std::string& error);
    void stop();

    /** Tells the accept thread that the faults may have changed. */
    void wake();

    /** Waits until the listening socket is open (or closed), up to timeoutMs. */
    bool waitUntilListening (bool shouldListen, int timeoutMs);

private:
    struct Connection
    {
        std::thread thread;
        int fd = -1;
        std::atomic<bool> finished { false };
    };

    void acceptLoop();
    void serve (Connection& connection, sockaddr_in peer);
    bool readRequest (int fd, std::string& request);
    void sendAnswer (int fd, const std::string& answer, bool split, int parts, int delayMs);
    void finish (int fd, bool keepOpen, int keepOpenMs);
    void reapConnections (bool all);

    /** Sleeps up to ms; true when the server is stopping. */
    bool pause (int ms);

    Unit& unit;

    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    bool listening = false;
    int wakeCount = 0;

    int listenFd = -1;
    std::thread acceptThread;
    std::list<std::unique_ptr<Connection>> connections;
};
} // namespace unitsim
