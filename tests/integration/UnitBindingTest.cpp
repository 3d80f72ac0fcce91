#include "DeviceFixture.h"
#include "NetLab.h"
#include "SeenUnitsWriter.h"

#include <thread>

// An instance is bound to its unit by the serial: the unit switched off and
// on again, given a new address, or absent when a project opens is found by
// itself and ends at the session's positions. The unit runs in the namespace
// lab, where the plug-in's sweeps reach it.
using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
const std::string serial ("0123456789");
const juce::String firstAddress ("192.0.2.2"), secondAddress ("192.0.2.3");

float sessionPosition (int id) { return 100.0f + 7.0f * (float) id + 0.25f; }
float frontPanelPosition (int id) { return 10.0f * (float) id + 0.5f; }

class UnitBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useFreshHome();
        ASSERT_TRUE (lab.create ({ firstAddress.toStdString(), secondAddress.toStdString() })) << lab.error();
        ASSERT_TRUE (powerOn (firstAddress));
    }

    /** The unit starts at `address` with its front panel at frontPanelPosition. */
    bool powerOn (const juce::String& address)
    {
        unitAddress = address;
        const auto unit = (address + "," + juce::String (serial)).toStdString();
        if (! sim.start ({ "--unit", unit, "--rate", "50", "--stream-port", "9123", "--control", address.toStdString() + ":7000" },
                         lab.enterUnitNamespace()))
            return false;
        for (int id = 1; id <= 9; ++id)
            if (! sim.control.setControl ("", id, frontPanelPosition (id)))
                return false;
        return true;
    }

    void powerOff() { sim.stop(); }


    float unitPosition (int id)
    {
        const auto reading = sim.control.control ("", id);
        return reading ? (float) reading->first : -1.0f;
    }

    /** Waits until every knob of `d` and of the unit reads `expected`. */
    ::testing::AssertionResult agreeOn (QEL::Vardo& d, float (*expected) (int), int timeoutMs = 12000)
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
            failure << "knob " << id << ": host " << valueIn (d, id) << ", unit " << unitPosition (id) << ", expected "
                    << expected (id) << "\n";
        return failure << "DEVICE_IP '" << d.getSettingsTree()[IDs::DEVICE_IP].toString() << "', waiting "
                       << (int) d.getSettingsTree()[IDs::WAITING_FOR_UNIT];
    }

    /** A fresh instance that found the unit and then took the session's positions from the host. */
    void startSession (QEL::Vardo& d)
    {
        ASSERT_TRUE (waitFor ([&] { return d.getSettingsTree()[IDs::DEVICE_IP].toString() == unitAddress
                                           && ! (bool) d.getSettingsTree()[IDs::PLUGIN_INIT]; },
                              10000))
            << "the start-up search never took the unit over";
        for (int id = 1; id <= 9; ++id)
            setIn (d, id, sessionPosition (id));
        ASSERT_TRUE (agreeOn (d, sessionPosition));
    }

    static int waiting (QEL::Vardo& d) { return (int) d.getSettingsTree()[IDs::WAITING_FOR_UNIT]; }
    static juce::String addressOf (QEL::Vardo& d) { return d.getSettingsTree()[IDs::DEVICE_IP].toString().trim(); }

    NetLab lab;
    SimUnits sim;
    juce::String unitAddress;
};

struct Return
{
    const char* name;
    const char* address; // where the unit comes back
};

inline void PrintTo (const Return& r, std::ostream* os) { *os << r.name; }

class PowerCycle : public UnitBindingTest,
                   public ::testing::WithParamInterface<Return>
{
};
} // namespace

