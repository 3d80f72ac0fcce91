#include "DeviceFixture.h"

#include <map>
#include <thread>

// Every session transition ends with the host's parameters and the unit in
// agreement, and sends the unit nothing the user did not ask for: a fresh
// instance takes the unit over, a restore or preset load is a recall, a new
// unit is taken over from its own datagrams.
using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
const juce::String unitA ("127.0.0.2"), unitB ("127.0.0.3");

// Knob positions that tell the two units and the session apart.
float positionOnA (int id) { return 10.0f * (float) id + 0.5f; }
float positionOnB (int id) { return 200.0f - 10.0f * (float) id; }
float sessionPosition (int id) { return 100.0f + 7.0f * (float) id + 0.25f; }

class TransitionTest : public DeviceFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (sim.start ({ "--unit", (unitA + ",0123456789").toStdString(), "--unit",
                                  (unitB + ",9876543210").toStdString(), "--stream-port", "9123", "--rate", "50" }))
            << sim.error();
        for (int id = 1; id <= 9; ++id)
        {
            ASSERT_TRUE (sim.control.setControl (unitA.toStdString(), id, positionOnA (id)));
            ASSERT_TRUE (sim.control.setControl (unitB.toStdString(), id, positionOnB (id)));
        }
    }

    /** Connects `d` to the unit and waits until it has taken the unit's positions over. */
    static void connect (QEL::Vardo& d, const juce::String& address)
    {
        d.getSettingsTree().setProperty (IDs::DEVICE_IP, address, nullptr);
        ASSERT_TRUE (waitForLink (d));
        ASSERT_TRUE (waitFor ([&d] { return ! (bool) d.getSettingsTree()[IDs::PLUGIN_INIT]; }, 8000)) << "no feedback arrived";
    }


    float positionOf (const juce::String& unit, int id)
    {
        const auto reading = sim.control.control (unit.toStdString(), id);
        return reading ? (float) reading->first : -1.0f;
    }

    /** Waits until every knob of `d` and of the unit reads `expected`. */
    ::testing::AssertionResult agreeOn (QEL::Vardo& d, const juce::String& unit, float (*expected) (int))
    {
        const auto agree = [&]
        {
            for (int id = 1; id <= 9; ++id)
                if (std::abs (valueIn (d, id) - expected (id)) > 0.01f || std::abs (positionOf (unit, id) - expected (id)) > 0.01f)
                    return false;
            return true;
        };
        if (waitFor (agree, 8000))
            return ::testing::AssertionSuccess();

        auto failure = ::testing::AssertionFailure();
        for (int id = 1; id <= 9; ++id)
            failure << "knob " << id << ": host " << valueIn (d, id) << ", unit " << positionOf (unit, id) << ", expected "
                    << expected (id) << "\n";
        return failure;
    }

    /** Every id/value pair the unit was sent since its commands were last cleared. */
    std::vector<std::string> commandsTo (const juce::String& unit)
    {
        std::vector<std::string> pairs;
        for (const auto& command : sim.control.knobCommands (unit.toStdString()))
            for (const auto& [id, value] : command.pairs)
                pairs.push_back (id + " = " + value);
        return pairs;
    }

    /** Sends one change of the host's and waits for it at the unit: commands
        arrive in order, so anything sent before would have arrived first. */
    void sendMarker (QEL::Vardo& d, const juce::String& unit)
    {
        setIn (d, 11, valueIn (d, 11) > 0.5f ? 0.0f : 1.0f);
        ASSERT_TRUE (waitFor ([&] { return ! commandsTo (unit).empty(); }, 4000)) << "the marker never arrived";
    }

    SimUnits sim;
};
} // namespace

//==============================================================================
TEST_F (TransitionTest, AnotherUnitIsTakenOverFromItsOwnDatagramsAndSentNothing)
{
    connect (*device, unitA);
    EXPECT_TRUE (agreeOn (*device, unitA, positionOnA));

    // Both units known, as the menu's Change Device lists them.
    for (const auto& address : { unitA, unitB })
    {
        juce::ValueTree entry (IDs::DEVICE_IP);
        entry.setProperty (IDs::DEVICE_IP, address, nullptr);
        tree().getChildWithName (IDs::DEVICE_IP_LIST).appendChild (entry, nullptr);
    }
    ASSERT_TRUE (sim.control.clearKnobCommands (unitA.toStdString()));
    ASSERT_TRUE (sim.control.clearKnobCommands (unitB.toStdString()));

    device->setIPAddress (unitB);
    ASSERT_TRUE (settle());
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), unitB);
    EXPECT_TRUE (agreeOn (*device, unitB, positionOnB)) << "the editor and host must show the new unit's positions";

    sendMarker (*device, unitB);
    EXPECT_EQ (commandsTo (unitB).size(), 1u) << "sent to the new unit while taking it over: " << ::testing::PrintToString (commandsTo (unitB));
    EXPECT_TRUE (commandsTo (unitA).empty()) << "the previous unit was sent " << ::testing::PrintToString (commandsTo (unitA));
}

