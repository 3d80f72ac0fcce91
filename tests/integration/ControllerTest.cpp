#include "DeviceFixture.h"

using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
const juce::String unitAddress ("127.0.0.2");
const char* const allIds[] = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" };

class ControllerTest : public DeviceFixture
{
protected:
    void startUnit (std::vector<std::string> extra = {})
    {
        std::vector<std::string> args { "--unit", "127.0.0.2,0123456789", "--stream-port", "9123" };
        args.insert (args.end(), extra.begin(), extra.end());
        ASSERT_TRUE (sim.start (args)) << sim.error();
    }

    void connectToUnit()
    {
        tree().setProperty (IDs::DEVICE_IP, unitAddress, nullptr);
        ASSERT_TRUE (settle());
        ASSERT_EQ ((int) tree()[IDs::DEVICE_PORT], 9123);
        ASSERT_TRUE (waitFor ([this] { return device->getUdpReceiver()->isListening(); }));
    }

    std::vector<std::pair<std::string, std::string>> receivedPairs()
    {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& command : sim.control.knobCommands (""))
            pairs.insert (pairs.end(), command.pairs.begin(), command.pairs.end());
        return pairs;
    }

    /** The position the unit last streamed for this control, as the plug-in published it; -1 if none. */
    int streamedPosition (int control)
    {
        const auto knobs = juce::JSON::parse (tree()[IDs::UDP_JSON_DATA_KNOBS].toString());
        if (const auto* entries = knobs["knobs"].getArray(); entries != nullptr && control < entries->size())
            return (int) (*entries)[control][0];
        return -1;
    }

    SimUnits sim;
};
} // namespace

TEST_F (ControllerTest, HostAutomationReachesTheUnitOnlyAfterTheInitialSync)
{
    startUnit ({ "--rate", "0" });
    connectToUnit();
    ASSERT_TRUE ((bool) tree()[IDs::PLUGIN_INIT]) << "a new unit starts the initial sync";

    parameter ("1")->setValueNotifyingHost (0.5f);
    tree().setProperty (IDs::PLUGIN_INIT, false, nullptr);

    // Requests reach the unit in order: a change kept while the unit's
    // positions were pending would arrive no later than this one.
    parameter ("2")->setValueNotifyingHost (0.5f);
    ASSERT_TRUE (waitFor ([this] { return ! receivedPairs().empty(); }));
    for (const auto& [id, value] : receivedPairs())
        EXPECT_EQ (id, "2") << "sent while the unit's positions were pending: " << id << " = " << value;
    ASSERT_TRUE (sim.control.clearKnobCommands (""));

    // Automation from another thread, as a host's audio thread does it.
    std::thread automation (
        [this]
        {
            for (const auto* id : allIds)
            {
                auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter (id));
                const bool isSwitch = dynamic_cast<juce::AudioParameterBool*> (p) != nullptr;
                p->setValueNotifyingHost (isSwitch ? 1.0f : p->convertTo0to1 (100.25f));
            }
        });
    automation.join();

    ASSERT_TRUE (waitFor ([this] { return receivedPairs().size() >= 13; }));
    std::map<std::string, std::string> last;
    for (const auto& [id, value] : receivedPairs())
        last[id] = value;

    for (const auto* id : allIds)
    {
        const auto expected = juce::String (valueOf (id)).toStdString();
        EXPECT_EQ (last[id], expected) << "control " << id;
    }
    EXPECT_EQ (last["3"], "100.25");
    EXPECT_EQ (last["0"], "1");
}