//==============================================================================
// The unit goes off while the session is open, the host changes a control
// meanwhile, and the unit comes back (at its address, or with a new lease):
// found by itself, it ends at the session's positions with that change.
TEST_P (PowerCycle, TheUnitIsFoundAgainAndTakesTheSessionsPositions)
{
    QEL::Vardo device;
    startSession (device);

    powerOff();
    ASSERT_TRUE (waitFor ([&] { return waiting (device) == 2; }, 5000)) << "the silent unit was never lost";
    EXPECT_TRUE (addressOf (device).isEmpty()) << "nothing may go to a unit that has not answered as the serial";

    // A change made while the unit is away reaches it when it is back.
    setIn (device, 5, 7.0f);
    const auto expected = [] (int id) { return id == 5 ? 7.0f : sessionPosition (id); };

    pumpMessages (1500); // a search or two find nothing
    const auto backAt = juce::String (GetParam().address);
    ASSERT_TRUE (powerOn (backAt));
    const auto since = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (waitFor ([&] { return addressOf (device) == backAt; }, 12000)) << "the unit was not found again";
    std::cout << "[ found again after " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - since) << " ms ]\n";
    EXPECT_TRUE (agreeOn (device, +expected));
    EXPECT_EQ (waiting (device), 0);
    EXPECT_EQ (device.getSettingsTree()[IDs::SERIAL].toString(), juce::String (serial));
    EXPECT_EQ (device.getSettingsTree()[IDs::LAST_DEVICE_IP].toString(), backAt);

    // And it stays there, hand overrides followed as before.
    ASSERT_TRUE (sim.control.setControl ("", 3, 222.0, true));
    EXPECT_TRUE (waitFor ([&] { return valueIn (device, 3) == 222.0f; }, 4000)) << "a hand override is no longer followed; unit has " << unitPosition (3) << " host " << valueIn (device, 3);
    pumpMessages (500);
    EXPECT_FLOAT_EQ (unitPosition (6), sessionPosition (6));
}

INSTANTIATE_TEST_SUITE_P (Addresses, PowerCycle,
                          ::testing::Values (Return { "SameAddress", "192.0.2.2" }, Return { "NewAddress", "192.0.2.3" }),
                          [] (const auto& r) { return std::string (r.param.name); });

//==============================================================================
// A project opened while its unit is off keeps its binding, waits for the
// unit, and recalls it when it appears; a save meanwhile keeps the binding.
TEST_F (UnitBindingTest, ARestoredProjectWaitsForItsUnitAndRecallsIt)
{
    juce::MemoryBlock chunk;
    {
        QEL::Vardo device;
        startSession (device);
        device.getStateInformation (chunk);
    }

    powerOff();
    QEL::Vardo reopened;
    reopened.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (waitFor ([&] { return waiting (reopened) == 1; }, 8000)) << "the absent unit is not waited for";
    EXPECT_TRUE (addressOf (reopened).isEmpty());

    juce::MemoryBlock savedMeanwhile;
    reopened.getStateInformation (savedMeanwhile);
    auto xml = QELDevice::decodeChunk (savedMeanwhile.getData(), (int) savedMeanwhile.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute (IDs::DEVICE_IP.toString()), firstAddress) << "a save while the unit is away lost its address";
    EXPECT_EQ (xml->getStringAttribute (IDs::SERIAL.toString()), juce::String (serial));

    pumpMessages (1200);
    ASSERT_TRUE (powerOn (secondAddress));
    EXPECT_TRUE (waitFor ([&] { return addressOf (reopened) == secondAddress; }, 12000)) << "the unit was not found";
    EXPECT_TRUE (agreeOn (reopened, sessionPosition)) << "the unit must take the session's positions, not the reverse";
}