//==============================================================================
struct RestoreOrder
{
    const char* name;
    bool parametersBeforeState; // as Ardour does for a VST2; a VST3 gets them after
    bool fromHostThread;        // the state handed over on a host thread, not the message thread
};

inline void PrintTo (const RestoreOrder& order, std::ostream* os)
{
    *os << order.name;
}

class RestoreIsARecall : public TransitionTest,
                         public ::testing::WithParamInterface<RestoreOrder>
{
};

TEST_P (RestoreIsARecall, TheUnitEndsAtTheSessionsPositionsAndTheHostShowsThem)
{
    connect (*device, unitA);
    for (int id = 1; id <= 9; ++id)
        setIn (*device, id, sessionPosition (id));
    ASSERT_TRUE (agreeOn (*device, unitA, sessionPosition));

    juce::MemoryBlock chunk;
    device->getStateInformation (chunk);
    device.reset(); // the project closes

    // Meanwhile the unit is turned by hand.
    for (int id = 1; id <= 9; ++id)
        ASSERT_TRUE (sim.control.setControl (unitA.toStdString(), id, positionOnB (id)));

    // The project opens again.
    QEL::Vardo reopened;
    const auto setParameters = [&]
    {
        for (int id = 1; id <= 9; ++id)
            setIn (reopened, id, sessionPosition (id));
    };
    const auto setState = [&]
    {
        if (GetParam().fromHostThread)
            std::thread ([&] { reopened.setStateInformation (chunk.getData(), (int) chunk.getSize()); }).join();
        else
            reopened.setStateInformation (chunk.getData(), (int) chunk.getSize());
    };

    if (GetParam().parametersBeforeState)
        setParameters();
    setState();
    if (! GetParam().parametersBeforeState)
        setParameters();

    ASSERT_TRUE (waitForLink (reopened));
    EXPECT_EQ (reopened.getSettingsTree()[IDs::DEVICE_IP].toString(), unitA);
    EXPECT_TRUE (agreeOn (reopened, unitA, sessionPosition));

    // And it stays so while the unit streams: the restore took nothing over.
    ASSERT_TRUE (sim.control.clearKnobCommands (unitA.toStdString()));
    sendMarker (reopened, unitA);
    EXPECT_TRUE (agreeOn (reopened, unitA, sessionPosition));
}

INSTANTIATE_TEST_SUITE_P (Orders, RestoreIsARecall,
                          ::testing::Values (RestoreOrder { "ParametersFirst", true, false },
                                             RestoreOrder { "StateFirst", false, false },
                                             RestoreOrder { "ParametersFirstOnAHostThread", true, true },
                                             RestoreOrder { "StateFirstOnAHostThread", false, true }),
                          [] (const auto& order) { return std::string (order.param.name); });

//==============================================================================
TEST_F (TransitionTest, APresetLoadIsARecall)
{
    connect (*device, unitA);
    for (int id = 1; id <= 9; ++id)
        setIn (*device, id, sessionPosition (id));
    ASSERT_TRUE (agreeOn (*device, unitA, sessionPosition));
    device->getPresetManager()->storePreset ("Session");

    for (int id = 1; id <= 9; ++id)
        ASSERT_TRUE (sim.control.setControl (unitA.toStdString(), id, positionOnB (id), true));
    ASSERT_TRUE (agreeOn (*device, unitA, positionOnB)) << "hand-turned with the override flag: followed";

    device->getPresetManager()->loadPreset ("Session");
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), unitA);
    EXPECT_EQ ((int) tree()[IDs::DEVICE_PORT], 9123) << "the preset must not move the listener";
    EXPECT_TRUE (agreeOn (*device, unitA, sessionPosition));
}

