/*
 * Tests the HTTP client that talks to a unit, the dotted-quad helpers, and the Socket layer
 * underneath. The peers are a simulated unit on loopback addresses, peers made in the test, or an
 * address routed into a black hole. TcpIpTest's startUnit starts the simulator and points the
 * client's device address at it; tests then call getSite in whole-answer or byte mode, getSiteText
 * or checkSocketConnection, and check the return code, the last response, the log and the requests
 * the simulator recorded. The Socket tests check that connect, read, write and receive end by a
 * Deadline, that shutdown wakes a waiting thread, and that each descriptor is closed once. The
 * last test counts /proc/self/fd around every kind of exchange.
 */
#include "KnobBatchProcessor.h"
#include "LinkFixture.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
constexpr const char* unitAddress = "127.0.0.2";
// The same serial appears on the device page as its SNR line.
constexpr const char* unitSerial = "0123456789";

class TcpIpTest : public LinkFixture
{
protected:
    // Extra flags go after the fixed ones so a test can add faults. The device address is set only
    // after the simulator has started. An ASSERT failing in this helper returns from the helper
    // alone, so the calling test keeps running.
    void startUnit (std::vector<std::string> extra = {})
    {
        std::vector<std::string> args { "--unit", std::string (unitAddress) + "," + unitSerial, "--rate", "0" };
        args.insert (args.end(), extra.begin(), extra.end());
        ASSERT_TRUE (sim.start (args)) << sim.error();
        setDeviceIp (unitAddress);
    }
};
} // namespace