TEST_F (ControllerTest, TheUnitsPositionsAreTakenOverAndOverridesFollowed)
{
    startUnit ({ "--rate", "50", "--meter", "77" });
    for (int id = 1; id <= 9; ++id)
        ASSERT_TRUE (sim.control.setControl ("", id, 10.0 * id + 0.5));
    for (int id : { 0, 10, 12 })
        ASSERT_TRUE (sim.control.setControl ("", id, 1.0));

    connectToUnit();
    ASSERT_TRUE (waitFor ([this] { return ! (bool) tree()[IDs::PLUGIN_INIT]; })) << "no feedback arrived";

    for (int id = 1; id <= 9; ++id)
        EXPECT_FLOAT_EQ (valueOf (juce::String (id)), 10.0f * (float) id + 0.5f) << "knob " << id;
    EXPECT_FLOAT_EQ (valueOf ("0"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf ("10"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf ("11"), 0.0f);
    EXPECT_FLOAT_EQ (valueOf ("12"), 1.0f);
    EXPECT_TRUE (waitFor ([this] { return (int) tree()[IDs::COMP] == 77; }));

    // Turned by hand without the override flag: once the stream has shown
    // the new position, the plug-in still keeps its value.
    ASSERT_TRUE (sim.control.setControl ("", 5, 200.0, false));
    ASSERT_TRUE (waitFor ([this] { return streamedPosition (5) == 200; }))
        << tree()[IDs::UDP_JSON_DATA_KNOBS].toString();
    EXPECT_FLOAT_EQ (valueOf ("5"), 50.5f);

    // With the flag: the host parameter follows, the LED flag is set, and the value is queued back.
    ASSERT_TRUE (sim.control.setControl ("", 3, 128.0, true));
    ASSERT_TRUE (waitFor ([this] { return valueOf ("3") == 128.0f; }));
    EXPECT_TRUE (waitFor ([this] {
        const auto flag = tree().getChildWithProperty ("id", "3").getChildWithName (IDs::MANUAL_OVERRIDE);
        return flag.isValid() && (bool) flag[IDs::MANUAL_OVERRIDE];
    }));
    EXPECT_TRUE (waitFor ([this] {
        for (const auto& [id, value] : receivedPairs())
            if (id == "3" && value == juce::String (128.0f).toStdString())
                return true;
        return false;
    }));
    // Requests reach the unit in order: had the unit's own positions been
    // sent back to it, they would have come no later than this one.
    for (const auto& [id, value] : receivedPairs())
        EXPECT_EQ (id + " = " + value, "3 = " + juce::String (128.0f).toStdString())
            << "the unit's own positions were sent back to it";

    const auto flag5 = tree().getChildWithProperty ("id", "5").getChildWithName (IDs::MANUAL_OVERRIDE);
    EXPECT_TRUE (flag5.isValid());
    EXPECT_FALSE ((bool) flag5[IDs::MANUAL_OVERRIDE]);

    ASSERT_TRUE (sim.control.setMeter ("", 12));
    EXPECT_TRUE (waitFor ([this] { return (int) tree()[IDs::COMP] == 12; }));
}

TEST_F (ControllerTest, ANewAddressRestartsTheSyncAndABadOneIsHandled)
{
    startUnit ({ "--rate", "0" });
    connectToUnit();
    tree().setProperty (IDs::PLUGIN_INIT, false, nullptr);

    // A refused address stays as it is; as for any new address, its
    // positions are awaited from its own datagrams and nothing is sent there.
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
    ASSERT_TRUE (settle());
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "127.0.0.9");
    EXPECT_TRUE ((bool) tree()[IDs::PLUGIN_INIT]);
    tree().setProperty (IDs::PLUGIN_INIT, false, nullptr);

    // White space only: no network at all.
    tree().setProperty (IDs::DEVICE_IP, "  ", nullptr);
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "  ");

    // The unit again: checked, port taken, sync restarted.
    ASSERT_TRUE (sim.control.clearRequests (""));
    tree().setProperty (IDs::DEVICE_IP, unitAddress, nullptr);
    ASSERT_TRUE (settle());
    EXPECT_TRUE ((bool) tree()[IDs::PLUGIN_INIT]);
    EXPECT_EQ ((int) tree()[IDs::DEVICE_PORT], 9123);
    std::set<std::string> paths;
    for (const auto& request : sim.control.requests (""))
        paths.insert (request.path);
    EXPECT_TRUE (paths.count ("/dinfo") && paths.count ("/info"));

    // A unit that announces no port is dropped.
    tree().setProperty (IDs::DEVICE_IP, " ", nullptr);
    ASSERT_TRUE (sim.control.setFault ("", "noport"));
    tree().setProperty (IDs::DEVICE_IP, unitAddress, nullptr);
    ASSERT_TRUE (settle());
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "");
}

