// Test entry point: isolates the network first, then runs the tests.

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace
{
/** Moves this process into a fresh network namespace with only loopback up.
    Without the right to do so the tests stay where they were started,
    which must then be an isolated namespace already (netjail). */
void isolateNetwork()
{
    if (unshare (CLONE_NEWNET) != 0)
        return;

    int fd = socket (AF_INET, SOCK_DGRAM, 0);
    ifreq request {};
    std::strncpy (request.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ioctl (fd, SIOCGIFFLAGS, &request) != 0)
    {
        std::perror ("loopback flags");
    }
    else
    {
        request.ifr_flags = static_cast<short> (request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (ioctl (fd, SIOCSIFFLAGS, &request) != 0)
            std::perror ("loopback up");
    }
    if (fd >= 0)
        close (fd);
}
} // namespace

int main (int argc, char** argv)
{
    isolateNetwork();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