// Valid means four decimal parts, each 0 to 255, with no leading zero, no space or line end, and
// no text around them.
TEST (Ipv4Address, OnlyPlainDottedQuadsAreAddresses)
{
    const std::pair<const char*, bool> cases[] = {
        { "127.0.0.2", true },   { "0.0.0.0", true },       { "255.255.255.255", true }, { "192.168.1.20", true },
        { "", false },           { " ", false },             { "...", false },            { "300.1.1.1", false },
        { "1.2.3.4.5", false },  { "1.2.3", false },         { "01.2.3.4", false },       { "1.2.3.4 ", false },
        { " 1.2.3.4", false },   { "1.2.3.4\r\n", false },   { "1.2.3.4\r\nX: y", false }, { "unit.local", false },
        { "1.2.3.-4", false },   { "1..2.3", false },        { "1234.1.1.1", false },     { "1.2.3.4/24", false },
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ (QEL::isDottedQuad (text), valid) << "'" << text << "'";

    uint32_t address = 0;
    ASSERT_TRUE (QEL::parseDottedQuad ("192.0.2.33", address));
    // Each octet fills one byte, the first in the highest: 192 is 0xc0, 0 is 0x00, 2 is 0x02 and
    // 33 is 0x21, giving 0xc0000221; formatting turns it back into the same text.
    EXPECT_EQ (address, 0xc0000221u);
    EXPECT_EQ (QEL::formatDottedQuad (address), "192.0.2.33");
}

// Whole-answer mode is the third argument set to true. A result of 1 keeps the whole page as the
// last response, and the simulator records exactly one request, for /dinfo.
TEST_F (TcpIpTest, WholeAnswerModeFetchesTheDevicePage)
{
    startUnit();
    ASSERT_EQ (client->getSite (0, "/dinfo", true, unitAddress), 1);

    const auto page = client->getLastResponse();
    EXPECT_TRUE (page.startsWith ("HTTP/1.1 200"));
    EXPECT_TRUE (page.contains ("VARDORC"));
    EXPECT_TRUE (page.contains ("SNR: \"0123456789\""));
    // At least 200 characters, so a page cut after its headers would fail.
    EXPECT_GE (page.length(), 200);

    const auto requests = sim.control.requests ("");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/dinfo");
}

TEST_F (TcpIpTest, WholeAnswerModeReadsAPageSplitOverSegments)
{
    // This fault makes the simulated unit send the page in pieces, and whole-answer mode must join
    // them into one page.
    startUnit ({ "--fault", "split=4,30" });
    ASSERT_EQ (client->getSite (0, "/dinfo", true, unitAddress), 1);
    EXPECT_TRUE (client->getLastResponse().contains ("SNR: \"0123456789\""));
    EXPECT_GE (client->getLastResponse().length(), 200) << "only the first segment was kept";

    // getSiteText reaches the same page and must join the pieces too.
    EXPECT_TRUE (client->getSiteText ("/dinfo", unitAddress).contains ("SNR: \"0123456789\""));
}

// Byte mode is the third argument set to false: the read goes on until the unit closes the
// connection.
TEST_F (TcpIpTest, ByteModeReadsUntilTheUnitCloses)
{
    startUnit();
    ASSERT_EQ (client->getSite (0, "/info", false, unitAddress), 1);
    EXPECT_TRUE (client->getLastResponse().contains ("\"port\": "));
}

// The unit never closes. The lower bound shows the read waited out its receive time-out rather
// than stopping at the first bytes, and the upper bound shows it did not wait for a close; what
// arrived is still kept and the result is 1.
TEST_F (TcpIpTest, ByteModeKeepsWhatArrivedWhenTheUnitHoldsTheConnectionOpen)
{
    startUnit ({ "--fault", "keepopen" });
    const auto started = juce::Time::getMillisecondCounter();
    ASSERT_EQ (client->getSite (0, "/info", false, unitAddress), 1);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    EXPECT_TRUE (client->getLastResponse().contains ("\"port\": "));
    EXPECT_GE (elapsed, 1900u) << "the read ends with the receive time-out";
    EXPECT_LT (elapsed, 4000u);
}

// A successful fetch first sets a last response. The slow fault then holds the answer back past
// byte mode's time-out: the result is -8, the earlier response stays, and the failure is logged
// with code 207.
TEST_F (TcpIpTest, ByteModeWithoutAnAnswerBeforeTheTimeOutIsNoAnswer)
{
    startUnit();
    ASSERT_EQ (client->getSite (0, "/dinfo", true, unitAddress), 1);
    const auto previous = client->getLastResponse();

    ASSERT_TRUE (sim.control.setFault ("", "slow 2500"));
    EXPECT_EQ (client->getSite (0, "/info", false, unitAddress), -8);
    EXPECT_EQ (client->getLastResponse(), previous);
    EXPECT_TRUE (logText().contains ("207:::Error while reading HTTP response:::TcpIp.cpp:::"));
}

// What a unit sends before it closes, or stops sending, in byte mode.
TEST_F (TcpIpTest, ByteModeTakesOnlyAnAnswerTheUnitEndedOrCompleted)
{
    // A second loopback address, so this test's own listener can hold the HTTP port there.
    constexpr const char* peerAddress = "127.0.0.3";
    struct Case
    {
        const char* name;
        std::string sent;
        bool closes;
        int expected;
    };
    // Bytes are sent either with a close or with silence after them. Only the closed cases return
    // 1: a declared length with a short body counts for nothing, and neither does a body without a
    // length while the connection stays open.
    const Case cases[] = {
        { "half a page, then silence", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"port\": ", false, -8 },
        { "no length, then silence", "HTTP/1.1 200 OK\r\n\r\n{\"port\": 9123}", false, -8 },
        { "no length, closed", "HTTP/1.1 200 OK\r\n\r\n{\"port\": 9123}", true, 1 },
        { "nothing, closed", "", true, 1 },
    };

    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (QEL::TcpIp::httpPort, peerAddress));
    setDeviceIp (peerAddress);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> done { false };
        // The peer accepts one connection, reads the request once and sends the case's bytes. It
        // then either returns, and destroying the connection closes it, or it holds the connection
        // open until done is set.
        std::thread peer (
            [&listener, &c, &done]
            {
                std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() };
                if (connection == nullptr)
                    return;
                char request[512];
                connection->read (request, (int) sizeof (request), false);
                connection->write (c.sent.data(), (int) c.sent.size());
                while (! c.closes && ! done)
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
            });

        const auto result = client->getSite (0, "/info", false, peerAddress);
        // Set only after getSite has returned, so a peer holding its connection open lets go and
        // join does not hang.
        done = true;
        peer.join();

        EXPECT_EQ (result, c.expected);
        if (result == 1)
        {
            // What is kept is exactly the bytes the peer sent, the empty answer included.
            EXPECT_EQ (client->getLastResponse(), juce::String (c.sent));
        }
    }
}

