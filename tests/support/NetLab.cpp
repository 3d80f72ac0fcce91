#include "NetLab.h"

#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace vardo::test
{
NetLab::~NetLab()
{
    for (auto computer : computers)
    {
        ::kill (computer, SIGKILL);
        ::waitpid (computer, nullptr, 0);
    }

    // The units' namespace, and with it both ends of the veth pair, goes with its holder.
    if (holder > 0)
    {
        // Deleting one end takes the pair down at once; the namespace follows its holder.
        std::system ("ip link del vlab0 >/dev/null 2>&1");
        ::kill (holder, SIGKILL);
        ::waitpid (holder, nullptr, 0);
    }
}

bool NetLab::run (const std::string& command)
{
    if (std::system ((command + " >/dev/null 2>&1").c_str()) == 0)
        return true;
    lastError = "failed: " + command;
    return false;
}

pid_t NetLab::holdNamespace()
{
    const auto pid = ::fork();
    if (pid == 0)
    {
        // Kept as long as the lab: a long soak outlives any fixed sleep, and
        // the holder goes with the thread that made it (keep the lab on a
        // thread that lives as long as the lab), however it ends.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        ::execlp ("unshare", "unshare", "--net", "--", "sleep", "infinity", (char*) nullptr);
        ::_exit (127);
    }
    if (pid < 0)
        return pid;

    // Wait until the holder runs in its own namespace.
    const auto self = std::string ("/proc/self/ns/net");
    const auto theirs = "/proc/" + std::to_string (pid) + "/ns/net";
    for (int i = 0; i < 200; ++i)
    {
        char a[64] = {}, b[64] = {};
        const auto na = ::readlink (self.c_str(), a, sizeof (a) - 1);
        const auto nb = ::readlink (theirs.c_str(), b, sizeof (b) - 1);
        if (na > 0 && nb > 0 && std::string (a) != std::string (b) && std::string (b).rfind ("net:", 0) == 0)
        {
            // unshare execs sleep only after it has moved: check the command too.
            char exe[256] = {};
            const auto ne = ::readlink (("/proc/" + std::to_string (pid) + "/exe").c_str(), exe, sizeof (exe) - 1);
            if (ne > 0 && std::string (exe).find ("sleep") != std::string::npos)
                break;
        }
        ::usleep (10000);
    }
    return pid;
}

int NetLab::addComputer (const std::string& address)
{
    const auto pid = holdNamespace();
    if (pid < 0 || holder <= 0)
    {
        lastError = "no lab, or fork failed";
        return -1;
    }
    computers.push_back (pid);
    const auto index = (int) computers.size() - 1;
    const auto inUnits = "nsenter -t " + std::to_string (holder) + " -n -- ";
    const auto inComputer = "nsenter -t " + std::to_string (pid) + " -n -- ";
    const auto near = "vlabc" + std::to_string (index), far = "vlabd" + std::to_string (index);

    // The units' end becomes a bridge port, and the units' addresses move
    // to the bridge, so every computer is on the one network.
    if (! bridged)
    {
        if (! run (inUnits + "ip link add vbr0 type bridge") || ! run (inUnits + "ip link set vlab1 master vbr0"))
            return -1;
        // (An address a test took away already is simply not there to take.)
        for (const auto& a : unitAddressesHeld)
            if ((std::system ((inUnits + "ip addr del " + a + "/24 dev vlab1 >/dev/null 2>&1").c_str()), false)
                || ! run (inUnits + "ip addr add " + a + "/24 brd + dev vbr0"))
                return -1;
        if (! run (inUnits + "ip link set vbr0 up"))
            return -1;
        bridged = true;
    }

    if (! run (inUnits + "ip link add " + far + " type veth peer name " + near + " netns " + std::to_string (pid))
        || ! run (inUnits + "ip link set " + far + " master vbr0") || ! run (inUnits + "ip link set " + far + " up")
        || ! run (inComputer + "ip link set lo up") || ! run (inComputer + "ip addr add " + address + "/24 brd + dev " + near)
        || ! run (inComputer + "ip link set " + near + " up"))
        return -1;

    for (int i = 0; i < 300; ++i)
    {
        if (std::system ((inComputer + "ip link show " + near + " | grep -q 'state UP'").c_str()) == 0)
            return index;
        ::usleep (10000);
    }
    lastError = near + " never came up";
    return -1;
}

std::vector<std::string> NetLab::enterComputerNamespace (int index) const
{
    if (index < 0 || index >= (int) computers.size())
        return {};
    return { "/usr/bin/nsenter", "-t", std::to_string (computers[(size_t) index]), "-n", "--" };
}

bool NetLab::create (const std::vector<std::string>& unitAddresses)
{
    unitAddressesHeld = unitAddresses;
    holder = holdNamespace();
    if (holder < 0)
    {
        lastError = "fork failed";
        return false;
    }

    const auto pid = std::to_string (holder);
    const auto inUnits = "nsenter -t " + pid + " -n -- ";

    if (! run ("ip link add vlab0 type veth peer name vlab1 netns " + pid)
        || ! run (std::string ("ip addr add ") + hostAddress + "/24 brd + dev vlab0") || ! run ("ip link set vlab0 up")
        || ! run (inUnits + "ip link set lo up"))
        return false;

    for (const auto& address : unitAddresses)
        if (! run (inUnits + "ip addr add " + address + "/24 brd + dev vlab1"))
            return false;

    if (! run (inUnits + "ip link set vlab1 up"))
        return false;

    // Both ends up means carrier: the interface counts as running for discovery.
    for (int i = 0; i < 300; ++i)
    {
        if (std::system ("ip link show vlab0 | grep -q 'state UP'") == 0)
            return true;
        ::usleep (10000);
    }
    lastError = "vlab0 never came up";
    return false;
}

std::vector<std::string> NetLab::enterUnitNamespace() const
{
    return { "/usr/bin/nsenter", "-t", std::to_string (holder), "-n", "--" };
}
} // namespace vardo::test
