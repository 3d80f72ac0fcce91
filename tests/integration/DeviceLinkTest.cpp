#include "DeviceFixture.h"
#include "NetLab.h"

#include <future>
#include <thread>

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
/** How many discovery hellos the unit has seen so far (-1 if it could not say). */
int discoveriesSeen (SimUnits& sim)
{
    const auto stats = sim.control.query ("", "stats");
    if (! stats.has_value())
        return -1;
    const auto at = stats->find ("discovery=");
    return at == std::string::npos ? -1 : std::atoi (stats->c_str() + at + 10);
}

/** A host chunk of `device` with DEVICE_IP and one knob changed. */
juce::MemoryBlock chunkNaming (QEL::Vardo& device, const juce::String& address, const juce::String& knobId, float knobValue)
{
    juce::MemoryBlock block;
    device.getStateInformation (block);
    auto xml = QELDevice::decodeChunk (block.getData(), (int) block.getSize());
    xml->setAttribute (IDs::DEVICE_IP.toString(), address);
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == knobId)
            param->setAttribute ("value", knobValue);

    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

juce::String addressIn (const juce::MemoryBlock& chunk)
{
    auto xml = QELDevice::decodeChunk (chunk.getData(), (int) chunk.getSize());
    return xml != nullptr ? xml->getStringAttribute (IDs::DEVICE_IP.toString()) : juce::String ("<no chunk>");
}

float knobIn (const juce::MemoryBlock& chunk, const juce::String& knobId)
{
    if (auto xml = QELDevice::decodeChunk (chunk.getData(), (int) chunk.getSize()))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == knobId)
                return (float) param->getDoubleAttribute ("value");
    return -1.0f;
}

bool linkSettled (QEL::Vardo& device, int timeoutMs = 8000)
{
    return waitFor ([&] { return ! device.getDeviceLink()->isBusy(); }, timeoutMs);
}

/** A unit in the namespace lab, streaming, that the start-up search finds. */
class LabUnit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useFreshHome();
        ASSERT_TRUE (lab.create ({ "192.0.2.2" })) << lab.error();
        ASSERT_TRUE (sim.start ({ "--unit", "192.0.2.2,0123456789", "--rate", "50", "--control", "192.0.2.2:7000" },
                               lab.enterUnitNamespace()))
            << sim.error();
    }

    NetLab lab;
    SimUnits sim;
};
} // namespace

//==============================================================================
// What a job changes in its copy reaches the real tree on the message thread,
// in the order it was made, with the calls it queued in between.
TEST (DeviceLink, AJobsChangesReachTheTreeOnTheMessageThreadInOrder)
{
    juce::ValueTree tree ("VARDORC");
    std::vector<std::string> seen;
    bool allOnMessageThread = true;
    struct Watcher : juce::ValueTree::Listener
    {
        Watcher (std::vector<std::string>& s, bool& m) : seen (s), onMessageThread (m) {}
        void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& id) override
        {
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            seen.push_back (id.toString().toStdString() + "=" + node[id].toString().toStdString());
        }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree& child) override
        {
            seen.push_back ("+" + child.getType().toString().toStdString() + ":" + child["x"].toString().toStdString());
        }
        std::vector<std::string>& seen;
        bool& onMessageThread;
    } watcher (seen, allOnMessageThread);
    tree.addListener (&watcher);

    QEL::DeviceLink link (tree, "VARDORC");
    link.request ("job",
                  [&seen] (QEL::DeviceLink::Context& c)
                  {
                      c.tree.setProperty ("A", 1, nullptr);
                      c.tree.setProperty ("B", 2, nullptr);
                      c.onMessageThread ([&seen] { seen.push_back ("call"); });
                      juce::ValueTree child ("CHILD");
                      child.setProperty ("x", 7, nullptr);
                      c.tree.appendChild (child, nullptr);
                      c.tree.setProperty ("A", 3, nullptr);
                  });

    EXPECT_TRUE (seen.empty()) << "nothing lands before the message thread runs";
    ASSERT_TRUE (waitFor ([&] { return ! link.isBusy(); }));
    EXPECT_EQ (seen, (std::vector<std::string> { "A=1", "B=2", "call", "+CHILD:7", "A=3" }));
    EXPECT_TRUE (allOnMessageThread);
    EXPECT_EQ (tree.getChildWithName ("CHILD")["x"].toString(), "7");
    tree.removeListener (&watcher);
}