TEST_F (TcpIpTest, RequestFailuresReturnTheirCodesAndLogLines)
{
    startUnit();
    ASSERT_EQ (client->getSite (0, "/dinfo", true, unitAddress), 1);
    const auto previous = client->getLastResponse();

    EXPECT_EQ (client->getSite (0, "", true, unitAddress), -3);
    EXPECT_TRUE (logText().contains ("202:::No webpage specified:::"));

    // A snapshot of the log, so the next two failures can be shown to add nothing to it.
    const auto logBefore = logText();
    EXPECT_EQ (client->getSite (0, "/dinfo", true, ""), -3);
    EXPECT_EQ (logText(), logBefore) << "an empty host is not logged";

    setDeviceIp ("127.0.0.9"); // nothing listens there
    EXPECT_EQ (client->getSite (0, "/dinfo", true, "127.0.0.9"), -6);
    EXPECT_EQ (client->getLastResponse(), previous);
    EXPECT_EQ (logText(), logBefore) << "a refused connection is not logged";

    EXPECT_EQ (client->getSiteText ("/dinfo", "127.0.0.9"), "Error");
    EXPECT_EQ (client->getSiteText ("", unitAddress), "Error");
}

// Each text is tried twice: once as the device address, and once as the host argument while the
// device address is the real unit. Either way the result is -6, and at the end the simulator must
// have seen no request at all.
TEST_F (TcpIpTest, NoTextButADottedQuadEverReachesTheNetwork)
{
    startUnit();
    const char* const hostile[] = { "127.0.0.2\r\nX-Injected: 1", "127.0.0.2 ", " 127.0.0.2", "localhost",
                                    "127.0.0.02", "127.0.0.2/dinfo" };

    for (const auto* text : hostile)
    {
        SCOPED_TRACE (text);
        setDeviceIp (text);
        EXPECT_EQ (client->getSite (0, "/dinfo", true, text), -6);
        // The probe connects to the device address, so it fails while that address is one of these
        // texts.
        EXPECT_EQ (client->checkSocketConnection(), -1);

        setDeviceIp (unitAddress);
        EXPECT_EQ (client->getSite (0, "/dinfo", true, text), -6) << "the Host header gets no foreign text";
        EXPECT_EQ (client->getSiteText ("/dinfo", text), "Error");
    }

    EXPECT_TRUE (sim.control.requests ("").empty()) << "a request went out with an unchecked address";
}

// Against the unit the probe returns 1 without sending a request. Against a refused address it
// returns -1 and logs one of two lines. Against the black hole it returns -1 after 0.9 to 3
// seconds and logs code 2.
TEST_F (TcpIpTest, ProbeAcceptedRefusedAndSilent)
{
    startUnit();
    EXPECT_EQ (client->checkSocketConnection(), 1);
    EXPECT_TRUE (sim.control.requests ("").empty()) << "the probe sends nothing";

    setDeviceIp ("127.0.0.9");
    EXPECT_EQ (client->checkSocketConnection(), -1);
    EXPECT_TRUE (logText().contains (":::Error in connection:::") || logText().contains (":::Error connecting:::"));

    routeBlackHole();
    setDeviceIp (silentAddress);
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (client->checkSocketConnection(), -1);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    EXPECT_GE (elapsed, 900u);
    EXPECT_LT (elapsed, 3000u);
    EXPECT_TRUE (logText().contains ("2:::Timeout or error():::TcpIp.cpp:::"));
}

