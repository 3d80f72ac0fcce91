#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedFormats.h"
#include "NetLab.h"
#include "RawPlugins.h"
#include "SimUnits.h"
#include "TestEnvironment.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

// The host validation suite: the built plug-ins loaded the way hosts load
// them, pushed the way busy sessions push them. Audio must pass unchanged
// throughout, and the plug-in must come out of every run still working.
namespace
{
using namespace vardo::test;


const char* const parameterNames[] = { "Low Boost", "Low Freq", "High Freq", "Hi Boost", "Output",
                                       "Threshold", "Attack",   "Release",   "Ratio",    "Bypass",
                                       "60 Hz",     "120 Hz",   "Routing" };

// Host index 0 is "Low Boost", the unit's control 1.
constexpr int lowBoostIndex = 0, lowBoostControl = 1;

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numSamples)
{
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), (size_t) numSamples * sizeof (float)) != 0)
            return false;
    return true;
}

void fillWithNoise (juce::AudioBuffer<float>& buffer, int numSamples, juce::Random& random)
{
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < numSamples; ++s)
            buffer.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);
}

/** One block of noise through the instance; true when it came out unchanged. */
bool passesBlockUnchanged (juce::AudioPluginInstance& plugin, int numSamples, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, numSamples), original (2, numSamples);
    juce::MidiBuffer midi;
    fillWithNoise (buffer, numSamples, random);
    original.makeCopyOf (buffer);
    plugin.processBlock (buffer, midi);
    return sameSamples (buffer, original, numSamples);
}

/** 13 parameters with their names and values a host can use. */
::testing::AssertionResult parametersAreSane (juce::AudioPluginInstance& plugin)
{
    const auto& params = plugin.getParameters();
    if (params.size() != 13)
        return ::testing::AssertionFailure() << params.size() << " parameters";
    for (int i = 0; i < 13; ++i)
    {
        const auto value = params[i]->getValue();
        if (params[i]->getName (64) != parameterNames[i])
            return ::testing::AssertionFailure() << "parameter " << i << " is called " << params[i]->getName (64);
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            return ::testing::AssertionFailure() << "parameter " << i << " holds " << value;
    }
    return ::testing::AssertionSuccess();
}

//==============================================================================
/** A host's audio thread: plays noise through the instance block by block
    and counts every block that did not come out unchanged. A per-block hook
    runs first on the same thread (automation). Owned by one test. */
class AudioThread
{
public:
    AudioThread (juce::AudioPluginInstance& pluginToPlay, int samplesPerBlock, std::function<void (juce::Random&)> beforeEachBlock = {})
        : plugin (pluginToPlay), blockSize (samplesPerBlock), hook (std::move (beforeEachBlock))
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return blockCount; }
    int changedBlocks() const { return changedCount; }

private:
    void run()
    {
        juce::Random random (blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize), original (2, blockSize);
        juce::MidiBuffer midi;
        while (running)
        {
            fillWithNoise (buffer, blockSize, random);
            original.makeCopyOf (buffer, true);
            if (hook)
                hook (random);
            plugin.processBlock (buffer, midi);
            if (! sameSamples (buffer, original, blockSize))
                ++changedCount;
            ++blockCount;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    }

    juce::AudioPluginInstance& plugin;
    const int blockSize;
    std::function<void (juce::Random&)> hook;
    std::atomic<bool> running { true };
    std::atomic<int> blockCount { 0 }, changedCount { 0 };
    std::thread thread;
};

/** True when every parameter holds its value from the list (host order). */
bool holdsValues (juce::AudioPluginInstance& plugin, const std::vector<float>& values)
{
    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (plugin.getParameters()[(int) i]->getValue() - values[i]) > 1.0e-3f)
            return false;
    return true;
}

bool holdsLowBoost (juce::AudioPluginInstance& plugin, float value)
{
    return std::abs (plugin.getParameters()[lowBoostIndex]->getValue() - value) <= 1.0e-3f;
}

