#include "DeviceFixture.h"
#include "NetLab.h"

using namespace vardo::test;
namespace IDs = QEL::IDs;

// A device built while a unit streams on the lab network: start-up discovery
// finds it by broadcast, takes its port and serial, and the first state it
// sends becomes the parameters, with nothing sent back; host changes go to it.
TEST (StartUp, FindsTheUnitByBroadcastAndTakesItsPositionsOver)
{
    useFreshHome();
    NetLab lab;
    SimUnits sim;
    ASSERT_TRUE (lab.create ({ "192.0.2.2" })) << lab.error();
    ASSERT_TRUE (sim.start ({ "--unit", "192.0.2.2,0123456789", "--rate", "100", "--control", "192.0.2.2:7000" },
                           lab.enterUnitNamespace()))
        << sim.error();
    ASSERT_TRUE (sim.control.setControl ("", 3, 128.0));
    ASSERT_TRUE (sim.control.setControl ("", 12, 1.0));

    QEL::Vardo device;
    auto& tree = device.getSettingsTree();
    // Waits for what the search leaves, not for the moment it lands: the
    // reactions that follow can replace the link's last job within a poll.
    ASSERT_TRUE (waitFor ([&] { return tree[IDs::DEVICE_IP].toString() == "192.0.2.2"; }, 8000));
    ASSERT_TRUE (waitForLink (device));
    EXPECT_EQ (tree[IDs::DEVICE_IP].toString(), "192.0.2.2");
    EXPECT_EQ (tree[IDs::SERIAL].toString(), "0123456789");
    EXPECT_EQ ((int) tree[IDs::DEVICE_PORT], 9000);
    EXPECT_EQ ((int) tree[IDs::DEVICE_FINDER_RESULT], 1);
    EXPECT_EQ (tree.getChildWithName (IDs::DEVICE_IP_LIST).getNumChildren(), 1);
    EXPECT_TRUE (device.getUdpReceiver()->isListening());

    auto& state = device.getParameterState();
    ASSERT_TRUE (waitFor ([&] { return ! (bool) tree[IDs::PLUGIN_INIT]; }, 8000))
        << "no state taken over; receiving: " << tree[IDs::UDP_CONNECTION_REASON].toString()
        << ", accepted " << (int) device.getUdpReceiver()->getNumDatagramsAccepted()
        << ", listening " << (int) device.getUdpReceiver()->isListening();
    EXPECT_FLOAT_EQ (state.getRawParameterValue ("3")->load(), 128.0f);
    EXPECT_FLOAT_EQ (state.getRawParameterValue ("12")->load(), 1.0f);

    // Requests reach the unit in order: had the unit's own positions been
    // sent back to it, they would come no later than this host change.
    state.getParameter ("1")->setValueNotifyingHost (0.5f);
    ASSERT_TRUE (waitFor ([&] { return ! sim.control.knobCommands ("").empty(); }));
    for (const auto& command : sim.control.knobCommands (""))
        for (const auto& [id, value] : command.pairs)
            EXPECT_EQ (id, "1") << "sent back to the unit: " << id << " = " << value;
}