TEST_F (ControllerTest, FeedbackFromAnotherAddressOrMalformedChangesNothing)
{
    startUnit ({ "--rate", "0" });
    connectToUnit();

    const auto knobs = [] (const juce::String& entries) { return "{\"knobs\":[" + entries + "]}"; };
    const juce::String zeros ("[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,0],[0,0,0,0,0]");

    device->updateAPVTSFromJSON (knobs ("[1,0,0,0,0],[77,0,0,0,0]"), "127.0.0.3");
    EXPECT_FLOAT_EQ (valueOf ("1"), 0.0f) << "another address was heard";
    EXPECT_TRUE ((bool) tree()[IDs::PLUGIN_INIT]);

    const char* const broken[] = { "", "   ", "not json", "[1,2,3]", "{\"knobs\":[[1,0,0,0,0],[77,0,0,0,0]" };
    for (const auto* text : broken)
        device->updateAPVTSFromJSON (text, unitAddress);

    // The largest datagram, nested all the way down: refused, not a stack overflow.
    const auto depth = 65507 / 2 - 8;
    device->updateAPVTSFromJSON ("{\"knobs\":" + juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth) + "}",
                                 unitAddress);
    EXPECT_FLOAT_EQ (valueOf ("1"), 0.0f);
    EXPECT_TRUE ((bool) tree()[IDs::PLUGIN_INIT]);

    // Entries before a malformed one apply; the text stops there and the sync stays pending.
    device->updateAPVTSFromJSON (knobs ("[1,0,0,0,0],[77,0,0,0,0],[5,0,0,0],[99,0,0,0,0]"), unitAddress);
    EXPECT_FLOAT_EQ (valueOf ("0"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf ("1"), 77.0f);
    EXPECT_FLOAT_EQ (valueOf ("2"), 0.0f) << "a short entry was read past its end";
    EXPECT_FLOAT_EQ (valueOf ("3"), 0.0f);
    EXPECT_TRUE ((bool) tree()[IDs::PLUGIN_INIT]);

    device->updateAPVTSFromJSON (knobs ("[0,0,0,0,0],7,[99,0,0,0,0]"), unitAddress);
    EXPECT_FLOAT_EQ (valueOf ("2"), 0.0f);
    EXPECT_TRUE ((bool) tree()[IDs::PLUGIN_INIT]);

    device->updateAPVTSFromJSON ("{\"knobs\":[]}", unitAddress);
    EXPECT_TRUE ((bool) tree()[IDs::PLUGIN_INIT]) << "an empty array completes nothing";

    device->updateAPVTSFromJSON ("{\"comp\":12.5}", unitAddress);
    EXPECT_FALSE (tree().hasProperty (IDs::COMP));
    device->updateAPVTSFromJSON ("{\"comp\":12}", unitAddress);
    EXPECT_EQ ((int) tree()[IDs::COMP], 12);

    device->updateAPVTSFromJSON (knobs ("[3,0,0,0,0],[300,0,0,0,0],[12.345,0,0,0,0]," + zeros), unitAddress);
    EXPECT_FALSE ((bool) tree()[IDs::PLUGIN_INIT]);
    EXPECT_FLOAT_EQ (valueOf ("1"), 255.0f) << "limited to the range";
    EXPECT_NEAR (valueOf ("2"), 12.35f, 1.0e-4f) << "snapped to the 0.01 step";
}

TEST_F (ControllerTest, SettingTheSyncFlagReappliesTheLastKnobData)
{
    startUnit ({ "--rate", "0" });
    connectToUnit();
    tree().setProperty (IDs::UDP_JSON_DATA_KNOBS, "{\"knobs\":[[0,0,0,0,0],[42,0,0,0,0]]}\"", nullptr);
    EXPECT_FLOAT_EQ (valueOf ("1"), 42.0f);
    EXPECT_FALSE ((bool) tree()[IDs::PLUGIN_INIT]);

    parameter ("1")->setValueNotifyingHost (0.0f);
    ASSERT_TRUE (waitFor ([this] { return ! receivedPairs().empty(); }));
    ASSERT_TRUE (sim.control.clearKnobCommands (""));

    tree().setProperty (IDs::PLUGIN_INIT, true, nullptr);
    EXPECT_FLOAT_EQ (valueOf ("1"), 42.0f) << "re-applied at once";
    EXPECT_FALSE ((bool) tree()[IDs::PLUGIN_INIT]);

    // The unit's own positions never go back to it: requests arrive in
    // order, so the next change is the first the unit sees.
    parameter ("2")->setValueNotifyingHost (0.5f);
    ASSERT_TRUE (waitFor ([this] { return ! receivedPairs().empty(); }));
    for (const auto& [id, value] : receivedPairs())
        EXPECT_EQ (id, "2") << "sent back to the unit during the re-sync: " << id << " = " << value;
}

// A switch is on or off: whatever number the unit streams, the host sees 0 or 1.
TEST_F (ControllerTest, SwitchValuesFromTheUnitAreOnOrOff)
{
    tree().setProperty (IDs::DEVICE_IP, unitAddress, nullptr);
    tree().setProperty (IDs::PLUGIN_INIT, true, nullptr);

    juce::String entries;
    for (int id = 0; id < 13; ++id)
    {
        const auto value = id == 10 ? juce::String ("2") : id == 11 ? juce::String ("-1") : id == 12 ? juce::String ("0.7") : juce::String ("0");
        entries << (id > 0 ? "," : "") << "[" << value << ",0,255,0,0]";
    }
    device->updateAPVTSFromJSON ("{\"knobs\": [" + entries + "]}", unitAddress);

    EXPECT_EQ (parameter ("10")->getValue(), 1.0f);
    EXPECT_EQ (parameter ("11")->getValue(), 0.0f);
    EXPECT_EQ (parameter ("12")->getValue(), 1.0f);
}

