/*
 * Integration tests for finding units by UDP broadcast, checking what a sweep writes to the shared
 * tree: the DEVICE_IP_LIST children, SERIAL, DEVICE_IP, DEVICE_COUNT and the log. BroadcastLab
 * builds a NetLab network from the given unit addresses and starts the simulator in the units'
 * namespace; startLab must run before any sweep. The loopback tests need no lab: they send made-up
 * answers from 127.x sockets or pass them straight to takeAnswer, to test the sweep deadline and
 * the list cap.
 */
#include "LinkFixture.h"
#include "NetLab.h"

#include <atomic>
#include <thread>

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
class BroadcastLab : public LinkFixture
{
protected:
    // One simulated unit; the default tag is the device name the tests expect to be taken, and
    // other tags stand for foreign devices.
    struct Unit
    {
        std::string address, serial, tag = "VARDORC";
    };

    // Simulator arguments: rate 0, the control endpoint on the first unit's address at port 7000,
    // one "--unit address,serial,tag" per unit, then any extra arguments; units must not be empty.
    // A failing ASSERT here returns only from this helper, not from the test.
    void startLab (const std::vector<Unit>& units, std::vector<std::string> extra = {})
    {
        std::vector<std::string> addresses;
        std::vector<std::string> args { "--rate", "0", "--control", units.front().address + ":7000" };
        for (const auto& unit : units)
        {
            addresses.push_back (unit.address);
            args.push_back ("--unit");
            args.push_back (unit.address + "," + unit.serial + "," + unit.tag);
        }
        args.insert (args.end(), extra.begin(), extra.end());

        ASSERT_TRUE (lab.create (addresses)) << lab.error();
        ASSERT_TRUE (sim.start (args, lab.enterUnitNamespace())) << sim.error();
    }

    // One "ip=serial" string per list child, in tree order; empty when the tree has no list.
    juce::StringArray listedAddresses() const
    {
        juce::StringArray result;
        for (const auto& entry : tree.getChildWithName (IDs::DEVICE_IP_LIST))
            result.add (entry[IDs::DEVICE_IP].toString() + "=" + entry[IDs::SERIAL].toString());
        return result;
    }

    NetLab lab;
};
} // namespace

// With only loopback there is nothing to sweep: no broadcast flag, no DEVICE_COUNT, and the finder
// reports -1.
TEST_F (LinkFixture, OnlyLoopbackMeansNoSweep)
{
    EXPECT_FALSE (broadcast->broadcastToAllInterfaces());
    EXPECT_FALSE ((bool) tree[IDs::BROADCAST]);
    EXPECT_FALSE (tree.hasProperty (IDs::DEVICE_COUNT));
    EXPECT_EQ (finder->doABroadcast(), -1);
}

// Answers made up on loopback, in the test's own namespace: every 127.x
// address is local, so one process plays any number of senders.
namespace
{
constexpr uint32_t loopback = 0x7f000001;

std::string answerNaming (const std::string& serial)
{
    return "Morvane VARDORC SNR: \"" + serial + "\" IP 127.0.0.2 TYPE Vardo";
}
} // namespace

