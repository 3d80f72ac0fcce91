#include <gtest/gtest.h>

#include "SimUnits.h"
#include "TestEnvironment.h"
#include "Vardo.h"

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
constexpr int listenPort = 9123;
const juce::String unitAddress ("127.0.0.2");

class UDPReceiverTest : public ::testing::Test
{
protected:
    UDPReceiverTest() { useFreshHome(); }

    juce::ValueTree& tree() { return device->getSettingsTree(); }

    void listenFor (const juce::String& address)
    {
        tree().setProperty (IDs::DEVICE_IP, address, nullptr);
        tree().setProperty (IDs::DEVICE_PORT, listenPort, nullptr);
        // Bound, not just started: a datagram before the bind would be lost.
        ASSERT_TRUE (waitFor ([this] { return device->getUdpReceiver()->isBound(); }));
    }

    static void sendFrom (const juce::String& from, const juce::String& text, int port = listenPort)
    {
        juce::DatagramSocket socket (false);
        ASSERT_TRUE (socket.bindToPort (0, from));
        ASSERT_GT (socket.write ("127.0.0.1", port, text.toRawUTF8(), (int) text.getNumBytesAsUTF8()), 0);
    }


    std::unique_ptr<QEL::Vardo> device = std::make_unique<QEL::Vardo>();
};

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
        EXPECT_EQ (QEL::UDPReceiver::frameDatagram (c.text, knobs, comp), c.found) << c.text;
        EXPECT_EQ (knobs, juce::String (c.knobs)) << c.text;
        EXPECT_EQ (comp, juce::String (c.comp)) << c.text;
    }
}

TEST_F (UDPReceiverTest, DatagramsFromTheUnitArePublishedForeignOnesAreNot)
{
    listenFor (unitAddress);

    sendFrom ("127.0.0.3", datagram);
    pumpMessages (200);
    EXPECT_FALSE (tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS)) << "a foreign sender was heard";
    EXPECT_FALSE ((bool) tree()[IDs::UDP_CONNECTED]);

    sendFrom (unitAddress, datagram);
    ASSERT_TRUE (waitFor ([this] { return tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS); }));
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
    tree().setProperty (IDs::DEVICE_IP, unitAddress, nullptr); // starts the thread with port 0
    EXPECT_TRUE (waitFor ([this] { return ! device->getUdpReceiver()->isListening(); }));
    pumpMessages (50);
    EXPECT_FALSE ((bool) tree()[IDs::UDP_CONNECTED]);
}

TEST_F (UDPReceiverTest, ANewAddressIsHeardWithoutARestart)
{
    listenFor (unitAddress);
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.4", nullptr);
    EXPECT_TRUE (device->getUdpReceiver()->isListening());

    sendFrom (unitAddress, datagram);
    pumpMessages (150);
    EXPECT_FALSE (tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS)) << "the old address is no longer the unit";

    sendFrom ("127.0.0.4", datagram);
    EXPECT_TRUE (waitFor ([this] { return tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS); }));
}

TEST_F (UDPReceiverTest, ANewPortIsListenedOnWhileRunning)
{
    listenFor (unitAddress);
    tree().setProperty (IDs::DEVICE_PORT, listenPort + 1, nullptr);

    // Heard on the new port (sent until the listener has moved over)...
    EXPECT_TRUE (waitFor ([this]
                          {
                              sendFrom (unitAddress, datagram, listenPort + 1);
                              pumpMessages (20);
                              return tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS);
                          }))
        << "the listener stayed on the old port";

    // ...and no longer on the old one.
    tree().removeProperty (IDs::UDP_JSON_DATA_KNOBS, nullptr);
    sendFrom (unitAddress, datagram, listenPort);
    pumpMessages (200);
    EXPECT_FALSE (tree().hasProperty (IDs::UDP_JSON_DATA_KNOBS));
    EXPECT_TRUE (device->getUdpReceiver()->isListening());
}