/** Automation a careless host sends: any parameter, any value, the edges
    included. A VST2 host may even send knob values outside the range (a
    VST3 host's own parameter would keep them, and the framework's switch
    parameters keep such a value as it came, though the unit gets 0 or 1). */
void automateAtRandom (juce::AudioPluginInstance& plugin, juce::Random& random, bool outsideTheRange)
{
    static constexpr float edges[] = { 0.0f, 1.0f, 1.0e-7f, 0.9999999f, 0.5f, 1.0e-40f, -1.0f, 2.0f };
    const auto index = random.nextInt (13);
    const auto pick = random.nextInt (outsideTheRange && index < 9 ? 12 : 10);
    plugin.getParameters()[index]->setValue (pick < 6 ? edges[pick] : pick >= 10 ? edges[pick - 4] : random.nextFloat());
}

/** Every knob command the unit got names a control with a value it takes:
    knobs 0 to 255, switches 0 or 1. */
::testing::AssertionResult commandsAreInRange (const std::vector<unitsim::KnobCommand>& commands)
{
    for (const auto& command : commands)
        for (const auto& [id, text] : command.pairs)
        {
            const auto control = juce::String (id).getIntValue();
            const auto value = juce::String (text).getDoubleValue();
            const bool isSwitch = control == 0 || control >= 10;
            if (! juce::String (text).containsOnly ("0123456789.") || control < 0 || control > 12
                || (isSwitch ? (value != 0.0 && value != 1.0) : value > 255.0))
                return ::testing::AssertionFailure() << "the unit got " << command.query;
        }
    return ::testing::AssertionSuccess();
}

