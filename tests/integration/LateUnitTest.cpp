#include "DeviceFixture.h"
#include "NetLab.h"

#include <algorithm>

// An instance that starts with no unit on the network keeps looking for one,
// and the unit switched on later is bound by itself. Who wins at that first
// contact: an untouched instance takes the unit's positions over; one whose
// controls were changed meanwhile holds a session, which the unit takes.
// A unit named ahead from the units met before is waited for and recalled.
using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
const juce::String unitAddress ("192.0.2.2");
const std::string serial ("0123456789");

float frontPanelPosition (int id) { return 10.0f * (float) id + 0.5f; }

class LateUnitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = useFreshHome();
        ASSERT_TRUE (lab.create ({ unitAddress.toStdString(), "192.0.2.3" })) << lab.error();
    }

    /** The unit plugged in but switched off: it neither answers a sweep nor
        takes a connection, and streams to no one. Its front panel is set. */
    void plugIn()
    {
        const auto unit = (unitAddress + "," + juce::String (serial)).toStdString();
        ASSERT_TRUE (sim.start ({ "--unit", unit, "--rate", "50", "--stream-port", "9123", "--control", unitAddress.toStdString() + ":7000",
                                  "--fault", "nodiscovery", "--fault", "noserver" },
                                lab.enterUnitNamespace()))
            << sim.error();
        for (int id = 1; id <= 9; ++id)
            ASSERT_TRUE (sim.control.setControl ("", id, frontPanelPosition (id)));
    }

    /** Switched on: from now on it answers. Returns the time it was. */
    double switchOn()
    {
        EXPECT_TRUE (sim.control.clearFaults (""));
        return juce::Time::getMillisecondCounterHiRes();
    }

    /** A fresh instance that has given its start-up search up: offline. */
    void expectOffline (QEL::Vardo& d)
    {
        ASSERT_TRUE (waitForLink (d));
        EXPECT_TRUE (addressOf (d).isEmpty());
        EXPECT_EQ ((int) d.getSettingsTree()[IDs::WAITING_FOR_UNIT], 0);
    }

    static juce::String addressOf (QEL::Vardo& d) { return d.getSettingsTree()[IDs::DEVICE_IP].toString().trim(); }


    float unitPosition (int id)
    {
        const auto reading = sim.control.control ("", id);
        return reading ? (float) reading->first : -1.0f;
    }

    /** Waits until every knob of `d` and of the unit reads `expected`. */
    template <typename Expected>
    ::testing::AssertionResult agreeOn (QEL::Vardo& d, Expected expected, int timeoutMs = 12000)
    {
        const auto agree = [&]
        {
            for (int id = 1; id <= 9; ++id)
                if (std::abs (valueIn (d, id) - expected (id)) > 0.01f || std::abs (unitPosition (id) - expected (id)) > 0.01f)
                    return false;
            return true;
        };
        if (waitFor (agree, timeoutMs))
            return ::testing::AssertionSuccess();

        auto failure = ::testing::AssertionFailure();
        for (int id = 1; id <= 9; ++id)
            failure << "knob " << id << ": host " << valueIn (d, id) << ", unit " << unitPosition (id) << ", expected " << expected (id) << "\n";
        return failure << "DEVICE_IP '" << addressOf (d) << "'";
    }

    juce::File home;
    NetLab lab;
    SimUnits sim;
};

struct FirstContact
{
    const char* name;
    void (*beforeTheUnit) (QEL::Vardo&); // what happens to the instance while it is offline
    bool sessionLeads;                   // the unit takes the instance's positions
};

inline void PrintTo (const FirstContact& c, std::ostream* os) { *os << c.name; }

class SwitchedOnLater : public LateUnitTest,
                        public ::testing::WithParamInterface<FirstContact>
{
};

void highFreqTo153 (QEL::Vardo& d)
{
    auto* p = d.getParameterState().getParameter ("5");
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (153.0f));
    p->endChangeGesture();
}

void hostWritesEveryValueItHas (QEL::Vardo& d)
{
    // As a host does after loading a plug-in: every parameter, unchanged.
    for (auto* p : d.getParameters())
        p->setValueNotifyingHost (p->getValue());
}