// A unit that answers at the saved address with another serial is not the
// project's: it is sent nothing and what it streams is not taken.
TEST_F (UnitBindingTest, AnotherUnitAtTheSavedAddressIsLeftAlone)
{
    juce::MemoryBlock chunk;
    {
        QEL::Vardo device;
        startSession (device);
        device.getStateInformation (chunk);
    }

    // The DHCP server gave the address to another unit.
    powerOff();
    ASSERT_TRUE (sim.start ({ "--unit", "192.0.2.2,5555555555", "--rate", "50", "--stream-port", "9123", "--control", "192.0.2.2:7000" },
                            lab.enterUnitNamespace()));
    ASSERT_TRUE (sim.control.setControl ("", 4, 33.0, true));

    QEL::Vardo reopened;
    reopened.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (waitFor ([&] { return waiting (reopened) == 1; }, 8000));
    pumpMessages (2500);

    EXPECT_TRUE (sim.control.knobCommands ("").empty()) << "the other unit was sent knob commands";
    EXPECT_FLOAT_EQ (valueIn (reopened, 4), sessionPosition (4)) << "the other unit's override was taken";
    EXPECT_TRUE (addressOf (reopened).isEmpty());
}

//==============================================================================
// The units met are kept in a list that every host of the user writes. While
// another process holds the list's lock, the instance goes on (the write waits
// on the writer's thread, not on the host's), and once the lock is free the
// unit is written: a write that could not happen is tried again.
TEST_F (UnitBindingTest, AUnitMetWhileAnotherProcessWritesTheListIsRememberedOnceItIsFree)
{
    const auto scratch = juce::File::createTempFile ("seen-lock");
    ASSERT_TRUE (scratch.createDirectory().wasOk());
    const juce::ScopeGuard removeScratch { [&] { scratch.deleteRecursively(); } };
    const auto ready = scratch.getChildFile ("locked"), release = scratch.getChildFile ("release");

    // The list's folder, from an instance gone before it could meet the unit.
    const QEL::SeenUnits list (juce::File (QEL::Vardo().getSettingsTree()[IDs::APPDATA_PATH].toString()));
    const auto writer = QEL::SeenUnitsWriter::forThisProcess();
    const auto waitsBefore = writer->getNumLockWaits();

    // Another process holds the lock (the framework's lock file, locked the way it locks).
    const juce::File lockFolder (juce::File ("/var/tmp").isDirectory() ? "/var/tmp" : "/tmp");
    const auto lockFile = lockFolder.getChildFile (list.lockName());
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { "python3", "-c",
                                                   "import fcntl, os, sys, time\n"
                                                   "f = open(sys.argv[1], 'a+'); fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                                   "open(sys.argv[2], 'w').close()\n"
                                                   "while not os.path.exists(sys.argv[3]): time.sleep(0.02)\n",
                                                   lockFile.getFullPathName(), ready.getFullPathName(), release.getFullPathName() },
                               0));
    const juce::ScopeGuard freed { [&] { release.create(); holder.waitForProcessToFinish (5000); } };
    ASSERT_TRUE (waitFor ([&] { return ready.existsAsFile(); }, 10000)) << "the other process never took the lock";

    QEL::Vardo device;
    ASSERT_TRUE (waitFor ([&] { return addressOf (device) == unitAddress; }, 10000)) << "the unit was not taken";
    ASSERT_TRUE (waitFor ([&] { return writer->getNumLockWaits() > waitsBefore; }, 10000)) << "the unit met was never written";
    EXPECT_TRUE (list.load().empty()) << "written through another process's lock";

    // Meanwhile the instance goes on: a hand move on the unit still arrives.
    ASSERT_TRUE (sim.control.setControl ("", 3, 222.0, true));
    EXPECT_TRUE (waitFor ([&] { return valueIn (device, 3) == 222.0f; }, 4000));

    // The first write gave up; a later one tries again, and is let through.
    ASSERT_TRUE (waitFor ([&] { return writer->getNumLockWaits() > waitsBefore + 1; }, 15000)) << "a failed write was never tried again";
    EXPECT_TRUE (list.load().empty());
    release.create();
    ASSERT_TRUE (holder.waitForProcessToFinish (5000));
    std::vector<QEL::SeenUnits::Unit> seen;
    EXPECT_TRUE (waitFor ([&] { seen = list.load(); return ! seen.empty(); }, 15000)) << "the unit met was never written once the lock was free";
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].serial, juce::String (serial));
    EXPECT_EQ (seen[0].address, unitAddress);
}