// With SERVER set, setting the address writes it to IP.txt in the folder named 1, mirrors it into
// SLAVE_CONNECTED_IP and leaves EXIT_LOAD_AND_SAFE false.
TEST_F (TcpIpTest, NewAddressRewritesTheRememberedAddressFile)
{
    tree.setProperty (IDs::SERVER, true, nullptr);
    setDeviceIp ("192.0.2.10");

    const auto file = home.getChildFile (".local/share/Morvanelle/ZUNO/1/IP.txt");
    EXPECT_EQ (file.loadFileAsString(), "192.0.2.10");
    EXPECT_EQ (tree[IDs::SLAVE_CONNECTED_IP].toString(), "192.0.2.10");
    EXPECT_FALSE ((bool) tree[IDs::EXIT_LOAD_AND_SAFE]);

    setDeviceIp ("192.0.2.11");
    // The second address replaces the whole file content rather than being appended.
    EXPECT_EQ (file.loadFileAsString(), "192.0.2.11") << "overwritten, no line end";
}

// A SLAVE_INDEX with parent steps gets no file outside the folder, but the address is still taken
// into the tree; a plain index such as "2" then gets its file in folder 2.
TEST_F (TcpIpTest, RememberedAddressNeverLeavesItsFolder)
{
    tree.setProperty (IDs::SLAVE_INDEX, "../../escaped", nullptr);
    client->setIP ("192.0.2.10");

    EXPECT_FALSE (home.getChildFile (".local/escaped").exists());
    EXPECT_FALSE (home.getChildFile (".local/share/escaped").exists());
    EXPECT_EQ (tree[IDs::SLAVE_CONNECTED_IP].toString(), "192.0.2.10");
    EXPECT_FALSE ((bool) tree[IDs::EXIT_LOAD_AND_SAFE]);

    tree.setProperty (IDs::SLAVE_INDEX, "2", nullptr);
    client->setIP ("192.0.2.12");
    EXPECT_EQ (home.getChildFile (".local/share/Morvanelle/ZUNO/2/IP.txt").loadFileAsString(), "192.0.2.12");
}

//==============================================================================
// The socket layer itself, against peers made here on loopback.
namespace
{
// Both values are in host byte order, the order datagram.senderHostOrder reports.
constexpr uint32_t loopback = 0x7f000001;          // 127.0.0.1
constexpr uint32_t loopbackBroadcast = 0x7fffffff; // 127.255.255.255, lo's broadcast address

using Socket = QEL::Socket;
using QEL::Deadline;

// Counts the entries of /proc/self/fd on Linux. The iterator's own descriptor is counted on every
// call, so differences between counts stay exact.
int countOpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        ++count;
    return count;
}

// Unsigned subtraction, so the difference is still right after the millisecond counter wraps
// around.
juce::uint32 millisecondsSince (juce::uint32 start)
{
    return juce::Time::getMillisecondCounter() - start;
}

/** A TCP listener on 127.0.0.1 and an ephemeral port; accept() hands out the
    peer's end of a connection made to it. */
struct LoopbackListener
{
    // Port 0 lets the system choose a free port. listening records whether the listener was
    // created, and each test asserts it.
    LoopbackListener() { listening = listener.createListener (0, "127.0.0.1"); }

    std::unique_ptr<juce::StreamingSocket> accept()
    {
        // waitForNextConnection blocks, so accept is called only after a connect has succeeded and
        // a connection is waiting.
        return std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection());
    }

    /** A layer socket connected to this listener, and the peer's end. */
    std::pair<Socket, std::unique_ptr<juce::StreamingSocket>> connectedPair()
    {
        // If the connect fails, the result is an empty pair, a socket that is not open and a null
        // peer; callers check both.
        auto socket = Socket::openTcp();
        if (socket.connect (loopback, listener.getBoundPort(), Deadline::afterMs (1000)) != Socket::ConnectResult::connected)
            return {};
        return { std::move (socket), accept() };
    }

    juce::StreamingSocket listener;
    bool listening = false;
};
} // namespace