// A newer request supersedes a running one: the older job is told to stop and
// nothing it changed lands.
TEST (DeviceLink, ANewerRequestSupersedesAndTheOlderOnesChangesNeverLand)
{
    juce::ValueTree tree ("VARDORC");
    QEL::DeviceLink link (tree, "VARDORC");
    std::atomic<bool> firstRunning { false }, firstStopped { false };

    link.request ("first",
                  [&] (QEL::DeviceLink::Context& c)
                  {
                      c.tree.setProperty ("P", "old", nullptr);
                      firstRunning = true;
                      // A network wait as long as the search's: a stop ends it early.
                      firstStopped = ! QEL::NetworkStop::sleep (10000);
                      c.tree.setProperty ("Q", "late", nullptr);
                  });
    ASSERT_TRUE (waitFor ([&] { return firstRunning.load(); }));

    link.request ("second", [] (QEL::DeviceLink::Context& c) { c.tree.setProperty ("P", "new", nullptr); });
    ASSERT_TRUE (waitFor ([&] { return ! link.isBusy(); }));
    pumpMessages (50);

    EXPECT_TRUE (firstStopped.load());
    EXPECT_EQ (tree["P"].toString(), "new");
    EXPECT_FALSE (tree.hasProperty ("Q"));
    EXPECT_EQ (link.getLastApplied(), "second");
}

//==============================================================================
// A host that calls the state hooks from a background thread while its own UI
// (message) thread waits for that thread must not deadlock; and a get right
// after a set returns what was set.
TEST (StateHooks, ABackgroundThreadWithTheMessageThreadWaitingForItReturns)
{
    useFreshHome();
    QEL::Vardo device;
    const auto chunk = chunkNaming (device, "192.0.2.9", "3", 77.0f);

    std::promise<std::pair<juce::MemoryBlock, juce::MemoryBlock>> result;
    auto finished = result.get_future();
    std::thread host ([&]
                      {
                          juce::MemoryBlock before, after;
                          device.getStateInformation (before);
                          device.setStateInformation (chunk.getData(), (int) chunk.getSize());
                          device.getStateInformation (after);
                          result.set_value ({ before, after });
                      });

    // This thread is the message thread, and it does not pump while it waits.
    const auto status = finished.wait_for (std::chrono::seconds (20));
    if (status != std::future_status::ready)
    {
        host.detach(); // deadlocked: leave it, the test has failed
        FAIL() << "the state hooks waited for the message thread";
    }
    host.join();

    const auto [before, after] = finished.get();
    EXPECT_TRUE (before.getSize() > 8);
    EXPECT_EQ (addressIn (after), "192.0.2.9");
    EXPECT_FLOAT_EQ (knobIn (after, "3"), 77.0f);
    EXPECT_FLOAT_EQ (device.getParameterState().getRawParameterValue ("3")->load(), 77.0f)
        << "the parameters take a restored chunk's values at once";

    // The tree itself follows on the message thread, and the unit is checked.
    ASSERT_TRUE (linkSettled (device));
    EXPECT_EQ (device.getDeviceLink()->getLastApplied(), "restore check");
    EXPECT_EQ (device.getSettingsTree()[IDs::DEVICE_IP].toString(), " ") << "no unit at the restored address";
}

// A host scan creates, queries and destroys instances: nothing may go on the
// studio network for it.
TEST_F (LabUnit, AScanCreatingAndDestroyingInstancesSendsNothing)
{
    ASSERT_EQ (discoveriesSeen (sim), 0);
    for (int i = 0; i < 5; ++i)
    {
        QEL::Vardo device;
        juce::MemoryBlock block;
        device.getStateInformation (block);
        EXPECT_EQ (device.getParameters().size(), 13);
    }

    // A search would have been due 250 ms after each creation.
    pumpMessages (600);
    EXPECT_EQ (discoveriesSeen (sim), 0);
    EXPECT_TRUE (sim.control.requests ("").empty());

    // The same instance, left alive, does search.
    QEL::Vardo device;
    EXPECT_TRUE (waitFor ([&] { return discoveriesSeen (sim) > 0; }));
    ASSERT_TRUE (linkSettled (device));
    EXPECT_EQ (device.getSettingsTree()[IDs::DEVICE_IP].toString(), "192.0.2.2");
}

