#pragma once

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace unitsim
{
class Unit;
struct UnitState;

/** Sends the unit's state datagrams from the unit's own address (or, with
    the fault "foreign", from another one) to the stream target at the
    stream rate.

    Owned by its Unit. Its own thread does the timed sending; sendNow and
    sendRaw are called from the control channel; wake from whoever changed
    the unit's state. The socket is guarded by sendLock.
*/
class StateStreamer
{
public:
    explicit StateStreamer (Unit& owner);
    ~StateStreamer();

    StateStreamer (const StateStreamer&) = delete;
    StateStreamer& operator= (const StateStreamer&) = delete;

    void start();
    void stop();
    void wake();

    /** Sends count datagrams at once, paused or not. */
    bool sendNow (int count, std::string& error);

    /** Sends one datagram with exactly this text. */
    bool sendRaw (const std::string& text, std::string& error);

private:
    void run();
    bool send (const UnitState& state, const std::string& text, int count, std::string& error);

    Unit& unit;

    std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    int wakeCount = 0;
    std::thread thread;

    std::mutex sendLock;
    int fd = -1;
    in_addr boundSource {};
};
} // namespace unitsim
