#include "DeviceFixture.h"
#include "NetLab.h"

#include <csignal>
#include <sys/wait.h>

// Two computers, one unit. The unit streams to the last computer that asked
// it over HTTP, so a computer that pulled it back whenever its stream stopped
// would fight the other one for ever. The last computer to act keeps the
// unit; the other stands down, keeps its session and offers to take it back.
// Computer A is this process; computer B is this program again, in a
// namespace of its own on the same network, with a home of its own.
using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
const juce::String unitAddress ("192.0.2.2");
const std::string computerB ("192.0.2.5");
const std::string serial ("0123456789");

bool connected (QEL::Vardo& d)
{
    return d.getSettingsTree()[IDs::DEVICE_IP].toString().trim().isNotEmpty() && ! (bool) d.getSettingsTree()[IDs::PLUGIN_INIT];
}

float lowBoostOf (QEL::Vardo& d)
{
    auto* p = d.getParameterState().getParameter ("1");
    return p->convertFrom0to1 (p->getValue());
}

void setLowBoost (QEL::Vardo& d, float value)
{
    auto* p = d.getParameterState().getParameter ("1");
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (value));
    p->endChangeGesture();
}

int waitingOf (QEL::Vardo& d) { return (int) d.getSettingsTree()[IDs::WAITING_FOR_UNIT]; }

//==============================================================================
// Computer B: a fresh instance takes the unit over and moves Low Boost to
// 204, then reports its state until told to stop.
int runComputerB()
{
    const auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("VARDO_COMPUTER_B", {}));
    const auto status = folder.getChildFile ("status"), stop = folder.getChildFile ("stop");
    useFreshHome();

    QEL::Vardo device;
    if (! waitFor ([&] { return connected (device); }, 10000))
        return 2;
    setLowBoost (device, 204.0f);

    const auto end = juce::Time::getMillisecondCounter() + 180000;
    while (! stop.exists() && juce::Time::getMillisecondCounter() < end)
    {
        status.replaceWithText ("waiting " + juce::String (waitingOf (device)) + " lowboost " + juce::String (lowBoostOf (device))
                                + " address " + device.getSettingsTree()[IDs::DEVICE_IP].toString().trim() + "\n");
        pumpMessages (100);
    }
    return 0;
}

class TwoComputersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useFreshHome();
        ASSERT_TRUE (lab.create ({ unitAddress.toStdString() })) << lab.error();
        computer = lab.addComputer (computerB);
        ASSERT_GE (computer, 0) << lab.error();
        ASSERT_TRUE (sim.start ({ "--unit", unitAddress.toStdString() + "," + serial, "--rate", "50", "--stream-port", "9123", "--control",
                                  unitAddress.toStdString() + ":7000" },
                                lab.enterUnitNamespace()))
            << sim.error();
        folderB = juce::File::createTempFile ("computer-b");
        ASSERT_TRUE (folderB.createDirectory().wasOk());
    }

    void TearDown() override
    {
        stopComputerB();
        folderB.deleteRecursively();
    }

    void startComputerB()
    {
        childB = spawnThisProgram ("TwoComputersChild.ComputerB", { "VARDO_COMPUTER_B=" + folderB.getFullPathName().toStdString() },
                                   lab.enterComputerNamespace (computer));
        ASSERT_GT (childB, 0);
    }

    void stopComputerB()
    {
        if (childB <= 0)
            return;
        folderB.getChildFile ("stop").create();
        for (int i = 0; i < 100 && ::waitpid (childB, nullptr, WNOHANG) == 0; ++i)
            juce::Thread::sleep (50);
        ::kill (childB, SIGKILL);
        ::waitpid (childB, nullptr, 0);
        childB = -1;
    }

    /** What B last said: WAITING_FOR_UNIT, Low Boost, its unit's address. */
    struct StatusB
    {
        int waiting = -1;
        float lowBoost = -1.0f;
        juce::String address;
    };

    StatusB statusOfB()
    {
        const auto words = juce::StringArray::fromTokens (folderB.getChildFile ("status").loadFileAsString().trim(), " ", {});
        StatusB s;
        if (words.size() >= 4)
        {
            s.waiting = words[1].getIntValue();
            s.lowBoost = words[3].getFloatValue();
            s.address = words.size() >= 6 ? words[5] : juce::String();
        }
        return s;
    }

    float unitLowBoost()
    {
        const auto reading = sim.control.control ("", 1);
        return reading ? (float) reading->first : -1.0f;
    }

    /** Samples the unit's Low Boost at most every 250 ms, counting the changes. */
    void sample()
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now - lastSampleMs < 250)
            return;
        lastSampleMs = now;
        const auto value = unitLowBoost();
        if (value != lastValue)
            ++changes;
        lastValue = value;
    }

    NetLab lab;
    SimUnits sim;
    int computer = -1;
    pid_t childB = -1;
    juce::File folderB;
    juce::uint32 lastSampleMs = 0;
    float lastValue = -1.0f;
    int changes = 0;
};
} // namespace

TEST (TwoComputersChild, ComputerB)
{
    if (juce::SystemStats::getEnvironmentVariable ("VARDO_COMPUTER_B", {}).isEmpty())
        GTEST_SKIP() << "runs as computer B of TwoComputersTest only";
    EXPECT_EQ (runComputerB(), 0);
}