// A project restore while the start-up search runs wins: the search's
// findings never land.
TEST_F (LabUnit, ARestoreDuringTheSearchWins)
{
    ASSERT_TRUE (sim.control.setFault ("", "slow 1500")) << "the unit's pages keep the search busy";
    QEL::Vardo device;
    const auto chunk = chunkNaming (device, "192.0.2.9", "1", 12.0f);

    ASSERT_TRUE (waitFor ([&] { return discoveriesSeen (sim) > 0; })) << "the search never started";
    device.setStateInformation (chunk.getData(), (int) chunk.getSize());

    ASSERT_TRUE (linkSettled (device));
    pumpMessages (300);
    auto& tree = device.getSettingsTree();
    EXPECT_EQ (device.getDeviceLink()->getLastApplied(), "restore check");
    EXPECT_EQ (tree[IDs::DEVICE_IP].toString(), " ");
    EXPECT_EQ ((int) tree[IDs::DEVICE_PORT], 0);
    EXPECT_FALSE (tree.hasProperty (IDs::DEVICE_FINDER_RESULT)) << "a result of the superseded search landed";
    EXPECT_FLOAT_EQ (device.getParameterState().getRawParameterValue ("1")->load(), 12.0f);
}

// Destroying an instance while its search waits for the unit stops the search
// at once; nothing of it runs afterwards.
TEST_F (LabUnit, DestructionDuringTheSearchStopsIt)
{
    ASSERT_TRUE (sim.control.setFault ("", "slow 3000"));
    {
        QEL::Vardo device;
        ASSERT_TRUE (waitFor ([&] { return discoveriesSeen (sim) > 0; }));
        EXPECT_TRUE (device.getDeviceLink()->isBusy());
    }

    // Whatever the unit saw until now, it sees nothing more.
    const auto requestsAtDestruction = sim.control.requests ("").size();
    const auto discoveriesAtDestruction = discoveriesSeen (sim);
    pumpMessages (1500);
    EXPECT_EQ (sim.control.requests ("").size(), requestsAtDestruction);
    EXPECT_EQ (discoveriesSeen (sim), discoveriesAtDestruction);
}

// A preset loaded while the start-up search still runs is the session's: the
// unit the search finds takes the preset's positions, not the other way round.
TEST_F (LabUnit, APresetLoadedDuringTheStartUpSearchIsRecalledOntoTheUnitFound)
{
    const auto presetPosition = [] (int id) { return 20.0f + 9.0f * (float) id; };
    QEL::Vardo device;
    for (int id = 1; id <= 9; ++id)
    {
        auto* p = device.getParameterState().getParameter (juce::String (id));
        p->setValueNotifyingHost (p->convertTo0to1 (presetPosition (id)));
    }
    device.getPresetManager()->storePreset ("Session");

    ASSERT_TRUE (sim.control.setFault ("", "slow 400")) << "the unit's pages keep the search busy";
    ASSERT_TRUE (waitFor ([&] { return discoveriesSeen (sim) > 0; })) << "the search never started";
    device.getPresetManager()->loadPreset ("Session");
    ASSERT_TRUE (sim.control.clearFault ("", "slow"));

    const auto agree = [&]
    {
        for (int id = 1; id <= 9; ++id)
        {
            auto* p = device.getParameterState().getParameter (juce::String (id));
            const auto reading = sim.control.control ("", id);
            if (! reading || std::abs ((float) reading->first - presetPosition (id)) > 0.01f
                || std::abs (p->convertFrom0to1 (p->getValue()) - presetPosition (id)) > 0.01f)
                return false;
        }
        return true;
    };
    EXPECT_TRUE (waitFor (agree, 15000)) << "the preset was lost to the search's take-over";
    EXPECT_EQ (device.getSettingsTree()[IDs::DEVICE_IP].toString(), "192.0.2.2");
}
