#include <gtest/gtest.h>

#include "SimUnits.h"
#include "TestEnvironment.h"
#include "Vardo.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
// The port every listener is given; sendFrom defaults to it and the simulator test streams to it.
constexpr int listenPort = 9123;
const juce::String unitAddress ("127.0.0.2");

class UDPReceiverTest : public ::testing::Test
{
protected:
    UDPReceiverTest() = default;

    juce::ValueTree& tree() { return device->getSettingsTree(); }

    // Writing DEVICE_IP alone starts the listener with port 0 (see NoPortNoListener), so the port
    // is written straight after it.
    void listenFor (const juce::String& address)
    {
        tree().setProperty (IDs::DEVICE_IP, address, nullptr);
        tree().setProperty (IDs::DEVICE_PORT, listenPort, nullptr);
        // Bound, not just started: a datagram before the bind would be lost.
        ASSERT_TRUE (waitFor ([this] { return device->getUdpReceiver()->isBound(); }));
    }

    static void sendFrom (const juce::String& from, const juce::String& text, int port = listenPort)
    {
        // Binding to port 0 takes any free port on `from`: only the source address matters to the
        // listener.
        juce::DatagramSocket socket (false);
        ASSERT_TRUE (socket.bindToPort (0, from));
        ASSERT_GT (socket.write ("127.0.0.1", port, text.toRawUTF8(), (int) text.getNumBytesAsUTF8()), 0);
    }

    /** True when a socket that does not share its port can take this one:
        no listener holds it. */
    static bool portIsFree (int port)
    {
        // The probe socket sets no reuse option, so its bind fails while any listener holds the
        // port.
        const int fd = ::socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_ANY);
        const bool bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
        ::close (fd);
        return bound;
    }

    /** Sends a datagram without documents from the unit's address and waits
        until it is heard, the first one heard. The listener reads in order,
        so the datagrams sent before it have been read by then: had one been
        heard, it would have been counted and its documents published first. */
    void expectOnlyTheMarkerHeard (const juce::String& unit, const char* failure)
    {
        // The marker has no "]]," so it publishes no documents, yet it still sets UDP_CONNECTED,
        // which makes it a safe "heard" signal.
        sendFrom (unit, "marker without brackets");
        ASSERT_TRUE (waitFor ([this] { return (bool) tree()[IDs::UDP_CONNECTED]; })) << "the marker was not heard";
        // Exactly one accepted datagram means it was the marker, so the datagram sent earlier was
        // rejected.
        EXPECT_EQ (device->getUdpReceiver()->getNumDatagramsAccepted(), 1u) << failure;
        EXPECT_FALSE (tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS)) << failure;
    }


    // Members start in declaration order, so the fresh home exists before the device is built.
    juce::File home = useFreshHome(); // before the device: its threads read HOME
    std::unique_ptr<QEL::Vardo> device = std::make_unique<QEL::Vardo>();
};

// Framed, this gives knobs {"knobs":[[1,0,0,0,0],[128,0,0,0,1]]}" and comp {"comp":12}.
const juce::String datagram ("{\"knobs\":[[1,0,0,0,0],[128,0,0,0,1]], \"comp\":12}");
} // namespace

TEST (UDPReceiverFraming, CutsAtTheFirstClosingBrackets)
{
    struct Case
    {
        const char* text;
        bool found;
        const char* knobs;
        const char* comp;
    };
    // The cut is at the first "]],": knobs is everything before the comma plus }", and comp is "{"
    // plus what follows after skipping one character. In the second case the X is skipped, and the
    // later "]]," stays inside comp. Without "]]," both outputs stay empty and the result is
    // false.
    const Case cases[] = {
        { "{\"knobs\":[[1,0,0,0,0]], \"comp\":12}", true, "{\"knobs\":[[1,0,0,0,0]]}\"", "{\"comp\":12}" },
        { "{\"knobs\":[[1]],X\"comp\":3}]],Y\"z\":1}", true, "{\"knobs\":[[1]]}\"", "{\"comp\":3}]],Y\"z\":1}" },
        { "]],", true, "]]}\"", "{" },
        { "{\"knobs\":[[1,0,0,0,0]] \"comp\":12}", false, "", "" },
        { "", false, "", "" },
    };

    for (const auto& c : cases)
    {
        juce::String knobs, comp;
        // Both outputs are checked even when nothing is found; they must then be empty.
        EXPECT_EQ (QEL::UDPReceiver::frameDatagram (c.text, knobs, comp), c.found) << c.text;
        EXPECT_EQ (knobs, juce::String (c.knobs)) << c.text;
        EXPECT_EQ (comp, juce::String (c.comp)) << c.text;
    }
}