//==============================================================================
class HostStress : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        format = GetParam().create();
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, GetParam().path);
        ASSERT_EQ (types.size(), 1) << "no plug-in found in " << GetParam().path;
        description = *types[0];
    }

    void TearDown() override { pumpMessages (50); }

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** A simulator unit at 192.0.2.2 in a namespace of its own, streaming at
        100 Hz, with "Low Freq" (control 3) at 128 and "Routing" (12) on. */
    void startUnit()
    {
        ASSERT_TRUE (lab.create ({ "192.0.2.2" })) << lab.error();
        ASSERT_TRUE (sim.start ({ "--unit", "192.0.2.2,0123456789", "--rate", "100", "--control", "192.0.2.2:7000" },
                               lab.enterUnitNamespace()))
            << sim.error();
        ASSERT_TRUE (sim.control.setControl ("", 3, 128.0));
        ASSERT_TRUE (sim.control.setControl ("", 12, 1.0));
    }

    /** Loads an instance while the unit keeps streaming. */
    std::unique_ptr<juce::AudioPluginInstance> loadBesideTheUnit (double sampleRate = 48000.0, int blockSize = 512)
    {
        return load (sampleRate, blockSize);
    }

    /** Deletes an instance while the unit keeps streaming and its positions
        may be on their way to the host: the plug-in must stop its feedback
        before anything is torn down. */
    void unloadBesideTheUnit (std::unique_ptr<juce::AudioPluginInstance>& instance)
    {
        instance.reset();
    }

    /** The framework's VST3 hosting passes edits made on another thread (the
        plug-in's message thread, a host's audio thread) on to the controller
        at its next 60 Hz tick: a host change made before that tick would be
        overwritten by them. Saving the state hands them on at once, as a host
        saving its project does. */
    static void handOverPendingEdits (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
    }

    /** True once the instance has taken all the unit's positions over, the
        last control too: only then do host changes go to the unit. A VST3
        reports its own changes through processing, so blocks run meanwhile. */
    bool tookTheUnitOver (juce::AudioPluginInstance& plugin, int timeoutMs = 8000)
    {
        // An instance unloaded just before may have met the unit and recalled
        // its own session onto it (host changes made before contact lead):
        // once its last requests have landed, the unit's two marks are set
        // again, so what the new instance shows can only come from the unit.
        auto landed = sim.control.knobCommands ("").size();
        for (int quietMs = 0, waitedMs = 0; quietMs < 200 && waitedMs < 3000; waitedMs += 20)
        {
            juce::Thread::sleep (20);
            const auto now = sim.control.knobCommands ("").size();
            quietMs = now == landed ? quietMs + 20 : 0;
            landed = now;
        }
        if (! sim.control.setControl ("", 3, 128.0) || ! sim.control.setControl ("", 12, 1.0))
            return false;

        juce::Random random (1);
        const auto tookOver = waitFor (
            [&]
            {
                passesBlockUnchanged (plugin, 64, random); // no more than any test prepares for
                return std::abs (plugin.getParameters()[1]->getValue() - 128.0f / 255.0f) < 1.0e-3f
                       && plugin.getParameters()[12]->getValue() == 1.0f;
            },
            timeoutMs);
        handOverPendingEdits (plugin);
        return tookOver;
    }

    /** True once the unit's "Low Boost" knob shows this position. Blocks run
        meanwhile: a VST3 host hands changes over with the processing. */
    bool unitShows (juce::AudioPluginInstance& plugin, float lowBoost, int timeoutMs = 4000)
    {
        juce::Random random (2);
        return waitFor (
            [&]
            {
                passesBlockUnchanged (plugin, 64, random);
                const auto control = sim.control.control ("", lowBoostControl);
                return control && std::abs (control->first - lowBoost * 255.0) < 0.6;
            },
            timeoutMs);
    }

    /** Each instance gets its parameters, passes a block and goes; with the
        unit, every tenth takes the unit's positions over and drives it. */
    void instantiateAndDestroy50Times (bool withUnit)
    {
        juce::Random random (5);
        for (int round = 0; round < 50; ++round)
        {
            auto plugin = withUnit ? loadBesideTheUnit() : load();
            ASSERT_NE (plugin, nullptr) << "round " << round;
            ASSERT_TRUE (parametersAreSane (*plugin)) << "round " << round;
            plugin->prepareToPlay (48000.0, 512);
            ASSERT_TRUE (passesBlockUnchanged (*plugin, 512, random)) << "round " << round;
            if (withUnit && round % 10 == 0)
            {
                ASSERT_TRUE (tookTheUnitOver (*plugin)) << "round " << round;
                const auto value = (float) (10 + round) / 255.0f;
                plugin->getParameters()[lowBoostIndex]->setValueNotifyingHost (value);
                ASSERT_TRUE (unitShows (*plugin, value)) << "round " << round << "\n" << sim.control.request ("stats");
            }
            plugin->releaseResources();
            if (withUnit)
                unloadBesideTheUnit (plugin);
        }
    }

    /** Opens the editor, keeps it open until the condition holds, checks
        its size and closes it. The VST2 editor is driven by its opcodes as a
        host does, without a window of the test host: two copies of the
        framework in one process share one X error handler, and the host's
        copy lets an error about a window already gone end the process. */
    ::testing::AssertionResult openEditorUntil (juce::AudioPluginInstance& plugin, std::function<bool()> condition)
    {
        bool held = false;
        // The design's aspect ratio (the panel and the gain-reduction strip), inside the display's work area.
        const auto looksRight = [] (int width, int height)
        {
            const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
            return width > 0 && width <= area.getWidth() && height <= area.getHeight()
                   && std::abs (width * (450 + 120) - height * 2465) <= 2465;
        };
        if (GetParam().isVst2)
        {
            auto* effect = vst2::effectOf (plugin);
            vst2::Rect* rect = nullptr;
            if (effect == nullptr || vst2::dispatch (*effect, vst2::effEditGetRect, 0, 0, &rect) == 0
                || rect == nullptr)
                return ::testing::AssertionFailure() << "no editor";
            const auto width = rect->right - rect->left, height = rect->bottom - rect->top;
            held = waitFor (
                [&]
                {
                    vst2::dispatch (*effect, vst2::effEditIdle);
                    return condition();
                },
                120000);
            vst2::dispatch (*effect, vst2::effEditClose);
            if (! looksRight (width, height))
                return ::testing::AssertionFailure() << "editor of " << width << " x " << height;
        }
        else
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
            if (editor == nullptr)
                return ::testing::AssertionFailure() << "no editor";
            editor->addToDesktop (0);
            editor->setVisible (true);
            held = waitFor (condition, 120000);
            if (! looksRight (editor->getWidth(), editor->getHeight()))
                return ::testing::AssertionFailure() << "editor of " << editor->getWidth() << " x " << editor->getHeight();
        }
        return held ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the condition never held";
    }

    //==============================================================================
    /** The plug-in's own state block, as it handed it to the host. */
    juce::MemoryBlock pluginChunk (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock chunk;
        if (GetParam().isVst2)
        {
            juce::VSTPluginFormat::getChunkData (&plugin, chunk, false);
            return chunk;
        }
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                chunk.fromBase64Encoding (component->getAllSubText());

        // The framework's VST3 wrapper appends a block of its own: "JUCEPrivateData"
        // at the end, its length before that. Its reader trusts that length,
        // so it stays as it was; only the plug-in's part goes through the cases.
        const juce::String marker ("JUCEPrivateData");
        const auto size = chunk.getSize(), markerSize = (size_t) marker.length();
        if (size < markerSize + 16 || juce::String::fromUTF8 ((const char*) chunk.getData() + size - markerSize, (int) markerSize) != marker)
        {
            ADD_FAILURE() << "the VST3 state has no framework block";
            return chunk;
        }
        uint64_t privateSize = 0;
        chunk.copyTo (&privateSize, (int) (size - markerSize - 8), 8);
        const auto pluginPart = size - (size_t) privateSize - markerSize - 16;
        vst3Tail = juce::MemoryBlock ((const char*) chunk.getData() + pluginPart, size - pluginPart);
        return juce::MemoryBlock (chunk.getData(), pluginPart);
    }

    /** Hands these bytes to the plug-in itself as its state, past the host's
        own checks: each format's host wraps the plug-in's block in its own. */
    void givePluginChunk (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
    {
        if (GetParam().isVst2)
        {
            juce::VSTPluginFormat::setChunkData (&plugin, chunk.getData(), (int) chunk.getSize(), false);
            return;
        }
        juce::MemoryBlock withTail (chunk);
        withTail.append (vst3Tail.getData(), vst3Tail.getSize());
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (withTail.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (state, hostState);
        plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
    }

    NetLab lab;
    SimUnits sim;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    juce::MemoryBlock vst3Tail;
};
} // namespace