TEST_F (LinkFixture, AFloodOfAnswersEndsTheSweepByItsDeadline)
{
    // Each answer costs the sweep a millisecond here (a slow listener on the
    // tree, as on a busy machine), so the flood always outpaces it.
    struct SlowListener : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            if (property == IDs::DEVICE_COUNT)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    } slow;
    tree.addListener (&slow);

    // Eight units answer, over and over, for far longer than a sweep may last.
    std::atomic<bool> sweepOver { false };
    // Floods the sweep's local port from up to eight 127.0.0.x senders, each with its own serial.
    std::thread flooder (
        [&sweepOver]
        {
            std::vector<std::pair<QEL::Socket, std::string>> senders;
            for (uint32_t i = 0; i < 8; ++i)
            {
                auto sender = QEL::Socket::openUdp();
                if (sender.bind (0x7f000002u + i, 0))
                    senders.emplace_back (std::move (sender), answerNaming (std::to_string (1000000000u + i)));
            }
            // The flood lasts up to four sweep lengths, so only the sweep's own deadline can end
            // the sweep in time.
            const auto until = QEL::Deadline::afterMs (4 * QEL::Broadcast::maxSweepMs);
            for (size_t n = 0; ! senders.empty() && ! sweepOver && ! until.hasPassed(); ++n)
            {
                auto& [sender, answer] = senders[n % senders.size()];
                sender.sendTo (answer.data(), answer.size(), loopback, QEL::Broadcast::localPort);
                // Yielding every 64 sends gives the sweeping thread CPU time.
                if (n % 64 == 0)
                    std::this_thread::yield();
            }
        });

    const auto started = juce::Time::getMillisecondCounter();
    const auto result = broadcast->doABroadcast (loopback);
    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    // Set before joining, or the join would wait out the whole flood deadline.
    sweepOver = true;
    flooder.join();
    tree.removeListener (&slow);

    EXPECT_EQ (result, 1);
    // Eight distinct serials, each listed once however often it was heard.
    EXPECT_EQ (tree.getChildWithName (IDs::DEVICE_IP_LIST).getNumChildren(), 8);
    // One second of slack over the sweep limit for scheduling and the slow listener.
    EXPECT_LT (elapsed, (juce::uint32) QEL::Broadcast::maxSweepMs + 1000) << "the flood kept the sweep running";
}

// Answers go straight to takeAnswer, without a socket, so every sender address can be made up.
TEST_F (LinkFixture, MadeUpSendersCannotGrowTheUnitListPastItsCap)
{
    constexpr int cap = QEL::Broadcast::maxListedUnits;
    for (uint32_t i = 0; i < 3 * cap; ++i)
    {
        const auto answer = answerNaming (std::to_string (1000000000u + i));
        broadcast->takeAnswer (answer.data(), (int) answer.size(), 0x0a000001u + i); // 10.0.0.1 on
    }

    const auto list = tree.getChildWithName (IDs::DEVICE_IP_LIST);
    ASSERT_EQ (list.getNumChildren(), cap);
    EXPECT_EQ (list.getChild (0)[IDs::DEVICE_IP].toString(), "10.0.0.1") << "the first senders are kept";
    // The last kept child is sender cap-1, i.e. 10.0.0.cap.
    EXPECT_EQ (list.getChild (cap - 1)[IDs::DEVICE_IP].toString(), "10.0.0." + juce::String (cap));
    EXPECT_TRUE (broadcast->getAnswerIp (cap).isEmpty()) << "the answer table grew past the cap";
    // 10.0.0.(cap+1) is the first refused sender.
    EXPECT_FALSE (broadcast->containsIP ("10.0.0." + juce::String (cap + 1)));

    // A new sender past the cap is not taken at all; a listed unit still is.
    tree.setProperty (IDs::SERIAL, "", nullptr);
    const auto unlisted = answerNaming ("2000000000");
    broadcast->takeAnswer (unlisted.data(), (int) unlisted.size(), 0x0a0000f0u);
    EXPECT_EQ (tree[IDs::SERIAL].toString(), "");
    const auto listed = answerNaming ("1000000004");
    broadcast->takeAnswer (listed.data(), (int) listed.size(), 0x0a000005u);
    EXPECT_EQ (tree[IDs::SERIAL].toString(), "1000000004");
    EXPECT_EQ (broadcast->getLastAnswerIp(), "10.0.0.5");
    EXPECT_EQ (list.getNumChildren(), cap);

    // The refusals are logged once.
    const auto log = logText();
    // The expected text assumes a cap of 32: the first refusal is 10.0.0.33.
    EXPECT_TRUE (log.contains ("36:::Unit list full (32), ignoring 10.0.0.33:::")) << log;
    // With contains true, equal first and last positions mean exactly one such line.
    EXPECT_EQ (log.indexOf ("Unit list full"), log.lastIndexOf ("Unit list full"));
}

