#include "DeviceFixture.h"
#include "LinkConnection.h"

#include <atomic>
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

TEST (InstanceLinkConnection, APeerThatDoesNotReadIsDroppedWithoutClosingUnderTheReader)
{
    // A listener and a peer on loopback; the peer never reads, and asks for
    // the smallest receive buffer so the sender's room runs out soon.
    auto listener = QEL::Socket::openTcp();
    ASSERT_TRUE (listener.bind (0x7f000001, 0) && listener.listen (1));
    const int peer = ::socket (AF_INET, SOCK_STREAM, 0);
    const int small = 1;
    ::setsockopt (peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof (small));
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) listener.getLocalPort());
    a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::connect (peer, reinterpret_cast<sockaddr*> (&a), sizeof (a)), 0);
    auto accepted = listener.accept (QEL::Deadline::afterMs (2000));
    ASSERT_TRUE (accepted.isOpen());

    std::atomic<int> frames { 0 };
    auto connection = std::make_unique<QEL::LinkConnection> (std::move (accepted), [&] (const juce::MemoryBlock&) { ++frames; });
    connection->start(); // its reader now waits in read() on the descriptor

    // The reader works: a frame from the peer reaches the handler.
    const char frame[] = "\x2c\x9e\xb4\xf2\x02\x00\x00\x00hi";
    ASSERT_EQ (::send (peer, frame, 10, MSG_NOSIGNAL), 10);
    for (int i = 0; i < 200 && frames.load() == 0; ++i)
        juce::Thread::sleep (10);
    ASSERT_EQ (frames.load(), 1);

    // Send until the peer's buffers are full: the send that times out drops
    // the peer while the reader is inside its read. Closing the descriptor
    // there is a data race with the reader (and a number another socket may
    // get); it is shut down instead and closed by the reader.
    juce::MemoryBlock payload (QEL::LinkConnection::maxFrameBytes, true);
    int sent = 0;
    while (sent < 4096 && connection->send (payload, 50))
        ++sent;
    ASSERT_LT (sent, 4096) << "the peer never filled up";
    EXPECT_TRUE (connection->isClosed());
    EXPECT_FALSE (connection->send (payload)) << "a dropped connection sends nothing more";

    // The peer sees the end of the stream after what was sent.
    char buffer[65536];
    ssize_t n = 0;
    pollfd pfd { peer, POLLIN, 0 };
    while (::poll (&pfd, 1, 5000) > 0 && (n = ::recv (peer, buffer, sizeof (buffer), 0)) > 0)
    {
    }
    EXPECT_EQ (n, 0) << "end of stream";
    ::close (peer);
    connection.reset(); // the reader has ended: its destructor does not wait out a stop
}