//==============================================================================
TEST_P (HostStress, InstantiatesAndDestroys50TimesWithoutTheUnit)
{
    instantiateAndDestroy50Times (false);
}

TEST_P (HostStress, InstantiatesAndDestroys50TimesWithTheUnit)
{
    startUnit();
    instantiateAndDestroy50Times (true);

    // The last of them all still drives the unit.
    auto plugin = loadBesideTheUnit();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (tookTheUnitOver (*plugin));
    plugin->getParameters()[lowBoostIndex]->setValueNotifyingHost (0.2f);
    EXPECT_TRUE (unitShows (*plugin, 0.2f)) << sim.control.request ("stats");
    plugin->releaseResources();
    unloadBesideTheUnit (plugin);
}

TEST_P (HostStress, UnloadsWithTheEditorJustClosedAndKnobRequestsInFlightWhileTheUnitStreams)
{
    ASSERT_TRUE (usePrivateDisplay (2560, 600));
    startUnit();
    ASSERT_TRUE (sim.control.setFault ("", "slow 20")) << "each request stays in flight a while";
    juce::Random random (7);

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto plugin = loadBesideTheUnit();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        if (round % 3 == 0)
        {
            ASSERT_TRUE (tookTheUnitOver (*plugin));
        }

        // The unit's positions and the host's changes cross while the editor
        // runs; it closes, more changes go out, and the host lets go at once.
        // "Low Freq" (host index 1) keeps the unit's position, by which the
        // next round sees the take-over.
        const int changed[] = { 0, 2, 3, 4, 5, 6, 7, 8 };
        const auto started = sim.control.knobCommands ("").size();
        int changes = 0;
        EXPECT_TRUE (openEditorUntil (*plugin,
                                      [&]
                                      {
                                          plugin->getParameters()[changed[changes % 8]]->setValueNotifyingHost (random.nextFloat());
                                          passesBlockUnchanged (*plugin, 512, random);
                                          return ++changes >= 20;
                                      }));
        for (const auto index : changed)
            plugin->getParameters()[index]->setValueNotifyingHost (random.nextFloat());
        plugin->releaseResources();
        unloadBesideTheUnit (plugin);

        if (round % 3 == 0)
        {
            EXPECT_TRUE (waitFor ([&] { return sim.control.knobCommands ("").size() > started; }))
                << "no request was on its way";
        }
    }

    // Whatever was in flight, the unit still serves a new instance.
    ASSERT_TRUE (sim.control.clearFaults (""));
    auto plugin = loadBesideTheUnit();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (tookTheUnitOver (*plugin));
    plugin->getParameters()[lowBoostIndex]->setValueNotifyingHost (0.3f);
    EXPECT_TRUE (unitShows (*plugin, 0.3f)) << sim.control.request ("stats");
    plugin->releaseResources();
    unloadBesideTheUnit (plugin);
}

