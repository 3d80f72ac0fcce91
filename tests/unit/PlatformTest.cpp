#include <gtest/gtest.h>
#include <qel_broadcast/qel_broadcast.h>
#include <qel_debug/qel_debug.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include <algorithm>
#include <thread>
#include <vector>

// The socket layer and the system's adapter list are the code that differs
// between platforms (BSD sockets and getifaddrs, Winsock and the adapter
// list); these hold on both, so the Windows build is checked by the same
// expectations the Linux one meets.
namespace vardo::test
{
namespace
{
    constexpr uint32_t loopback = 0x7f000001;

    QEL::Deadline soon() { return QEL::Deadline::afterMs (2000); }
} // namespace

TEST (PlatformSockets, TcpCarriesBothWaysAndSeesThePeerClose)
{
    auto listener = QEL::Socket::openTcp();
    ASSERT_TRUE (listener.isOpen());
    ASSERT_TRUE (listener.bind (loopback, 0));
    ASSERT_TRUE (listener.listen (4));
    const auto port = listener.getLocalPort();
    ASSERT_GT (port, 0);

    auto client = QEL::Socket::openTcp();
    ASSERT_EQ (client.connect (loopback, port, soon()), QEL::Socket::ConnectResult::connected);
    auto server = listener.accept (soon());
    ASSERT_TRUE (server.isOpen());

    // More than one send's worth, so a partial write has to be continued.
    std::vector<char> big (1 << 20);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char) (i * 7);
    std::vector<char> got;
    std::thread reader ([&] {
        char buffer[65536];
        while (got.size() < big.size())
        {
            const auto r = server.read (buffer, sizeof (buffer), soon());
            if (r.status != QEL::Socket::Status::data)
                break;
            got.insert (got.end(), buffer, buffer + r.size);
        }
    });
    EXPECT_TRUE (client.write (big.data(), big.size(), soon()));
    reader.join();
    EXPECT_EQ (got, big);

    const char reply[] = "Hello, Server!";
    ASSERT_TRUE (server.write (reply, sizeof (reply), soon()));
    char buffer[64] {};
    const auto r = client.read (buffer, sizeof (buffer), soon());
    ASSERT_EQ (r.status, QEL::Socket::Status::data);
    EXPECT_STREQ (buffer, reply);

    server.close();
    EXPECT_EQ (client.read (buffer, sizeof (buffer), soon()).status, QEL::Socket::Status::closed);
}

TEST (PlatformSockets, NothingListeningOrNothingSentEndsWithoutData)
{
    // A port nobody listens on (bound, then closed).
    int port = 0;
    {
        auto probe = QEL::Socket::openTcp();
        ASSERT_TRUE (probe.bind (loopback, 0));
        port = probe.getLocalPort();
    }
    auto client = QEL::Socket::openTcp();
    EXPECT_NE (client.connect (loopback, port, QEL::Deadline::afterMs (1500)), QEL::Socket::ConnectResult::connected);

    auto udp = QEL::Socket::openUdp();
    ASSERT_TRUE (udp.bind (loopback, 0));
    char buffer[16];
    EXPECT_EQ (udp.receiveFrom (buffer, sizeof (buffer), QEL::Deadline::afterMs (100)).status, QEL::Socket::Status::timedOut);
}

// One instance link server per computer: a second listener on its port is
// refused, even when both ask for the port to be reused (Windows would let
// the second one in with SO_REUSEADDR).
TEST (PlatformSockets, ASecondListenerCannotTakeAPortInUse)
{
    auto first = QEL::Socket::openTcp();
    ASSERT_TRUE (first.enablePortReuse());
    ASSERT_TRUE (first.bind (loopback, 0));
    ASSERT_TRUE (first.listen (4));

    auto second = QEL::Socket::openTcp();
    second.enablePortReuse();
    EXPECT_FALSE (second.bind (loopback, first.getLocalPort()));
}

TEST (PlatformSockets, DatagramsArriveWithTheirSenderAndSharedPortsBind)
{
    auto receiver = QEL::Socket::openUdp();
    ASSERT_TRUE (receiver.enablePortReuse());
    ASSERT_TRUE (receiver.bind (0, 0));
    const auto port = receiver.getLocalPort();

    // The unit's stream port may be held by another program as well.
    auto sharer = QEL::Socket::openUdp();
    ASSERT_TRUE (sharer.enablePortReuse());
    EXPECT_TRUE (sharer.bind (0, port));
    sharer.close();

    auto sender = QEL::Socket::openUdp();
    ASSERT_TRUE (sender.bind (loopback, 0));
    const char text[] = "{\"knob\":1}";
    ASSERT_TRUE (sender.sendTo (text, sizeof (text), loopback, port));

    char buffer[64] {};
    const auto d = receiver.receiveFrom (buffer, sizeof (buffer), soon());
    ASSERT_EQ (d.status, QEL::Socket::Status::data);
    EXPECT_EQ (d.size, sizeof (text));
    EXPECT_STREQ (buffer, text);
    EXPECT_EQ (d.senderHostOrder, loopback);
    EXPECT_EQ (d.senderPort, sender.getLocalPort());
}

// Where the unit is looked for: every running interface's broadcast address.
// VARDO_EXPECT_BROADCAST names one the test's network has (the lab's).
TEST (PlatformSockets, TheAdapterListGivesEachNetworksBroadcastAddress)
{
    bool failed = true;
    const auto interfaces = QEL::Broadcast::findInterfaces (failed);
    EXPECT_FALSE (failed);
    for (const auto& i : interfaces)
    {
        EXPECT_NE (i.netmask, 0u);
        EXPECT_EQ (i.broadcast | i.netmask, 0xffffffffu) << QEL::formatDottedQuad (i.broadcast);
    }

    const auto expected = juce::SystemStats::getEnvironmentVariable ("VARDO_EXPECT_BROADCAST", {});
    if (expected.isNotEmpty())
    {
        uint32_t address = 0;
        ASSERT_TRUE (QEL::parseDottedQuad (expected, address));
        EXPECT_TRUE (std::any_of (interfaces.begin(), interfaces.end(), [&] (const auto& i) { return i.broadcast == address; }))
            << "no interface broadcasts to " << expected;
    }
}

#if JUCE_WINDOWS
// Files go where Windows keeps a user's application data.
TEST (PlatformFiles, TheLogLivesUnderAppData)
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_TRUE (Debug::getLogFolder().isAChildOf (appData)) << Debug::getLogFolder().getFullPathName();
}
#endif
} // namespace vardo::test
