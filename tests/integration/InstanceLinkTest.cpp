#include "DeviceFixture.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/wait.h>

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
// Runs this test program again as another process (in this test's network
// namespace) to build one device there; its exit code says whether it served.
int serveInAnotherProcess()
{
    const auto pid = spawnThisProgram ("InstanceLinkChild.ReportsWhetherItServes", { "VARDO_INSTANCE_LINK_CHILD=1" });
    if (pid < 0)
        return -1;
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

constexpr int servedExit = 0, guestExit = 3;

int openConnection()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons (10000);
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}
} // namespace

TEST (InstanceLinkChild, ReportsWhetherItServes)
{
    if (juce::SystemStats::getEnvironmentVariable ("VARDO_INSTANCE_LINK_CHILD", {}).isEmpty())
        GTEST_SKIP() << "runs only as the second process of the instance-link test";

    useFreshHome();
    bool served = false;
    {
        QEL::Vardo device;
        served = (bool) device.getSettingsTree()[IDs::SERVER];
    } // a host destroys its instance before it exits; exit() then frees the framework's statics
    std::exit (served ? servedExit : guestExit);
}

TEST_F (DeviceFixture, ExactlyOneInstanceServesInOneProcess)
{
    EXPECT_TRUE ((bool) tree()[IDs::SERVER]);
    {
        QEL::Vardo second;
        EXPECT_FALSE (second.getSettingsTree().hasProperty (IDs::SERVER)) << "a guest leaves SERVER unset";
    }

    auto& first = tree();
    juce::ValueTree kept = first; // the tree outlives the device: SERVER is written false on the way out
    device.reset();
    EXPECT_FALSE ((bool) kept[IDs::SERVER]);

    QEL::Vardo later;
    EXPECT_TRUE ((bool) later.getSettingsTree()[IDs::SERVER]) << "a new instance serves once the others are gone";
}

TEST_F (DeviceFixture, ExactlyOneInstanceServesAcrossProcesses)
{
    ASSERT_TRUE ((bool) tree()[IDs::SERVER]);
    EXPECT_EQ (serveInAnotherProcess(), guestExit);

    device.reset();
    EXPECT_EQ (serveInAnotherProcess(), servedExit);
}

TEST (InstanceLinkServer, NoPeerCanMakeItGrowOrRead)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto directory = QEL::UnitDirectory::forThisProcess ("VARDORC");
    ASSERT_EQ (directory->getRole(), QEL::UnitDirectory::Role::serving);

    // Peers that stay and announce a 2 GB message: each is greeted in the
    // framework's framing and hung up on, and nothing piles up.
    const char hugeHeader[] = "\x2c\x9e\xb4\xf2\xff\xff\xff\x7f";
    for (int i = 0; i < 60; ++i)
    {
        const int fd = openConnection();
        ASSERT_GE (fd, 0);
        ::send (fd, hugeHeader, 8, MSG_NOSIGNAL);

        std::string received;
        char buffer[64];
        pollfd pfd { fd, POLLIN, 0 };
        while (::poll (&pfd, 1, 2000) > 0)
        {
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                break;
            received.append (buffer, (size_t) n);
        }
        ::close (fd);

        ASSERT_EQ (received.size(), 8u + 14u) << "greeting then end of stream";
        EXPECT_EQ (received.substr (8), QEL::UnitDirectory::greetingToClient);
        EXPECT_EQ (directory->getNumGuests(), 0);
    }
}