TEST_P (HostStress, AudioPassesBitExactlyAtEveryBlockSizeAndSampleRate)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    juce::Random random (11);

    for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        for (const auto size : { 1, 2, 3, 16, 64, 100, 128, 441, 512, 1000, 1024, 2048, 4095, 4096 })
        {
            plugin->prepareToPlay (rate, size);
            for (int block = 0; block < 3; ++block)
                ASSERT_TRUE (passesBlockUnchanged (*plugin, size, random)) << rate << " Hz, " << size << " samples";
            // Hosts may send fewer samples than they announced.
            ASSERT_TRUE (passesBlockUnchanged (*plugin, 1 + random.nextInt (size), random)) << rate << " Hz, up to " << size;
            plugin->releaseResources();
        }
}

TEST_P (HostStress, ParameterFuzzFromTheAudioThreadWithTheEditorOpenWhileTheUnitStreams)
{
    ASSERT_TRUE (usePrivateDisplay (2560, 600));
    startUnit();
    auto plugin = loadBesideTheUnit (48000.0, 128);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 128);
    ASSERT_TRUE (tookTheUnitOver (*plugin));
    // The unit turns a knob by hand meanwhile: its feedback moves a parameter too.
    ASSERT_TRUE (sim.control.setControl ("", 5, 40.0, true));

    {
        AudioThread audio (*plugin, 128, [&] (juce::Random& random) { automateAtRandom (*plugin, random, GetParam().isVst2); });
        EXPECT_TRUE (openEditorUntil (*plugin, [&] { return audio.blocks() >= 1500; }));
        audio.stop();
        EXPECT_EQ (audio.changedBlocks(), 0);
    }
    handOverPendingEdits (*plugin);

    EXPECT_TRUE (parametersAreSane (*plugin));
    EXPECT_TRUE (waitFor ([&] { return ! sim.control.knobCommands ("").empty(); }))
        << "the automation never reached the unit";
    EXPECT_TRUE (commandsAreInRange (sim.control.knobCommands ("")));

    // Still working afterwards: a plain host change reaches the unit.
    plugin->getParameters()[lowBoostIndex]->setValueNotifyingHost (0.6f);
    EXPECT_TRUE (unitShows (*plugin, 0.6f)) << sim.control.request ("stats");
    plugin->releaseResources();
    unloadBesideTheUnit (plugin);
}

