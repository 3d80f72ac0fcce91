#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace unitsim
{
class Unit;

/** Answers the discovery query "Ciao Mac ist hier" on UDP port 4029 for all
    units of this process.

    One socket on 0.0.0.0 receives broadcasts (every unit on the interface
    the broadcast came in on answers); one socket per unit on the unit's own
    address receives queries sent to that unit alone and carries all of that
    unit's answers, so an answer always comes from the unit's address. The
    answer goes to the sender's address and port.

    Owned by the Simulator; start/stop on the main thread, answers on its own
    thread.
*/
class DiscoveryResponder
{
public:
    DiscoveryResponder (std::vector<Unit*> unitsToServe, std::uint16_t portToUse);
    ~DiscoveryResponder();

    DiscoveryResponder (const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator= (const DiscoveryResponder&) = delete;

    bool start (std::string& error);
    void stop();

private:
    void run();
    void receive (int fd, Unit* addressedUnit);
    void answer (Unit& unit, std::size_t unitIndex, const sockaddr_in& sender);
    void send (Unit& unit, std::size_t unitIndex, const sockaddr_in& sender);
    void sendDueAnswers();
    static bool isBroadcast (in_addr destination);
    static bool isOnInterface (in_addr address, int interfaceIndex);

    std::vector<Unit*> units;
    std::uint16_t port;
    int wildcardFd = -1;
    std::vector<int> unitFds;
    std::atomic<bool> stopping { false };
    std::thread thread;

    // Answers held back by the "late" fault (the responder's thread only).
    struct Held
    {
        std::chrono::steady_clock::time_point due;
        Unit* unit;
        std::size_t unitIndex;
        sockaddr_in sender;
    };
    std::vector<Held> held;
};
} // namespace unitsim