void nothing (QEL::Vardo&) {}
} // namespace

//==============================================================================
TEST_P (SwitchedOnLater, TheUnitIsBoundByItselfAndTheRightSideWins)
{
    plugIn();
    QEL::Vardo device;
    expectOffline (device);

    // A search after the start-up one finds nothing either.
    GetParam().beforeTheUnit (device);
    ASSERT_TRUE (waitFor ([&] { return device.getDeviceLink()->getLastApplied() == "unit search"; }, 10000))
        << "the instance without a unit stopped looking for one";
    ASSERT_TRUE (addressOf (device).isEmpty());

    const auto on = switchOn();
    ASSERT_TRUE (waitFor ([&] { return addressOf (device) == unitAddress; }, 15000)) << "the unit switched on later was never bound";
    std::cout << "[ bound " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - on) << " ms after the unit was switched on ]\n";
    EXPECT_EQ (device.getSettingsTree()[IDs::SERIAL].toString(), juce::String (serial));

    if (GetParam().sessionLeads)
    {
        // The session: High Freq at 153, every other control as the instance had it.
        EXPECT_TRUE (agreeOn (device, [] (int id) { return id == 5 ? 153.0f : 0.0f; }));
    }
    else
    {
        EXPECT_TRUE (agreeOn (device, frontPanelPosition));
    }

    // Bound for good: a knob turned reaches the unit. Requests reach the unit
    // in the order they were made, so once this one is there, whatever the
    // first contact sent is there too: an untouched instance sent nothing else.
    setIn (device, 7, 99.0f);
    ASSERT_TRUE (waitFor ([&] { return unitPosition (7) == 99.0f; }, 4000)) << "unit has " << unitPosition (7);
    if (! GetParam().sessionLeads)
    {
        juce::StringArray others;
        for (const auto& command : sim.control.knobCommands (""))
            if (std::any_of (command.pairs.begin(), command.pairs.end(), [] (const auto& pair) { return pair.first != "7"; }))
                others.add (command.query);
        EXPECT_TRUE (others.isEmpty()) << "the unit was moved though nobody changed a control: " << others.joinIntoString (", ");
    }

    // A hand on the unit is followed.
    ASSERT_TRUE (sim.control.setControl ("", 3, 222.0, true));
    EXPECT_TRUE (waitFor ([&] { return valueIn (device, 3) == 222.0f; }, 4000));
}

INSTANTIATE_TEST_SUITE_P (Changes, SwitchedOnLater,
                          ::testing::Values (FirstContact { "NothingChanged", nothing, false },
                                             FirstContact { "AControlChanged", highFreqTo153, true },
                                             FirstContact { "HostWroteUnchangedValues", hostWritesEveryValueItHas, false }),
                          [] (const auto& c) { return std::string (c.param.name); });

//==============================================================================
// A preset loaded offline, then saved in the host's project and reopened in a
// fresh instance (as the Standalone does between runs): the unit that appears
// later takes the preset's positions.
TEST_F (LateUnitTest, AnOfflineEditSurvivesARestartAndReachesTheUnit)
{
    plugIn();
    juce::MemoryBlock chunk;
    {
        QEL::Vardo device;
        expectOffline (device);
        setIn (device, 2, 44.0f);
        device.getPresetManager()->storePreset ("Home");
        setIn (device, 2, 200.0f);
        device.getPresetManager()->loadPreset ("Home");
        ASSERT_TRUE (waitFor ([&] { return valueIn (device, 2) == 44.0f; }));
        device.getStateInformation (chunk);
    }

    QEL::Vardo reopened;
    reopened.setStateInformation (chunk.getData(), (int) chunk.getSize());
    expectOffline (reopened);
    EXPECT_FLOAT_EQ (valueIn (reopened, 2), 44.0f);

    switchOn();
    ASSERT_TRUE (waitFor ([&] { return addressOf (reopened) == unitAddress; }, 15000)) << "the unit was never bound";
    EXPECT_TRUE (agreeOn (reopened, [] (int id) { return id == 2 ? 44.0f : 0.0f; }));
}