TEST_P (HostStress, StateRestoreFromRandomAndCorruptChunksKeepsAWorkingPlugin)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);

    // A known state: every parameter somewhere else than its default.
    std::vector<float> known;
    for (int i = 0; i < 13; ++i)
    {
        known.push_back (i < 9 ? (float) (20 + i * 25) / 255.0f : (float) (i % 2));
        plugin->getParameters()[i]->setValueNotifyingHost (known.back());
    }
    const auto good = pluginChunk (*plugin);
    ASSERT_GT (good.getSize(), 8u);
    ASSERT_EQ (std::memcmp (good.getData(), "VC2!", 4), 0);
    const auto goodXml = juce::AudioProcessor::getXmlFromBinary (good.getData(), (int) good.getSize());
    ASSERT_NE (goodXml, nullptr);

    const auto framed = [] (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    };
    const auto withHeader = [&] (uint32_t size)
    {
        juce::MemoryBlock block (good);
        const auto bytes = juce::ByteOrder::swapIfBigEndian (size);
        block.copyFrom (&bytes, 4, 4);
        return block;
    };

    struct Case
    {
        juce::String name;
        juce::MemoryBlock chunk;
    };
    std::vector<Case> cases = {
        { "empty", {} },
        { "magic only", juce::MemoryBlock ("VC2!", 4) },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "negative length", withHeader (0xffffffffu) },
        { "length past the end", withHeader (0x7fffffffu) },
        { "zero length", withHeader (0) },
        { "cut in half", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "one byte short", juce::MemoryBlock (good.getData(), good.getSize() - 1) },
        { "another root", framed (juce::XmlElement ("SOMETHING_ELSE")) },
    };

    juce::Random random (23);
    for (const auto size : { 1, 9, 64, 4096, 65536 })
    {
        juce::MemoryBlock block ((size_t) size);
        random.fillBitsRandomly (block.getData(), block.getSize());
        cases.push_back ({ "random " + juce::String (size), block });
        block.copyFrom ("VC2!", 0, (size_t) std::min (4, size));
        cases.push_back ({ "random after the magic " + juce::String (size), block });
    }
    for (int seed = 0; seed < 20; ++seed)
    {
        juce::MemoryBlock block (good);
        for (int flip = 0; flip < 8; ++flip)
            block[(size_t) (8 + random.nextInt ((int) block.getSize() - 8))] = (char) random.nextInt (256);
        cases.push_back ({ "flipped bytes " + juce::String (seed), block });
    }
    {
        // Well-formed, but every value a host project could have been edited to.
        auto hostile = *goodXml;
        for (auto* param : hostile.getChildWithTagNameIterator ("PARAM"))
            param->setAttribute ("value", juce::StringArray { "nan", "1e30", "-7", "abc", "", "inf" }[param->getIntAttribute ("id") % 6]);
        hostile.createNewChildElement ("PARAM")->setAttribute ("id", "99");
        for (const auto* name : { "DEVICE_PORT", "PLUGIN_SIZE", "KNOB_RESOLUTION", "LIMIT_FPS", "METER_IMAGE_INDEX", "PLUGIN_WIDTH",
                                  "PLUGIN_HEIGHT", "COMP", "SLAVE_INDEX", "PLUGIN_COUNT" })
            hostile.setAttribute (name, "-2147483648");
        hostile.setAttribute ("DEVICE_IP", "999.0.0.1:99999/../..");
        cases.push_back ({ "hostile values", framed (hostile) });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        givePluginChunk (*plugin, c.chunk);
        pumpMessages (10);
        EXPECT_TRUE (parametersAreSane (*plugin));
        EXPECT_TRUE (passesBlockUnchanged (*plugin, 256, random));

        givePluginChunk (*plugin, good);
        ASSERT_TRUE (waitFor ([&] { return holdsValues (*plugin, known); })) << "the good state was not restored";
    }

    // A restored chunk names a settings folder; the device settings file goes
    // into this user's own folder all the same, never where a project says.
    const auto elsewhere = juce::File::createTempFile ("vardo-elsewhere");
    {
        auto moved = *goodXml;
        moved.setAttribute ("APPDATA_PATH", elsewhere.getFullPathName());
        givePluginChunk (*plugin, framed (moved));
        juce::MemoryBlock ignored;
        plugin->getStateInformation (ignored);
    }
    EXPECT_FALSE (elsewhere.exists()) << "the plug-in wrote where the chunk said";
    elsewhere.deleteRecursively();
    EXPECT_TRUE (home.getChildFile (".config/Morvane/VARDORC/device_settings.xml").existsAsFile());
    plugin->releaseResources();
}