TEST_F (UDPReceiverTest, DatagramsFromTheUnitArePublishedForeignOnesAreNot)
{
    listenFor (unitAddress);

    sendFrom ("127.0.0.3", datagram);
    expectOnlyTheMarkerHeard (unitAddress, "a foreign sender was heard");

    sendFrom (unitAddress, datagram);
    ASSERT_TRUE (waitFor ([this] { return tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS); }));
    // The }" that framing appends is published as it stands.
    EXPECT_EQ (tree()[IDs::UDP_JSON_DATA_KNOBS].toString(), "{\"knobs\":[[1,0,0,0,0],[128,0,0,0,1]]}\"");
    EXPECT_EQ (tree()[IDs::UDP_JSON_DATA_COMP].toString(), "{\"comp\":12}");
    EXPECT_TRUE ((bool) tree()[IDs::UDP_CONNECTED]);
    EXPECT_EQ (tree()[IDs::UDP_CONNECTION_REASON].toString(), "Receiving data");
}

TEST_F (UDPReceiverTest, ADatagramWithoutBracketsOnlyReportsReceiving)
{
    listenFor (unitAddress);
    sendFrom (unitAddress, "{\"knobs\":[[1,0,0,0,0]] \"comp\":12}");

    ASSERT_TRUE (waitFor ([this] { return (bool) tree()[IDs::UDP_CONNECTED]; }));
    EXPECT_EQ (tree()[IDs::UDP_CONNECTION_REASON].toString(), "Receiving data");
    EXPECT_FALSE (tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS));
    EXPECT_FALSE (tree().hasProperty (IDs::UDP_JSON_DATA_COMP));
}

TEST_F (UDPReceiverTest, NoPortNoListener)
{
    // With port 0 the listener thread starts and then ends by itself.
    tree().setProperty (IDs::DEVICE_IP, unitAddress, nullptr); // starts the thread with port 0
    EXPECT_TRUE (waitFor ([this] { return ! device->getUdpReceiver()->isListening(); }));
    // The listener may have posted messages before it ended; they are delivered first, so that a
    // stray UDP_CONNECTED would show.
    ASSERT_TRUE (handlePendingMessages()); // what the listener posted before it ended
    EXPECT_FALSE ((bool) tree()[IDs::UDP_CONNECTED]);
}

TEST_F (UDPReceiverTest, ANewAddressIsHeardWithoutARestart)
{
    listenFor (unitAddress);
    // Only the address changes; the port, and so the running listener, stay.
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.4", nullptr);
    EXPECT_TRUE (device->getUdpReceiver()->isListening());

    sendFrom (unitAddress, datagram);
    expectOnlyTheMarkerHeard ("127.0.0.4", "the old address is no longer the unit");

    sendFrom ("127.0.0.4", datagram);
    EXPECT_TRUE (waitFor ([this] { return tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS); }));
}

TEST_F (UDPReceiverTest, ANewPortIsListenedOnWhileRunning)
{
    listenFor (unitAddress);
    // If the old port were free already, the later check that it gets freed would prove nothing.
    ASSERT_FALSE (portIsFree (listenPort));
    tree().setProperty (IDs::DEVICE_PORT, listenPort + 1, nullptr);

    // Heard on the new port (sent until the listener has moved over)...
    EXPECT_TRUE (waitFor ([this]
                          {
                              // Datagrams sent before the listener rebinds to the new port are
                              // lost, so one is sent on every poll.
                              sendFrom (unitAddress, datagram, listenPort + 1);
                              pumpMessages (20);
                              return tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS);
                          }))
        << "the listener stayed on the old port";

    // ...and no longer on the old one: nothing holds it any more.
    EXPECT_TRUE (waitFor ([] { return portIsFree (listenPort); })) << "a listener stayed on the old port";
    EXPECT_TRUE (device->getUdpReceiver()->isListening());
}