TEST_F (TransitionTest, AFailedPortRequestKeepsTheListenerOnTheUnit)
{
    connect (*device, unitA);
    ASSERT_TRUE (device->getUdpReceiver()->isBound());

    // As a refused second port request writes it.
    tree().setProperty (IDs::DEVICE_PORT, -1, nullptr);
    tree().setProperty (IDs::DEVICE_PORT, 0, nullptr);

    ASSERT_TRUE (sim.control.setControl (unitA.toStdString(), 4, 222.0, true));
    EXPECT_TRUE (waitFor ([&] { return valueIn (*device, 4) == 222.0f; })) << "the unit is no longer heard";
    EXPECT_TRUE (device->getUdpReceiver()->isBound());
    ASSERT_TRUE (sim.control.setMeter (unitA.toStdString(), 33));
    EXPECT_TRUE (waitFor ([&] { return (int) tree()[IDs::COMP] == 33; })) << "the meter froze";
}

//==============================================================================
// Change Device while the unit in use is switched off: the unit picked is
// asked itself, bound by the serial it gives, taken over, and sent nothing
// meant for the previous unit; the previous unit's alert goes with it.
TEST_F (TransitionTest, ChangeDeviceWithThePreviousUnitOffBindsTheUnitPicked)
{
    connect (*device, unitA);
    ASSERT_TRUE (sim.control.setFault (unitA.toStdString(), "noserver"));
    ASSERT_TRUE (sim.control.pause (unitA.toStdString()));

    // Host changes that cannot reach the switched-off unit wait for it...
    for (int id = 1; id <= 3; ++id)
        setIn (*device, id, 42.0f + (float) id);
    tree().setProperty (IDs::SERIAL_ALERT_WRONG_SERIAL, true, nullptr);
    pumpMessages (300);
    ASSERT_TRUE (sim.control.clearKnobCommands (unitB.toStdString()));

    // ...and the user picks the other unit.
    device->setIPAddress (unitB);
    ASSERT_TRUE (settle());
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), unitB);
    EXPECT_EQ (tree()[IDs::SERIAL].toString(), "9876543210") << "the serial is the one the unit picked gave";
    EXPECT_FALSE ((bool) tree()[IDs::SERIAL_ALERT_WRONG_SERIAL]) << "the previous unit's alert stayed";
    EXPECT_TRUE (agreeOn (*device, unitB, positionOnB));

    sendMarker (*device, unitB);
    EXPECT_EQ (commandsTo (unitB).size(), 1u) << "sent to the new unit what was meant for the previous one: "
                                              << ::testing::PrintToString (commandsTo (unitB));
}

// An address where no unit of ours answers is refused, whatever else listens there.
TEST_F (TransitionTest, AnAddressWithoutOurUnitIsRefused)
{
    connect (*device, unitA);
    device->setIPAddress ("127.0.0.7"); // nothing there
    ASSERT_TRUE (settle());
    EXPECT_TRUE (tree()[IDs::DEVICE_IP].toString().trim().isEmpty());
    EXPECT_EQ ((int) tree()[IDs::WAITING_FOR_UNIT], 0);
}

// Turned by hand while the project was closed, the unit streams its controls
// with their lamps lit: the reopened project still wins, whether a datagram
// arrives before the recall is sent or while it is on its way.
TEST_F (TransitionTest, AReopenedProjectWinsOverControlsTurnedByHandWithTheirLampsLit)
{
    connect (*device, unitA);
    for (int id = 1; id <= 9; ++id)
        setIn (*device, id, sessionPosition (id));
    ASSERT_TRUE (agreeOn (*device, unitA, sessionPosition));
    juce::MemoryBlock chunk;
    device->getStateInformation (chunk);
    device.reset();

    for (int round = 0; round < 8; ++round)
    {
        for (int id = 1; id <= 9; ++id)
            ASSERT_TRUE (sim.control.setControl (unitA.toStdString(), id, positionOnB (id), true));

        QEL::Vardo reopened;
        reopened.setStateInformation (chunk.getData(), (int) chunk.getSize());
        ASSERT_TRUE (waitForLink (reopened));
        EXPECT_TRUE (agreeOn (reopened, unitA, sessionPosition)) << "round " << round;
        pumpMessages (400);
        EXPECT_TRUE (agreeOn (reopened, unitA, sessionPosition)) << "round " << round << ": the recall was undone";
    }
}