TEST_P (HostStress, EditorOpensAndClosesWhileProcessing)
{
    ASSERT_TRUE (usePrivateDisplay (2560, 600));
    auto plugin = load (44100.0, 64);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (44100.0, 64);

    AudioThread audio (*plugin, 64, [&] (juce::Random& random) { automateAtRandom (*plugin, random, GetParam().isVst2); });
    for (int opening = 0; opening < 8; ++opening)
    {
        const auto blocksBefore = audio.blocks();
        EXPECT_TRUE (openEditorUntil (*plugin, [&] { return audio.blocks() >= blocksBefore + 50; })) << "opening " << opening;
        pumpMessages (opening % 2 == 0 ? 0 : 50);
    }
    audio.stop();
    EXPECT_EQ (audio.changedBlocks(), 0);
    EXPECT_TRUE (parametersAreSane (*plugin));
    plugin->releaseResources();
}

TEST_P (HostStress, TwoInstancesAtOnceWorkIndependently)
{
    auto first = load (48000.0, 256);
    auto second = load (96000.0, 512);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    first->prepareToPlay (48000.0, 256);
    second->prepareToPlay (96000.0, 512);

    // Each instance keeps its own values, however the other one is moved.
    first->getParameters()[lowBoostIndex]->setValueNotifyingHost (0.25f);
    second->getParameters()[lowBoostIndex]->setValueNotifyingHost (0.75f);
    EXPECT_TRUE (waitFor ([&] { return holdsLowBoost (*first, 0.25f) && holdsLowBoost (*second, 0.75f); }));

    juce::MemoryBlock firstState, secondState;
    first->getStateInformation (firstState);
    second->getStateInformation (secondState);

    {
        AudioThread audioOne (*first, 256, [&] (juce::Random& random) { first->getParameters()[random.nextInt (9)]->setValue (random.nextFloat()); });
        AudioThread audioTwo (*second, 512);
        EXPECT_TRUE (waitFor ([&] { return audioOne.blocks() >= 500 && audioTwo.blocks() >= 500; }, 60000));
        audioOne.stop();
        audioTwo.stop();
        EXPECT_EQ (audioOne.changedBlocks(), 0);
        EXPECT_EQ (audioTwo.changedBlocks(), 0);
    }
    EXPECT_NEAR (second->getParameters()[lowBoostIndex]->getValue(), 0.75f, 1.0e-3f) << "the first instance's automation moved the second";

    // The first instance goes; the second carries on, and a new one comes beside it.
    first->setStateInformation (secondState.getData(), (int) secondState.getSize());
    EXPECT_NEAR (first->getParameters()[lowBoostIndex]->getValue(), 0.75f, 1.0e-3f);
    first.reset();
    pumpMessages (100);
    juce::Random random (3);
    EXPECT_TRUE (passesBlockUnchanged (*second, 512, random));
    EXPECT_TRUE (parametersAreSane (*second));

    auto third = load();
    ASSERT_NE (third, nullptr);
    third->setStateInformation (firstState.getData(), (int) firstState.getSize());
    EXPECT_TRUE (waitFor ([&] { return holdsLowBoost (*third, 0.25f); }));
    EXPECT_NEAR (second->getParameters()[lowBoostIndex]->getValue(), 0.75f, 1.0e-3f);
    third->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (passesBlockUnchanged (*third, 256, random));
    second->releaseResources();
    third->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostStress, ::testing::ValuesIn (hostedFormats),
                          [] (const auto& built) { return std::string (built.param.label); });