TEST (Socket, ConnectEndsWithItsOutcomeByTheDeadline)
{
    LoopbackListener listener;
    ASSERT_TRUE (listener.listening);

    auto accepted = Socket::openTcp();
    EXPECT_EQ (accepted.connect (loopback, listener.listener.getBoundPort(), Deadline::afterMs (1000)),
               Socket::ConnectResult::connected);

    // Nothing listens on 127.0.0.9: turned down at once, not after the deadline.
    auto started = juce::Time::getMillisecondCounter();
    // Either failed or notStarted counts as refused; the bound of under one second shows the
    // refusal did not wait for the deadline.
    const auto refused = Socket::openTcp().connect (0x7f000009, 80, Deadline::afterMs (3000));
    EXPECT_TRUE (refused == Socket::ConnectResult::failed || refused == Socket::ConnectResult::notStarted);
    EXPECT_LT (millisecondsSince (started), 1000u);

    // Nobody ever answers there: the deadline ends the wait, not the system's minutes of retries.
    routeBlackHole();
    uint32_t silent = 0;
    ASSERT_TRUE (QEL::parseDottedQuad (silentAddress, silent));
    started = juce::Time::getMillisecondCounter();
    // A 300 ms deadline must end in timedOut within 290 to 2000 ms.
    EXPECT_EQ (Socket::openTcp().connect (silent, 80, Deadline::afterMs (300)), Socket::ConnectResult::timedOut);
    const auto elapsed = millisecondsSince (started);
    EXPECT_GE (elapsed, 290u);
    EXPECT_LT (elapsed, 2000u);

    // A default-constructed Socket has no descriptor to connect with.
    EXPECT_EQ (Socket().connect (loopback, 80, Deadline::afterMs (100)), Socket::ConnectResult::notStarted)
        << "a socket that is not open connects nowhere";
}

TEST (Socket, ReadsEndByOneDeadlineForTheWholeExchange)
{
    LoopbackListener listener;
    ASSERT_TRUE (listener.listening);

    {
        // A peer that never sends.
        auto [socket, peer] = listener.connectedPair();
        ASSERT_TRUE (socket.isOpen() && peer != nullptr);
        char buffer[64];
        const auto started = juce::Time::getMillisecondCounter();
        // The peer is connected but sends nothing, so only the deadline can end the read.
        const auto result = socket.read (buffer, sizeof (buffer), Deadline::afterMs (300));
        const auto elapsed = millisecondsSince (started);
        EXPECT_EQ (result.status, Socket::Status::timedOut);
        EXPECT_GE (elapsed, 290u);
        EXPECT_LT (elapsed, 2000u);
    }

    {
        // A peer that sends a byte every 50 ms for far longer than the deadline:
        // a time-out per read would never run out.
        auto [socket, peer] = listener.connectedPair();
        ASSERT_TRUE (socket.isOpen() && peer != nullptr);
        std::atomic<bool> stop { false };
        std::thread trickle ([&stop, &sender = *peer]
                             {
                                 for (int i = 0; i < 100 && ! stop; ++i)
                                 {
                                     sender.write ("x", 1);
                                     std::this_thread::sleep_for (std::chrono::milliseconds (50));
                                 }
                             });

        // One deadline is shared by every read in the loop. The trickle keeps data coming, so only
        // this deadline can end the loop; more than two bytes in total shows reads did return data
        // before it ran out.
        const auto deadline = Deadline::afterMs (400);
        const auto started = juce::Time::getMillisecondCounter();
        size_t total = 0;
        auto status = Socket::Status::data;
        while (status == Socket::Status::data)
        {
            char buffer[64];
            const auto result = socket.read (buffer, sizeof (buffer), deadline);
            status = result.status;
            total += result.size;
        }
        const auto elapsed = millisecondsSince (started);
        stop = true;
        trickle.join();

        EXPECT_EQ (status, Socket::Status::timedOut);
        EXPECT_GT (total, 2u);
        EXPECT_GE (elapsed, 390u);
        EXPECT_LT (elapsed, 2000u) << "each read got a fresh time-out";
    }

    {
        // The peer closes after sending: the bytes, then the end.
        auto [socket, peer] = listener.connectedPair();
        ASSERT_TRUE (socket.isOpen() && peer != nullptr);
        // The bytes are written and the peer closed before any read: the first read returns "abc",
        // and the next read under the same deadline reports closed.
        peer->write ("abc", 3);
        peer->close();
        char buffer[64];
        const auto deadline = Deadline::afterMs (1000);
        const auto first = socket.read (buffer, sizeof (buffer), deadline);
        EXPECT_EQ (first.status, Socket::Status::data);
        EXPECT_EQ (std::string (buffer, first.size), "abc");
        EXPECT_EQ (socket.read (buffer, sizeof (buffer), deadline).status, Socket::Status::closed);
    }
}