TEST (BroadcastAnswers, WholeWordTagAndSerialPosition)
{
    // The tag must be a whole, case-sensitive word, and punctuation such as '-' or ',' ends it.
    // The expected serials fit reading up to ten characters from two past the first ':', or from
    // index 2 without one: "VARDORC" gives "RDORC", "VARDORC:" gives "".
    const std::tuple<const char*, bool, const char*> cases[] = {
        { "VARDORC SNR: \"0123456789\"", true, "0123456789" },
        { "Device: VARDORC, SNR: \"0123456789\"", true, "ARDORC, SN" }, // the first ":" counts
        { "VARDORC2 SNR: \"0123456789\"", false, "0123456789" },
        { "XVARDORC SNR: \"0123456789\"", false, "0123456789" },
        { "vardorc SNR: \"0123456789\"", false, "0123456789" },
        { "VARDORC-X:ab0123456789ZZ", true, "0123456789" },
        { "VARDORC", true, "RDORC" },
        { "VARDORC:", true, "" },
    };
    for (const auto& [answer, accepted, serial] : cases)
    {
        EXPECT_EQ (QEL::Broadcast::namesDevice (answer, "VARDORC"), accepted) << answer;
        EXPECT_EQ (QEL::Broadcast::serialFromAnswer (answer), juce::String (serial)) << answer;
    }
}

// The second sweep finds the same unit again; it must not add a second list entry.
TEST_F (BroadcastLab, OneUnitIsFoundRecordedOnceAndVerified)
{
    startLab ({ { "192.0.2.2", "0123456789" } });

    ASSERT_TRUE (broadcast->broadcastToAllInterfaces());
    EXPECT_EQ (listedAddresses(), juce::StringArray ("192.0.2.2=0123456789"));
    EXPECT_EQ (tree[IDs::SERIAL].toString(), "0123456789");
    EXPECT_EQ (tree[IDs::DEVICE_IP].toString(), "192.0.2.2");
    EXPECT_EQ ((int) tree[IDs::DEVICE_COUNT], 1);
    EXPECT_FALSE ((bool) tree[IDs::BROADCAST]);
    EXPECT_EQ (broadcast->getLastAnswerIp(), "192.0.2.2");

    ASSERT_TRUE (broadcast->broadcastToAllInterfaces());
    EXPECT_EQ (listedAddresses().size(), 1) << "the same unit is recorded once";

    // Both log files under the home folder are read; start and end lines can go to different
    // files.
    const auto log = home.getChildFile (".local/share/Morvanelle");
    EXPECT_TRUE (log.getChildFile ("VARDORC/Log.txt").loadFileAsString().contains ("1:::Start Broadcast To All Interfaces:::"));
    EXPECT_TRUE (log.getChildFile ("Quorvalmentaxitrone/Log.txt").loadFileAsString().contains ("1:::Ended Broadcast To All Interfaces:::"));
}

TEST_F (BroadcastLab, FindDeviceByBroadcastPublishesTheUnit)
{
    // The stream port the unit announces must end up as DEVICE_PORT.
    startLab ({ { "192.0.2.2", "0123456789" } }, { "--stream-port", "9123" });

    EXPECT_TRUE (finder->findDevice());
    EXPECT_EQ (tree[IDs::DEVICE_IP].toString(), "192.0.2.2");
    EXPECT_EQ (tree[IDs::SERIAL].toString(), "0123456789");
    EXPECT_EQ ((int) tree[IDs::DEVICE_PORT], 9123);
    EXPECT_EQ ((int) tree[IDs::DEVICE_FINDER_RESULT], 1);
    EXPECT_TRUE ((bool) tree[IDs::CONNECTION]);
    EXPECT_FALSE ((bool) tree[IDs::DEVICE_FINDER_SEARCHING]);
    EXPECT_TRUE (logText().contains ("35::: Mit Broadcast Device gefunden :::"));
}

// However many units answer on one interface: all are listed, and the first
// to answer is used.
namespace
{
// Runs the test once for each unit count given at instantiation.
class BroadcastLabUnits : public BroadcastLab, public ::testing::WithParamInterface<int>
{
};
} // namespace