namespace
{
// What a host hears of the gestures: "begin N", "end N" by host index.
struct GestureLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        heard.push_back ("begin " + std::to_string (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        heard.push_back ("end " + std::to_string (index));
        endedAtMs = juce::Time::getMillisecondCounterHiRes();
    }
    std::vector<std::string> heard;
    double endedAtMs = 0.0;
};

// The unit's state with `control` at `value` and its override flag; the others at 0, not overridden.
juce::String unitState (int control = -1, int value = 0, bool overridden = false)
{
    juce::StringArray entries;
    for (int i = 0; i < 14; ++i)
        entries.add (i == control ? "[" + juce::String (value) + ",0,255,0," + (overridden ? "1" : "0") + "]" : "[0,0,255,0,0]");
    return "{\"knobs\":[" + entries.joinIntoString (",") + "]}";
}

constexpr int lowFreq = 3, lowFreqHostIndex = 1, bypassHostIndex = 9;
} // namespace

// A knob turned by hand on the unit reaches the host as one touch, however
// many datagrams carry it, so a DAW in Touch mode records the whole move.
TEST_F (ControllerTest, AHandTurnIsOneGestureThatEndsWhenTheKnobRestsOrIsLetGo)
{
    startUnit ({ "--rate", "0" });
    connectToUnit();
    device->updateAPVTSFromJSON (unitState(), unitAddress);
    ASSERT_FALSE ((bool) tree()[IDs::PLUGIN_INIT]) << "the unit was not taken over";

    GestureLog host;
    device->addListener (&host);
    const juce::ScopeGuard removed { [&] { device->removeListener (&host); } };

    // 40 steps of a turn, as 40 datagrams: one touch carrying each value.
    double lastChangeMs = 0.0;
    for (int step = 1; step <= 40; ++step)
    {
        device->updateAPVTSFromJSON (unitState (lowFreq, step * 5, true), unitAddress);
        lastChangeMs = juce::Time::getMillisecondCounterHiRes();
        ASSERT_FLOAT_EQ (valueOf ("3"), (float) step * 5.0f) << "the value follows the unit at every step";
    }
    EXPECT_EQ (host.heard, std::vector<std::string> { "begin 1" });
    // The same position again is a rest, not a change.
    device->updateAPVTSFromJSON (unitState (lowFreq, 200, true), unitAddress);
    ASSERT_TRUE (waitFor ([&] { return host.heard.size() == 2; }, 3000)) << "the touch never ended";
    EXPECT_EQ (host.heard.back(), "end " + std::to_string (lowFreqHostIndex));
    EXPECT_GE (host.endedAtMs - lastChangeMs, (double) QEL::HandTurnGestures::holdMs - 1.0) << "ended before the knob rested";
    std::cout << "[ figures  ] touch ended " << juce::roundToInt (host.endedAtMs - lastChangeMs)
              << " ms after the unit's last change (hold " << QEL::HandTurnGestures::holdMs << " ms)\n";

    // A switch flipped by hand: one short gesture; held there, nothing more.
    host.heard.clear();
    device->updateAPVTSFromJSON (unitState (0, 1, true), unitAddress);
    device->updateAPVTSFromJSON (unitState (0, 1, true), unitAddress);
    EXPECT_EQ (host.heard, (std::vector<std::string> { "begin " + std::to_string (bypassHostIndex), "end " + std::to_string (bypassHostIndex) }));
    EXPECT_FLOAT_EQ (valueOf ("0"), 1.0f);

    // Each way a move ends at once: a step of a turn opens it, the event ends
    // it. After the unit was lost, what it streams counts again once it is
    // met again: the turn is fed until it is under way.
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        { "the override flag drops", [&] { device->updateAPVTSFromJSON (unitState (lowFreq, 10, false), unitAddress); } },
        { "the editor takes the control", [&] { device->editorTakesControl ("3"); } },
        { "the unit is lost", [&] { tree().setProperty (IDs::DEVICE_IP, juce::String(), nullptr); } },
        { "the session is restored",
          [&]
          {
              juce::MemoryBlock chunk;
              device->getStateInformation (chunk);
              device->setStateInformation (chunk.getData(), (int) chunk.getSize());
          } },
    };
    int position = 20;
    for (const auto& [what, end] : endings)
    {
        SCOPED_TRACE (what);
        if (tree()[IDs::DEVICE_IP].toString() != unitAddress)
            connectToUnit();
        // A unit set by address is taken over first (a sync, no touch); the
        // turn then goes on from there.
        position += 10;
        ASSERT_TRUE (waitFor ([&] {
            if (std::abs (valueOf ("3") - (float) position) < 0.5f)
                position += 10;
            host.heard.clear();
            device->updateAPVTSFromJSON (unitState (lowFreq, position, true), unitAddress);
            return device->getHandTurns().isMoving (lowFreq);
        }, 5000));
        ASSERT_EQ (host.heard, std::vector<std::string> { "begin 1" });
        end();
        EXPECT_EQ (host.heard, (std::vector<std::string> { "begin 1", "end 1" })) << "not ended at once";
        EXPECT_FALSE (device->getHandTurns().isMoving (lowFreq));
    }
}