// SIGPIPE is set to its default, so a write that raised it would end the test process; the
// previous handler is put back at the end.
TEST (Socket, WritesEndByTheDeadlineAndNeverRaiseSigpipe)
{
    LoopbackListener listener;
    ASSERT_TRUE (listener.listening);

    // The host may leave SIGPIPE at its default, which ends the process.
    const auto previous = std::signal (SIGPIPE, SIG_DFL);

    {
        // A peer that reads nothing: the buffers fill up and the write must give up.
        auto [socket, peer] = listener.connectedPair();
        ASSERT_TRUE (socket.isOpen() && peer != nullptr);
        // 64 MiB is far more than the socket buffers hold while the peer reads nothing, so the
        // write can finish only by giving up at its deadline.
        const std::vector<char> lots (64 * 1024 * 1024, 'x');
        const auto started = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (socket.write (lots.data(), lots.size(), Deadline::afterMs (300)));
        const auto elapsed = millisecondsSince (started);
        EXPECT_GE (elapsed, 290u);
        EXPECT_LT (elapsed, 3000u);
    }

    {
        // A peer that has gone: the write fails instead of killing the process.
        auto [socket, peer] = listener.connectedPair();
        ASSERT_TRUE (socket.isOpen() && peer != nullptr);
        peer->close();
        // Up to 50 attempts, 10 ms apart, because a write soon after the peer closes can still be
        // accepted locally before the failure shows.
        bool failed = false;
        for (int attempt = 0; attempt < 50 && ! failed; ++attempt)
        {
            failed = ! socket.write ("ping", 4, Deadline::afterMs (100));
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        EXPECT_TRUE (failed);
    }

    std::signal (SIGPIPE, previous);
}

// The pipe is opened before the baseline count, so its two ends are included in before.
TEST (Socket, EachDescriptorIsClosedExactlyOnce)
{
    int ends[2];
    ASSERT_EQ (::pipe (ends), 0);
    const auto before = countOpenDescriptors();
    int number = -1;
    {
        auto first = Socket::openTcp();
        ASSERT_TRUE (first.isOpen());
        number = first.getDescriptor();

        // Moving a socket leaves the source not open, and the target takes over the same
        // descriptor number.
        Socket second (std::move (first));
        EXPECT_FALSE (first.isOpen());
        EXPECT_EQ (second.getDescriptor(), number);

        auto third = Socket::openUdp();
        ASSERT_TRUE (third.isOpen());
        // The count of before plus one shows the UDP socket's descriptor was closed by the
        // assignment.
        third = std::move (second); // its own descriptor goes, it takes over `number`
        EXPECT_EQ (third.getDescriptor(), number);
        EXPECT_EQ (countOpenDescriptors(), before + 1);
        // FD_CLOEXEC must be set on the socket's descriptor.
        EXPECT_NE (::fcntl (number, F_GETFD) & FD_CLOEXEC, 0) << "a program the host starts would inherit it";

        third.close();
        // close brings the count back to before.
        EXPECT_EQ (countOpenDescriptors(), before);

        // The number goes to a file that is not the sockets' (as another
        // thread's next open would): none of the three may close it again,
        // neither by close() nor on destruction.
        ASSERT_EQ (::dup2 (ends[0], number), number);
        // The number now belongs to the pipe's copy. A second close, and the destructors of all
        // three sockets at the end of the scope, must leave it open, which the fcntl check after
        // the scope confirms.
        third.close();
    }
    EXPECT_NE (::fcntl (number, F_GETFD), -1) << "a descriptor was closed twice";
    ::close (number);
    // Closing the pipe copy returns the count to the baseline, so no other descriptor was left.
    EXPECT_EQ (countOpenDescriptors(), before);
    ::close (ends[0]);
    ::close (ends[1]);
}

TEST (Socket, DatagramsMakeTheRoundTripOnLoopback)
{
    auto receiver = Socket::openUdp();
    // Any address and a system-chosen port; bound to any address, the receiver also gets the
    // broadcast later.
    ASSERT_TRUE (receiver.bind (0, 0));
    const auto port = receiver.getLocalPort();
    ASSERT_GT (port, 0);

    auto sender = Socket::openUdp();
    ASSERT_TRUE (sender.bind (loopback, 0));

    const std::string hello = "Ciao Mac ist hier";
    ASSERT_TRUE (sender.sendTo (hello.data(), hello.size(), loopback, port));

    // An 8-byte buffer receives the first 8 bytes of the datagram; the remaining bytes do not
    // arrive as a second datagram.
    char buffer[8]; // shorter than the datagram: it is cut, not split
    auto datagram = receiver.receiveFrom (buffer, sizeof (buffer), Deadline::afterMs (1000));
    ASSERT_EQ (datagram.status, Socket::Status::data);
    EXPECT_EQ (std::string (buffer, datagram.size), hello.substr (0, sizeof (buffer)));
    // The sender's address and port are reported, the port being the one its bind chose.
    EXPECT_EQ (datagram.senderHostOrder, loopback);
    EXPECT_EQ (datagram.senderPort, sender.getLocalPort());

    // Nothing more comes: the receive ends by its deadline.
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_EQ (receiver.receiveFrom (buffer, sizeof (buffer), Deadline::afterMs (200)).status, Socket::Status::timedOut);
    EXPECT_GE (millisecondsSince (started), 190u);

    // Broadcast needs the permission; with it the datagram reaches the receiver bound to any address.
    EXPECT_FALSE (sender.sendTo (hello.data(), hello.size(), loopbackBroadcast, port));
    ASSERT_TRUE (sender.enableBroadcast());
    ASSERT_TRUE (sender.sendTo (hello.data(), hello.size(), loopbackBroadcast, port));
    datagram = receiver.receiveFrom (buffer, sizeof (buffer), Deadline::afterMs (1000));
    EXPECT_EQ (datagram.status, Socket::Status::data);

    // A taken port cannot be bound again (the broadcast sender's "no socket").
    EXPECT_FALSE (Socket::openUdp().bind (0, port));
}

// A thread being stopped (the directory's readers, its listener) must not sit
// out its wait: shutdown() from another thread ends each kind of wait long
// before its deadline, and the wait reports no data.
TEST (Socket, ShutdownWakesAThreadWaitingOnIt)
{
    // Three sockets, each with its own wait: the listener waits in accept, the served end waits to
    // read because the client sends nothing, and the UDP socket waits to receive.
    auto listener = Socket::openTcp();
    ASSERT_TRUE (listener.bind (loopback, 0));
    ASSERT_TRUE (listener.listen (4));
    auto client = Socket::openTcp();
    ASSERT_EQ (client.connect (loopback, listener.getLocalPort(), Deadline::afterMs (1000)), Socket::ConnectResult::connected);
    auto served = listener.accept (Deadline::afterMs (1000));
    ASSERT_TRUE (served.isOpen());
    auto datagrams = Socket::openUdp();
    ASSERT_TRUE (datagrams.bind (loopback, 0));

    struct Case
    {
        const char* name;
        Socket& socket;
        // Returns true when the wait ended without data or without a connection.
        std::function<bool (Socket&)> waitGotNothing;
    };
    char buffer[64];
    // 30-second deadlines, far past the 10-second bound checked below, so only shutdown can end
    // the waits in time.
    const Case cases[] = {
        { "accept", listener, [] (Socket& s) { return ! s.accept (Deadline::afterMs (30000)).isOpen(); } },
        { "read", served, [&buffer] (Socket& s) { return s.read (buffer, sizeof (buffer), Deadline::afterMs (30000)).status != Socket::Status::data; } },
        { "receiveFrom", datagrams, [&buffer] (Socket& s) { return s.receiveFrom (buffer, sizeof (buffer), Deadline::afterMs (30000)).status != Socket::Status::data; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> returned { false }, gotNothing { false };
        std::thread waiter ([&]
                            {
                                gotNothing = c.waitGotNothing (c.socket);
                                returned = true;
                            });
        // The 50 ms pause lets the waiter enter its wait; returned still false shows it was really
        // blocked.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (returned.load()) << "the wait ended before anything woke it";
        const auto started = juce::Time::getMillisecondCounter();
        // Called from this thread while the waiter is blocked on the same socket.
        c.socket.shutdown();
        waiter.join();
        EXPECT_TRUE (gotNothing.load());
        EXPECT_LT (millisecondsSince (started), 10000u) << "the wait ran towards its deadline";
    }
}

// The unit holds connections open and the black-hole route is set before the baseline, so every
// exchange below runs, both succeeding and failing, and the count afterwards must equal before.
TEST_F (TcpIpTest, NoExchangeLeavesADescriptorBehind)
{
    startUnit ({ "--fault", "keepopen" });
    routeBlackHole();
    const auto before = countOpenDescriptors();

    EXPECT_EQ (client->getSite (0, "/dinfo", true, unitAddress), 1);
    EXPECT_EQ (client->getSite (0, "/info", false, unitAddress), 1);
    EXPECT_EQ (client->checkSocketConnection(), 1);
    // A knob request to the unit succeeds, and one to an address nothing answers fails.
    EXPECT_TRUE (KnobBatchProcessor::sendRequest ("http://127.0.0.2/knob?1/2.0", 100));
    EXPECT_FALSE (KnobBatchProcessor::sendRequest ("http://198.51.100.7/knob?1/2.0", 100));

    setDeviceIp ("127.0.0.9");
    EXPECT_EQ (client->getSite (0, "/dinfo", true, "127.0.0.9"), -6);
    EXPECT_EQ (client->checkSocketConnection(), -1);
    setDeviceIp (silentAddress);
    EXPECT_EQ (client->checkSocketConnection(), -1);

    // The simulated unit answers the hello on loopback; a unicast hello nobody answers ends by the wait.
    EXPECT_EQ (broadcast->doABroadcast (loopbackBroadcast), 1);
    EXPECT_EQ (broadcast->getLastAnswerIp(), unitAddress);
    EXPECT_EQ (broadcast->doABroadcast (0x7f000009), -6);

    // The port the broadcast sender needs is taken: it gives up, and closes what it opened.
    auto holder = Socket::openUdp();
    // The holder takes the broadcast sender's local port on any address, so doABroadcast returns
    // 10. The holder is closed before the final count so its own descriptor is not counted.
    ASSERT_TRUE (holder.bind (0, QEL::Broadcast::localPort));
    EXPECT_EQ (broadcast->doABroadcast (loopbackBroadcast), 10);
    holder.close();

    EXPECT_EQ (countOpenDescriptors(), before);
}