TEST_F (UDPReceiverTest, TheNewestStateWinsABurst)
{
    listenFor (unitAddress);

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
    ASSERT_TRUE (socket.bindToPort (0, unitAddress));
    auto* receiver = device->getUdpReceiver();
    const auto before = receiver->getNumDatagramsAccepted();
    constexpr int count = 500;
    for (int i = 1; i <= count; ++i)
    {
        const auto text = "{\"knobs\":[[" + juce::String (i) + ",0,0,0,0]], \"comp\":" + juce::String (i) + "}";
        socket.write ("127.0.0.1", listenPort, text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
        for (int spin = 0; spin < 1000 && receiver->getNumDatagramsAccepted() < before + (uint64_t) i; ++spin)
            juce::Thread::sleep (1);
    }
    ASSERT_EQ (receiver->getNumDatagramsAccepted(), before + count);

    pumpMessages (100);
    EXPECT_EQ (tree()[IDs::UDP_JSON_DATA_COMP].toString(), "{\"comp\":" + juce::String (count) + "}");
    EXPECT_EQ (tree()[IDs::UDP_JSON_DATA_KNOBS].toString(), "{\"knobs\":[[" + juce::String (count) + ",0,0,0,0]]}\"");
    EXPECT_LE (counter.writes, 2) << "stale states were written one by one";
    tree().removeListener (&counter);
}

TEST_F (UDPReceiverTest, TheSimulatorsStreamArrivesAsTwoJsonDocuments)
{
    SimUnits sim;
    ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789", "--rate", "50", "--target", "127.0.0.1",
                              "--stream-port", juce::String (listenPort).toStdString(), "--meter", "77" }))
        << sim.error();
    ASSERT_TRUE (sim.control.setControl ("", 3, 128.0, true));

    listenFor (unitAddress);
    ASSERT_TRUE (waitFor ([this] { return tree().hasProperty (IDs::UDP_JSON_DATA_COMP); }));

    const auto knobs = juce::JSON::parse (tree()[IDs::UDP_JSON_DATA_KNOBS].toString());
    const auto comp = juce::JSON::parse (tree()[IDs::UDP_JSON_DATA_COMP].toString());
    ASSERT_TRUE (knobs.isObject());
    ASSERT_TRUE (comp.isObject());
    const auto* entries = knobs["knobs"].getArray();
    ASSERT_NE (entries, nullptr);
    ASSERT_GE (entries->size(), 14);
    EXPECT_EQ ((int) (*entries)[3][0], 128);
    EXPECT_TRUE ((bool) (*entries)[3][4]);
    EXPECT_EQ ((int) comp["comp"], 77);
}

TEST_F (UDPReceiverTest, HostileDatagramsChangeNothingAndBreakNothing)
{
    listenFor (unitAddress);

    juce::DatagramSocket socket (false);
    ASSERT_TRUE (socket.bindToPort (0, unitAddress));
    const auto send = [&] (const void* data, int size) { socket.write ("127.0.0.1", listenPort, data, size); };

    std::vector<char> huge (65507, ' ');
    std::memcpy (huge.data(), "{\"knobs\":[[7,0,0,0,0]], \"comp\":7}", 34);
    const char invalidUtf8[] = "\xff\xfe]],\xc3\x28 \"comp\":1}";
    juce::Random random (5);
    std::vector<char> noise (4096);

    send (huge.data(), (int) huge.size());
    send (invalidUtf8, (int) sizeof (invalidUtf8) - 1);
    send ("", 0);
    for (int i = 0; i < 50; ++i)
    {
        for (auto& c : noise)
            c = (char) random.nextInt (256);
        send (noise.data(), random.nextInt ({ 1, (int) noise.size() }));
        juce::Thread::sleep (1);
    }
    send (datagram.toRawUTF8(), (int) datagram.getNumBytesAsUTF8());

    EXPECT_TRUE (waitFor ([this] { return tree()[IDs::UDP_JSON_DATA_COMP].toString() == "{\"comp\":12}"; }))
        << tree()[IDs::UDP_JSON_DATA_COMP].toString();
    EXPECT_TRUE (device->getUdpReceiver()->isListening());
}