TEST_P (BroadcastLabUnits, AllAreListedAndTheFirstToAnswerIsUsed)
{
    std::vector<Unit> units;
    juce::StringArray expected;
    for (int i = 1; i <= GetParam(); ++i)
    {
        units.push_back ({ "192.0.2." + std::to_string (1 + i), "000000000" + std::to_string (i) });
        expected.add (units.back().address + "=" + units.back().serial);
    }
    startLab (units);

    EXPECT_TRUE (finder->findDevice());

    auto listed = listedAddresses();
    // The sweep can list units in any order, so the list is sorted before comparing; expected was
    // built in ascending order.
    listed.sort (false);
    EXPECT_EQ (listed, expected);
    const auto chosen = tree[IDs::DEVICE_IP].toString();
    // The chosen unit is the last answer heard and the first entry of the answer table.
    EXPECT_EQ (chosen, broadcast->getLastAnswerIp()) << "the unit that answered first";
    EXPECT_EQ (broadcast->getAnswerIp (0), chosen);
    EXPECT_TRUE (listed.contains (chosen + "=" + tree[IDs::SERIAL].toString()));
    EXPECT_EQ ((int) tree[IDs::DEVICE_FINDER_RESULT], 1);
}

// Test names get suffixes such as "2Units".
INSTANTIATE_TEST_SUITE_P (UnitCounts, BroadcastLabUnits, ::testing::Values (2, 3),
                          [] (const auto& count) { return std::to_string (count.param) + "Units"; });

TEST_F (BroadcastLab, UnitsOfOtherDevicesAreNeverTaken)
{
    // "VARDORC2" fails the whole-word rule and "OTHERDEV" is another device, so no unit is taken.
    startLab ({ { "192.0.2.2", "0000000001", "VARDORC2" }, { "192.0.2.3", "0000000002", "OTHERDEV" } });

    EXPECT_FALSE (finder->findDevice());
    EXPECT_EQ (listedAddresses().size(), 0);
    EXPECT_EQ (tree[IDs::SERIAL].toString(), "");
    EXPECT_NE (tree[IDs::DEVICE_IP].toString(), "192.0.2.2");
    EXPECT_NE (tree[IDs::DEVICE_IP].toString(), "192.0.2.3");
    EXPECT_FALSE ((bool) tree[IDs::DEVICE_FINDER_SEARCHING]);
}

TEST_F (BroadcastLab, AmongForeignDevicesTheRightUnitIsFound)
{
    // The foreign unit comes first, so the match must not simply be the first unit that answers.
    startLab ({ { "192.0.2.2", "0000000001", "OTHERDEV" }, { "192.0.2.3", "0000000002" } });

    EXPECT_TRUE (finder->findDevice());
    EXPECT_EQ (listedAddresses(), juce::StringArray ("192.0.2.3=0000000002"));
    EXPECT_EQ (tree[IDs::DEVICE_IP].toString(), "192.0.2.3");
    EXPECT_EQ (tree[IDs::SERIAL].toString(), "0000000002");
}

TEST_F (BroadcastLab, ASilentNetworkEndsTheSearchWithoutAUnit)
{
    // The fault makes the simulator stay silent; the search must give up within 5 s and report -1.
    startLab ({ { "192.0.2.2", "0123456789" } }, { "--fault", "nodiscovery" });

    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (finder->findDevice());
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);

    EXPECT_EQ ((int) tree[IDs::DEVICE_FINDER_RESULT], -1);
    EXPECT_FALSE ((bool) tree[IDs::DEVICE_FINDER_SEARCHING]);
    EXPECT_EQ (listedAddresses().size(), 0);
}

TEST_F (BroadcastLab, UnitsFoundAfterARestoreReachTheRestoredList)
{
    startLab ({ { "192.0.2.2", "0123456789" } });

    // A host restore swaps the whole tree, as the parameter state does.
    juce::ValueTree restored ("VARDORC");
    restored.setProperty (IDs::DEVICE_NAME, "VARDORC", nullptr);
    juce::ValueTree list (IDs::DEVICE_IP_LIST);
    juce::ValueTree known (IDs::DEVICE_IP);
    known.setProperty (IDs::DEVICE_IP, "192.0.2.77", nullptr);
    known.setProperty (IDs::SERIAL, "7777777777", nullptr);
    list.appendChild (known, nullptr);
    restored.appendChild (list, nullptr);
    // From here on, tree refers to the restored tree; the sweep must append to this list, after
    // its known entry, and not to the old one.
    tree = restored;

    ASSERT_TRUE (broadcast->broadcastToAllInterfaces());
    EXPECT_EQ (listedAddresses(), juce::StringArray ({ "192.0.2.77=7777777777", "192.0.2.2=0123456789" }));
}
