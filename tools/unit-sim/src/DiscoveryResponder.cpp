/*
 * Answers discovery queries for all units on one thread. start opens a wildcard socket with
 * IP_PKTINFO and one socket per unit, and run polls them all. receive checks the payload and
 * answers either the one unit whose socket got the query or, for a broadcast, each unit whose
 * subnet lies on the interface it arrived on. answer applies the nodiscovery and late faults and
 * queues late answers in held; send transmits from the unit's own socket. Index i of units matches
 * unitFds[i] and poll entry i + 1, with entry 0 being the wildcard socket.
 */
#include "DiscoveryResponder.h"

#include "Log.h"
#include "NetUtil.h"
#include "Unit.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

namespace unitsim
{
namespace
{
// A datagram whose payload is not exactly this text is logged and dropped.
const std::string query = "Ciao Mac ist hier";
// Longer answer texts are cut to this many bytes before they are sent.
constexpr std::size_t maxAnswerBytes = 512;
} // namespace

DiscoveryResponder::DiscoveryResponder (std::vector<Unit*> unitsToServe, std::uint16_t portToUse)
    : units (std::move (unitsToServe)),
      port (portToUse)
{
}

DiscoveryResponder::~DiscoveryResponder()
{
    stop();
}

bool DiscoveryResponder::start (std::string& error)
{
    in_addr any {};
    any.s_addr = htonl (INADDR_ANY);
    wildcardFd = net::openUdp (any, port, true, true, error);
    if (wildcardFd < 0)
        return false;

    // The destination of each datagram tells a broadcast from a stray unicast.
    int one = 1;
    setsockopt (wildcardFd, IPPROTO_IP, IP_PKTINFO, &one, sizeof (one));

    for (auto* unit : units)
    {
        int fd = net::openUdp (unit->address(), port, true, true, error);
        if (fd < 0)
        {
            // stop closes the unit sockets opened so far and the wildcard socket; no thread has
            // started yet, so there is nothing to join.
            stop();
            return false;
        }
        unitFds.push_back (fd);
    }

    thread = std::thread ([this] { run(); });
    return true;
}

void DiscoveryResponder::stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
    net::closeSocket (wildcardFd);
    for (auto& fd : unitFds)
        net::closeSocket (fd);
    unitFds.clear();
}

void DiscoveryResponder::run()
{
    std::vector<pollfd> entries;
    // Built once, so every socket must be open before the thread starts.
    entries.push_back ({ wildcardFd, POLLIN, 0 });
    for (int fd : unitFds)
        entries.push_back ({ fd, POLLIN, 0 });

    while (! stopping)
    {
        sendDueAnswers();
        // While answers are held back the wait is 1 ms instead of 100, so a late answer goes out
        // close to its due time.
        if (poll (entries.data(), entries.size(), held.empty() ? 100 : 1) <= 0)
            continue;

        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            if ((entries[i].revents & POLLIN) != 0)
                receive (entries[i].fd, i == 0 ? nullptr : units[i - 1]);
        }
    }
}

void DiscoveryResponder::receive (int fd, Unit* addressedUnit)
{
    char data[2048];
    char control[256];
    sockaddr_in sender {};
    iovec vector { data, sizeof (data) };
    msghdr message {};
    message.msg_name = &sender;
    message.msg_namelen = sizeof (sender);
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof (control);

    // MSG_DONTWAIT keeps the loop from blocking if the datagram poll reported is no longer there.
    auto received = recvmsg (fd, &message, MSG_DONTWAIT);
    if (received < 0)
        return;

    // Compares the whole received length, so a trailing newline or NUL makes the datagram a
    // different one.
    if (std::string (data, static_cast<std::size_t> (received)) != query)
    {
        log::info ("discovery: ignored a datagram of " + std::to_string (received) + " bytes from "
                   + net::formatIPv4 (sender.sin_addr));
        return;
    }

    if (addressedUnit != nullptr)
    {
        // Finds the unit's index, which selects the socket send uses.
        for (std::size_t i = 0; i < units.size(); ++i)
            if (units[i] == addressedUnit)
                answer (*addressedUnit, i, sender);
        return;
    }

    in_addr destination {};
    int interfaceIndex = 0;
    for (auto* header = CMSG_FIRSTHDR (&message); header != nullptr; header = CMSG_NXTHDR (&message, header))
    {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo info {};
            std::memcpy (&info, CMSG_DATA (header), sizeof (info));
            destination = info.ipi_addr;
            interfaceIndex = info.ipi_ifindex;
        }
    }

    // A query to an address that is no unit's is nobody's business.
    if (! isBroadcast (destination))
        return;

    for (std::size_t i = 0; i < units.size(); ++i)
    {
        // isOnInterface returns true when the interface cannot be determined, so every unit
        // answers then.
        if (isOnInterface (units[i]->address(), interfaceIndex))
            answer (*units[i], i, sender);
    }
}