//==============================================================================
// The studio's unit, met in an earlier run, is named ahead while it is off:
// the instance waits for that serial (not any unit), and recalls it.
TEST_F (LateUnitTest, AUnitChosenAheadIsWaitedForAndRecalled)
{
    // Met in an earlier run, at another address.
    {
        QEL::Vardo earlier;
        const auto folder = juce::File (earlier.getSettingsTree()[IDs::APPDATA_PATH].toString());
        ASSERT_TRUE (QEL::SeenUnits (folder).remember (serial, "192.0.2.9"));
    }

    // Another unit is on the network all along, free to take.
    const auto unit = (unitAddress + "," + juce::String (serial)).toStdString();
    ASSERT_TRUE (sim.start ({ "--unit", unit, "--unit", "192.0.2.3,5555555555", "--rate", "50", "--stream-port", "9123",
                              "--control", unitAddress.toStdString() + ":7000" },
                            lab.enterUnitNamespace()))
        << sim.error();
    ASSERT_TRUE (sim.control.setFault (unitAddress.toStdString(), "nodiscovery"));
    ASSERT_TRUE (sim.control.setFault (unitAddress.toStdString(), "noserver"));

    QEL::Vardo device;
    std::vector<QEL::SeenUnits::Unit> seen;
    ASSERT_TRUE (waitFor ([&] { return addressOf (device).isNotEmpty(); }, 10000)) << "the free unit was not taken";
    EXPECT_TRUE (waitFor ([&] { seen = device.getSeenUnits(); return seen.size() == 2; }, 2000)) << "the unit met was not remembered";
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].serial, "5555555555") << "the unit met now comes first";
    EXPECT_EQ (seen[1].serial, juce::String (serial));
    EXPECT_EQ (seen[1].address, "192.0.2.9");

    // Chosen ahead: the unit in use is left, and the session set meanwhile is kept.
    const std::string leftBehind ("192.0.2.3");
    ASSERT_TRUE (sim.control.clearKnobCommands (leftBehind));
    const auto answeredBefore = sim.count (leftBehind, "discovery");
    device.waitForUnit (seen[1].serial, seen[1].address);
    EXPECT_EQ ((int) device.getSettingsTree()[IDs::WAITING_FOR_UNIT], 1);
    EXPECT_TRUE (addressOf (device).isEmpty());
    setIn (device, 4, 77.0f);

    // The search for the chosen unit hears the one left behind answer, and
    // ends without taking it.
    ASSERT_TRUE (waitFor ([&] { return sim.count (leftBehind, "discovery") > answeredBefore; }, 10000))
        << "no search went out for the chosen unit";
    ASSERT_TRUE (waitFor ([&] { return device.getDeviceLink()->isIdle(); }, 10000)) << "the search never ended";
    EXPECT_TRUE (addressOf (device).isEmpty()) << "another unit was taken while waiting for the chosen one";
    EXPECT_TRUE (sim.control.knobCommands (leftBehind).empty()) << "the unit left behind was still sent commands";

    ASSERT_TRUE (sim.control.clearFaults (unitAddress.toStdString()));
    ASSERT_TRUE (waitFor ([&] { return addressOf (device) == unitAddress; }, 15000)) << "the chosen unit was not found";
    EXPECT_EQ ((int) device.getSettingsTree()[IDs::WAITING_FOR_UNIT], 0);
    EXPECT_FLOAT_EQ (valueIn (device, 4), 77.0f);
    EXPECT_TRUE (waitFor ([&] { return unitPosition (4) == 77.0f; }, 4000)) << "the chosen unit was not recalled: " << unitPosition (4);
    // Sent after anything meant for the unit left behind would have been.
    EXPECT_TRUE (sim.control.knobCommands (leftBehind).empty()) << "the unit left behind was sent commands";
    EXPECT_TRUE (waitFor ([&] { return device.getSeenUnits().front().address == unitAddress; }, 2000))
        << "the unit's new address is not remembered";
}