//==============================================================================
TEST_F (TwoComputersTest, TheLastComputerToActKeepsTheUnitAndTakeBackTurnsTheTables)
{
    QEL::Vardo a;
    ASSERT_TRUE (waitFor ([&] { return connected (a); }, 10000)) << "A never took the unit over";
    setLowBoost (a, 51.0f);
    ASSERT_TRUE (waitFor ([&] { return unitLowBoost() == 51.0f; }, 4000));

    // B opens a fresh instance, takes the unit over and moves Low Boost.
    startComputerB();
    ASSERT_TRUE (waitFor ([&] { return statusOfB().lowBoost == 204.0f && unitLowBoost() == 204.0f; }, 15000))
        << "B never acted: " << folderB.getChildFile ("status").loadFileAsString();
    const auto acted = juce::Time::getMillisecondCounterHiRes();
    lastValue = 204.0f;

    // At most one round: A recalls once, B once, then A stands down.
    ASSERT_TRUE (waitFor ([&] { sample(); return waitingOf (a) == QEL::UnitWatch::displaced; }, 30000))
        << "A never stood down; the unit changed " << changes << " times";
    std::cout << "[ A shows it is displaced " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - acted)
              << " ms after B acted; the unit changed " << changes << " times meanwhile ]\n";

    // For 30 s the unit keeps B's positions; A keeps its session and sends nothing.
    bool kept = true;
    waitFor ([&] { sample(); kept = kept && unitLowBoost() == 204.0f; return false; }, 30000);
    EXPECT_TRUE (kept) << "the unit left B's positions";
    EXPECT_LE (changes, 2) << "the tug of war went on";
    EXPECT_EQ (waitingOf (a), QEL::UnitWatch::displaced);
    EXPECT_FLOAT_EQ (lowBoostOf (a), 51.0f) << "A lost its session";
    EXPECT_TRUE (a.getSettingsTree()[IDs::DEVICE_IP].toString().trim().isEmpty());
    EXPECT_EQ (statusOfB().waiting, 0);

    // A change made in A's host meanwhile is part of the session taken back.
    auto* threshold = a.getParameterState().getParameter ("2");
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (33.0f));

    a.takeBackUnit();
    EXPECT_TRUE (waitFor ([&] { return unitLowBoost() == 51.0f; }, 10000)) << "Take back did not recall A's session";
    const auto reading = sim.control.control ("", 2);
    EXPECT_TRUE (reading && reading->first == 33.0) << "the change made while displaced was lost";
    EXPECT_TRUE (waitFor ([&] { return statusOfB().waiting == QEL::UnitWatch::displaced; }, 15000))
        << "B did not stand down: " << folderB.getChildFile ("status").loadFileAsString();
    kept = true;
    waitFor ([&] { kept = kept && unitLowBoost() == 51.0f; return false; }, 5000);
    EXPECT_TRUE (kept) << "B pulled the unit back";
    EXPECT_FLOAT_EQ (statusOfB().lowBoost, 204.0f) << "B lost its session";
}

// A power cycle so short that the unit is back before its silence is noticed
// is not another computer: the session is recalled, as after any power cycle.
TEST_F (TwoComputersTest, AShortPowerCycleIsRecalled)
{
    QEL::Vardo a;
    ASSERT_TRUE (waitFor ([&] { return connected (a); }, 10000));
    setLowBoost (a, 51.0f);
    ASSERT_TRUE (waitFor ([&] { return unitLowBoost() == 51.0f; }, 4000));

    sim.stop();
    ASSERT_TRUE (sim.start ({ "--unit", unitAddress.toStdString() + "," + serial, "--rate", "50", "--stream-port", "9123", "--control",
                              unitAddress.toStdString() + ":7000" },
                            lab.enterUnitNamespace()));
    ASSERT_TRUE (sim.control.setControl ("", 1, 10.0));

    EXPECT_TRUE (waitFor ([&] { return unitLowBoost() == 51.0f; }, 12000)) << "the unit was not recalled; waiting " << waitingOf (a);
    EXPECT_EQ (waitingOf (a), 0);
}

// A flaky network pauses the stream and it comes back by itself, without
// this computer asking the unit: twice within ten minutes is still not
// another computer, and the instance never stands down.
TEST_F (TwoComputersTest, AFlakyNetworkTwiceIsNotAnotherComputer)
{
    QEL::Vardo a;
    ASSERT_TRUE (waitFor ([&] { return connected (a); }, 10000));
    setLowBoost (a, 51.0f);
    ASSERT_TRUE (waitFor ([&] { return unitLowBoost() == 51.0f; }, 4000));

    bool stoodDown = false;
    for (int loss = 1; loss <= 2; ++loss)
    {
        ASSERT_TRUE (sim.control.pause (""));
        ASSERT_TRUE (waitFor ([&] { return waitingOf (a) != 0; }, 5000)) << "the silence of loss " << loss << " went unnoticed";
        ASSERT_TRUE (sim.control.resume (""));
        ASSERT_TRUE (waitFor ([&] { stoodDown = stoodDown || waitingOf (a) == QEL::UnitWatch::displaced; return connected (a); }, 10000))
            << "A did not come back after loss " << loss << "; waiting " << waitingOf (a);
        EXPECT_FALSE (stoodDown) << "A stood down for another computer at loss " << loss;
    }
    EXPECT_FLOAT_EQ (unitLowBoost(), 51.0f);
}