void DiscoveryResponder::answer (Unit& unit, std::size_t unitIndex, const sockaddr_in& sender)
{
    // Faults are read per unit, so one unit can be silenced while the others answer.
    if (unit.state().faults.noDiscovery)
    {
        log::info (unit.addressText() + ": discovery query left unanswered");
        return;
    }

    if (const auto late = unit.state().faults.lateAnswerMs; late > 0)
    {
        // The sender is copied into held, so the answer later goes to the same address and port.
        held.push_back ({ std::chrono::steady_clock::now() + std::chrono::milliseconds (late), &unit, unitIndex, sender });
        return;
    }
    send (unit, unitIndex, sender);
}

void DiscoveryResponder::sendDueAnswers()
{
    const auto now = std::chrono::steady_clock::now();
    // erase returns the next element, so each due entry is sent once and removed in a single pass.
    for (auto it = held.begin(); it != held.end();)
    {
        if (it->due > now)
        {
            ++it;
            continue;
        }
        send (*it->unit, it->unitIndex, it->sender);
        it = held.erase (it);
    }
}

void DiscoveryResponder::send (Unit& unit, std::size_t unitIndex, const sockaddr_in& sender)
{
    auto text = unit.discoveryAnswer();
    if (text.size() > maxAnswerBytes)
        text.resize (maxAnswerBytes);

    // unitFds[unitIndex] is bound to the unit's address, so the answer's source is the unit, not
    // 0.0.0.0. The sendto result is not checked, so the counter counts attempts.
    sendto (unitFds[unitIndex], text.data(), text.size(), MSG_NOSIGNAL,
            reinterpret_cast<const sockaddr*> (&sender), sizeof (sender));
    ++unit.counters().discoveryAnswers;
    log::info (unit.addressText() + ": discovery answer to " + net::formatIPv4 (sender.sin_addr) + ":"
               + std::to_string (ntohs (sender.sin_port)));
}

bool DiscoveryResponder::isBroadcast (in_addr destination)
{
    const auto host = ntohl (destination.s_addr);
    if (host == INADDR_BROADCAST || host == 0x7fffffffu)
        return true;

    ifaddrs* list = nullptr;
    if (getifaddrs (&list) != 0)
        return false;

    bool found = false;
    for (auto* entry = list; entry != nullptr && ! found; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;

        if ((entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr
            && entry->ifa_broadaddr->sa_family == AF_INET)
        {
            const auto* broadcast = reinterpret_cast<const sockaddr_in*> (entry->ifa_broadaddr);
            found = broadcast->sin_addr.s_addr == destination.s_addr;
        }

        // The kernel treats the all-ones host of a subnet as broadcast even
        // when no broadcast address was configured for it.
        if (! found && entry->ifa_netmask != nullptr)
        {
            const auto local = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr);
            const auto mask = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_netmask)->sin_addr.s_addr);
            // Masks of /32 and /31 are excluded because those subnets have no separate broadcast
            // host.
            found = mask != 0xffffffffu && mask != 0xfffffffeu && (local | ~mask) == host;
        }
    }
    freeifaddrs (list);
    return found;
}

// Returns true when the interface index is unknown or a lookup fails. Addresses stay in network
// byte order, which is correct here because only bitwise AND and equality are used.
bool DiscoveryResponder::isOnInterface (in_addr address, int interfaceIndex)
{
    char name[IF_NAMESIZE] = {};
    ifaddrs* list = nullptr;
    if (interfaceIndex <= 0 || if_indextoname (static_cast<unsigned> (interfaceIndex), name) == nullptr
        || getifaddrs (&list) != 0)
        return true;

    // A unit hears broadcasts only on the link it sits on: its address must
    // lie in a subnet of the interface the query came in on.
    bool onInterface = false;
    for (auto* entry = list; entry != nullptr && ! onInterface; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || entry->ifa_netmask == nullptr
            || std::strcmp (entry->ifa_name, name) != 0)
            continue;
        const auto local = reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr;
        const auto mask = reinterpret_cast<const sockaddr_in*> (entry->ifa_netmask)->sin_addr.s_addr;
        onInterface = (local & mask) == (address.s_addr & mask);
    }
    freeifaddrs (list);
    return onInterface;
}
} // namespace unitsim