// While the host runs blocks, a hand move's values reach it from the audio
// thread (hosts write a lane there); its gestures stay on the message
// thread, and a value still on its way when the move ends is delivered
// before the end. Without blocks, the message thread delivers them.
TEST_F (ControllerTest, AHandMovesValuesReachTheHostFromItsAudioThreadWhileBlocksRun)
{
    startUnit ({ "--rate", "0" });
    connectToUnit();
    device->updateAPVTSFromJSON (unitState(), unitAddress);
    ASSERT_FALSE ((bool) tree()[IDs::PLUGIN_INIT]);

    struct ThreadLog : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (index == lowFreqHostIndex)
                record (audio.load() == std::this_thread::get_id() ? "set on audio" : "set elsewhere");
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { record ("begin " + std::to_string (i)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { record ("end " + std::to_string (i)); }
        void record (const std::string& what)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            heard.push_back (what);
        }
        std::vector<std::string> taken()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::exchange (heard, {});
        }
        std::mutex mutex;
        std::vector<std::string> heard;
        std::atomic<std::thread::id> audio {};
    } host;
    device->addListener (&host);
    const juce::ScopeGuard removed { [&] { device->removeListener (&host); } };

    device->prepareToPlay (48000.0, 256);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        host.audio = std::this_thread::get_id();
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (running)
        {
            device->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });
    const auto stopAudio = [&]
    {
        running = false;
        if (audio.joinable())
            audio.join();
    };
    const juce::ScopeGuard joined { stopAudio };
    ASSERT_TRUE (waitFor ([&] { return blocks.load() > 2; }));

    for (int step = 1; step <= 10; ++step)
    {
        device->updateAPVTSFromJSON (unitState (lowFreq, step * 7, true), unitAddress);
        const auto target = (float) step * 7.0f;
        ASSERT_TRUE (waitFor ([&] { return std::abs (valueOf ("3") - target) < 0.01f; })) << "step " << step;
    }
    // The last step is still on its way when the flag drops: it comes first.
    device->updateAPVTSFromJSON (unitState (lowFreq, 99, true), unitAddress);
    device->updateAPVTSFromJSON (unitState (lowFreq, 99, false), unitAddress);
    EXPECT_FLOAT_EQ (valueOf ("3"), 99.0f);

    const auto heard = host.taken();
    ASSERT_GE (heard.size(), 3u);
    EXPECT_EQ (heard.front(), "begin 1");
    EXPECT_EQ (heard.back(), "end 1");
    // Every value on the audio thread, but the last, which the flag's drop
    // may have delivered itself; the end comes after it either way.
    for (size_t i = 1; i + 2 < heard.size(); ++i)
        EXPECT_EQ (heard[i], "set on audio") << "value " << i << " of the move";
    EXPECT_EQ (heard[heard.size() - 2].substr (0, 3), "set");
    EXPECT_EQ (std::count (heard.begin(), heard.end(), "begin 1"), 1);

    // Blocks stop (the host's transport, a track switched off): the message thread delivers.
    stopAudio();
    juce::Thread::sleep ((int) 150);
    device->updateAPVTSFromJSON (unitState (lowFreq, 150, true), unitAddress);
    EXPECT_FLOAT_EQ (valueOf ("3"), 150.0f) << "with no blocks running the value is set at once";
    const auto later = host.taken();
    EXPECT_NE (std::find (later.begin(), later.end(), "set elsewhere"), later.end());
    device->releaseResources();
}