//==============================================================================
// Unloading: a host that loads the binary itself closes the plug-in the moment
// its audio stops, while the plug-in's own threads are busy (the unit
// streaming to the receiver, knob requests in flight, the instance link, the
// framework's message thread, the editor's timers), then lets the library go.
// The library must really leave memory, and nothing of it may run afterwards.
namespace
{
class RawUnload : public ::testing::TestWithParam<RawFormat>
{
protected:
    NetLab lab;
    SimUnits sim;
};
} // namespace

TEST_P (RawUnload, UnloadsWithEveryThreadRunning)
{
    // The framework's VST3 hosting keeps every module it opened until exit.
    if (GetParam().create()->stillInMemory())
        GTEST_SKIP() << "an earlier test in this process holds the library";

    ASSERT_TRUE (lab.create ({ "192.0.2.2" })) << lab.error();
    ASSERT_TRUE (sim.start ({ "--unit", "192.0.2.2,0123456789", "--rate", "100", "--control", "192.0.2.2:7000" },
                           lab.enterUnitNamespace()))
        << sim.error();

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        ASSERT_TRUE (sim.control.clearKnobCommands (""));
        auto plugin = GetParam().create();
        ASSERT_TRUE (plugin->load());
        ASSERT_TRUE (plugin->openEditor());

        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 }, changed { 0 }, firstChanged { -1 };
        std::thread audio (
            [&]
            {
                juce::Random random (round);
                std::vector<float> inL (256), inR (256), outL (256), outR (256);
                float* inputs[] = { inL.data(), inR.data() };
                float* outputs[] = { outL.data(), outR.data() };
                for (int step = 0; running; ++step)
                {
                    for (size_t s = 0; s < 256; ++s)
                    {
                        inL[s] = random.nextFloat() * 2.0f - 1.0f;
                        inR[s] = random.nextFloat() * 2.0f - 1.0f;
                    }
                    // Knobs only: the unit keeps streaming, whatever the host does.
                    plugin->process (inputs, outputs, 256, 1 + step % 8, (float) (step % 256) / 255.0f);
                    if (inL != outL || inR != outR)
                    {
                        if (changed++ == 0)
                            firstChanged = step;
                    }
                    ++blocks;
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                }
            });

        // Until the automation reaches the unit, so its sender is busy at the end.
        EXPECT_TRUE (waitFor (
            [&]
            {
                plugin->idle();
                return sim.control.knobCommands ("").size() > 5;
            },
            8000))
            << sim.control.request ("stats");
        running = false;
        audio.join();
        EXPECT_GT (blocks.load(), 0);
        EXPECT_EQ (changed.load(), 0) << "of " << blocks.load() << " blocks, the first at " << firstChanged.load();

        ASSERT_EQ (plugin->closeAndUnload(), 0);
        EXPECT_FALSE (plugin->stillInMemory()) << "the library stayed in memory after the host let it go";

        // Nothing of the library may be left to run: a timer, a thread or a
        // message would crash this process from here on.
        pumpMessages (300);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, RawUnload, ::testing::ValuesIn (rawFormats()),
                          [] (const auto& built) { return std::string (built.param.label); });