TEST_F (UDPReceiverTest, TheNewestStateWinsABurst)
{
    listenFor (unitAddress);

    // Counts only writes of UDP_JSON_DATA_COMP, one per published state.
    struct Counter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
        {
            writes += id == IDs::UDP_JSON_DATA_COMP ? 1 : 0;
        }
        int writes = 0;
    } counter;
    tree().addListener (&counter);

    // The message thread is busy (not pumped) while the unit sends a burst:
    // every datagram is read, and only the newest reaches the tree.
    juce::DatagramSocket socket (false);
    // The message thread is not pumped in this loop, so the listener's posts pile up until waitFor
    // runs.
    ASSERT_TRUE (socket.bindToPort (0, unitAddress));
    auto* receiver = device->getUdpReceiver();
    const auto before = receiver->getNumDatagramsAccepted();
    constexpr int count = 500;
    for (int i = 1; i <= count; ++i)
    {
        const auto text = "{\"knobs\":[[" + juce::String (i) + ",0,0,0,0]], \"comp\":" + juce::String (i) + "}";
        socket.write ("127.0.0.1", listenPort, text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        // The next datagram waits until the receiver has counted this one (at most about a
        // second), so the socket buffer never overflows and every datagram is read.
        for (int spin = 0; spin < 1000 && receiver->getNumDatagramsAccepted() < before + (uint64_t) i; ++spin)
            juce::Thread::sleep (1);
    }
    ASSERT_EQ (receiver->getNumDatagramsAccepted(), before + count);

    const auto newest = "{\"comp\":" + juce::String (count) + "}";
    EXPECT_TRUE (waitFor ([&] { return tree()[IDs::UDP_JSON_DATA_COMP].toString() == newest; }))
        << tree()[IDs::UDP_JSON_DATA_COMP].toString();
    EXPECT_EQ (tree()[IDs::UDP_JSON_DATA_KNOBS].toString(), "{\"knobs\":[[" + juce::String (count) + ",0,0,0,0]]}\"");
    // At most two writes, for example one earlier state delivered during the burst and then the
    // newest.
    EXPECT_LE (counter.writes, 2) << "stale states were written one by one";
    tree().removeListener (&counter);
}

TEST_F (UDPReceiverTest, TheSimulatorsStreamArrivesAsTwoJsonDocuments)
{
    SimUnits sim;
    ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789", "--rate", "50", "--target", "127.0.0.1",
                              "--stream-port", juce::String (listenPort).toStdString(), "--meter", "77" }))
        << sim.error();
    // Control 3 moves to 128 with the trailing flag set, which test 488 reads back as entry 4.
    ASSERT_TRUE (sim.control.setControl ("", 3, 128.0, true));

    listenFor (unitAddress);

    // A datagram the unit put together before the change may still arrive:
    // the stream carries the change from the next one on.
    juce::var knobs;
    // Parses the latest knobs document and returns entry 3, or a void var when fewer than four
    // entries exist; that void var reads as 0, so the wait goes on.
    const auto control3 = [&]
    {
        knobs = juce::JSON::parse (tree()[IDs::UDP_JSON_DATA_KNOBS].toString());
        const auto* entries = knobs["knobs"].getArray();
        return entries != nullptr && entries->size() > 3 ? (*entries)[3] : juce::var();
    };
    ASSERT_TRUE (waitFor ([&] { return tree().hasProperty (IDs::UDP_JSON_DATA_COMP) && (int) control3()[0] == 128; }))
        << tree()[IDs::UDP_JSON_DATA_KNOBS].toString();

    const auto comp = juce::JSON::parse (tree()[IDs::UDP_JSON_DATA_COMP].toString());
    ASSERT_TRUE (knobs.isObject());
    ASSERT_TRUE (comp.isObject());
    EXPECT_GE (knobs["knobs"].getArray()->size(), 14);
    EXPECT_TRUE ((bool) control3()[4]) << "the override flag";
    EXPECT_EQ ((int) comp["comp"], 77);
}

TEST_F (UDPReceiverTest, HostileDatagramsChangeNothingAndBreakNothing)
{
    listenFor (unitAddress);

    juce::DatagramSocket socket (false);
    ASSERT_TRUE (socket.bindToPort (0, unitAddress));
    const auto send = [&] (const void* data, int size) { socket.write ("127.0.0.1", listenPort, data, size); };

    // 65507 bytes is the largest UDP payload over IPv4; a valid datagram sits at the start, padded
    // with spaces.
    std::vector<char> huge (65507, ' ');
    std::memcpy (huge.data(), "{\"knobs\":[[7,0,0,0,0]], \"comp\":7}", 34);
    const char invalidUtf8[] = "\xff\xfe]],\xc3\x28 \"comp\":1}";
    // A fixed seed makes the noise the same on every run.
    juce::Random random (5);
    std::vector<char> noise (4096);

    send (huge.data(), (int) huge.size());
    send (invalidUtf8, (int) sizeof (invalidUtf8) - 1);
    send ("", 0);
    for (int i = 0; i < 50; ++i)
    {
        for (auto& c : noise)
            c = (char) random.nextInt (256);
        // Sizes run from 1 to 4095, because the range's end is exclusive.
        send (noise.data(), random.nextInt ({ 1, (int) noise.size() }));
        juce::Thread::sleep (1);
    }
    // A well-formed datagram comes last: its comp appearing shows that the listener survived the
    // noise.
    send (datagram.toRawUTF8(), (int) datagram.getNumBytesAsUTF8());

    EXPECT_TRUE (waitFor ([this] { return tree()[IDs::UDP_JSON_DATA_COMP].toString() == "{\"comp\":12}"; }))
        << tree()[IDs::UDP_JSON_DATA_COMP].toString();
    EXPECT_TRUE (device->getUdpReceiver()->isListening());
}
