#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedFormats.h"
#include "RawPlugins.h"
#include "TestEnvironment.h"

// Loads the built plug-ins the way a host does, through the framework's
// hosting of each format, and checks what a host would see.
namespace
{
using vardo::test::Format;
using vardo::test::hostedFormats;
namespace vst2 = vardo::test::vst2;

const char* const expectedNames[] = { "Low Boost", "Low Freq", "High Freq", "Hi Boost", "Output",
                                      "Threshold", "Attack",   "Release",   "Ratio",    "Bypass",
                                      "60 Hz",     "120 Hz",   "Routing" };

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        format = GetParam().create();
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, GetParam().path);
        ASSERT_EQ (types.size(), 1) << "no plug-in found in " << GetParam().path;
        description = *types[0];

        juce::String error;
        instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        vardo::test::pumpMessages (50);
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_P (HostedPlugin, IdentityParametersAndBuses)
{
    EXPECT_EQ (description.name, "Vardo RC");
    EXPECT_EQ (description.descriptiveName, "Vardo RC");
    EXPECT_EQ (description.manufacturerName, "Morvane");
    EXPECT_TRUE (description.version.startsWith ("0.1.0")) << description.version; // VST2 adds a fourth field
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "Vardo RC");

    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), 13);
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ (params[i]->getName (64), juce::String (expectedNames[i])) << "host index " << i;

    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_FALSE (instance->acceptsMidi());
}

TEST_P (HostedPlugin, AudioPassesBitExactly)
{
    instance->prepareToPlay (48000.0, 512);

    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 512; ++s)
            buffer.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);
    const auto original = buffer;

    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        instance->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), 512 * sizeof (float)), 0)
                << "channel " << c << " changed in block " << block;
    }

    instance->releaseResources();
}

// On a mono track: one channel each way, bit-exact. (The VST2 hosting takes
// any layout up to the plug-in's pins without asking it; RawVst2 asks.)
TEST_P (HostedPlugin, MonoTrackPassesBitExactly)
{
    using Set = juce::AudioChannelSet;
    const juce::AudioProcessor::BusesLayout mono { { Set::mono() }, { Set::mono() } };
    if (! GetParam().isVst2)
    {
        EXPECT_FALSE (instance->checkBusesLayoutSupported ({ { Set::mono() }, { Set::stereo() } }));
    }
    ASSERT_TRUE (instance->setBusesLayout (mono));
    ASSERT_EQ (instance->getTotalNumInputChannels(), 1);
    ASSERT_EQ (instance->getTotalNumOutputChannels(), 1);
    instance->prepareToPlay (48000.0, 512);

    juce::Random random (11);
    juce::AudioBuffer<float> buffer (1, 512);
    for (int s = 0; s < 512; ++s)
        buffer.setSample (0, s, random.nextFloat() * 2.0f - 1.0f);
    const auto original = buffer;
    juce::MidiBuffer midi;
    for (int block = 0; block < 3; ++block)
    {
        instance->processBlock (buffer, midi);
        ASSERT_EQ (std::memcmp (buffer.getReadPointer (0), original.getReadPointer (0), 512 * sizeof (float)), 0)
            << "block " << block;
    }
    instance->releaseResources();
}

// What a host shows and takes for a knob: the panel's 0-10 (VST2 through
// effGetParamDisplay, VST3 through getParamStringByValue and
// getParamValueByString); switches On/Off.
TEST_P (HostedPlugin, ParameterTextsReadLikeThePanel)
{
    auto* output = instance->getParameters()[4];
    auto* bypass = instance->getParameters()[9];
    const std::pair<float, const char*> shown[] = { { 153.0f, "6.0" }, { 0.0f, "0.0" }, { 255.0f, "10.0" }, { 64.0f, "2.5" } };
    for (const auto& [raw, text] : shown)
    {
        output->setValue (raw / 255.0f);
        EXPECT_EQ (output->getCurrentValueAsText(), text) << "raw " << raw;
        if (! GetParam().isVst2)
        {
            EXPECT_EQ (output->getText (raw / 255.0f, 64), text) << "raw " << raw;
        }
    }
    bypass->setValue (1.0f);
    EXPECT_EQ (bypass->getCurrentValueAsText(), "On");
    bypass->setValue (0.0f);
    EXPECT_EQ (bypass->getCurrentValueAsText(), "Off");

    if (GetParam().isVst2)
        return; // the framework's VST2 hosting parses typed text itself; RawVst2 types through the plug-in
    const std::pair<const char*, float> typed[] = { { "6", 153.0f }, { "6.0", 153.0f }, { "10", 255.0f }, { "2.5", 63.75f } };
    for (const auto& [text, raw] : typed)
        EXPECT_NEAR (output->getValueForText (text) * 255.0f, raw, 0.01f) << "typed " << text;
}

TEST_P (HostedPlugin, StateChunkRoundTrips)
{
    auto* lowBoost = instance->getParameters()[0];
    lowBoost->setValueNotifyingHost (0.5f);
    vardo::test::pumpMessages (50);

    juce::MemoryBlock chunk;
    instance->getStateInformation (chunk);
    ASSERT_GT (chunk.getSize(), 8u);

    lowBoost->setValueNotifyingHost (0.0f);
    instance->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_TRUE (vardo::test::waitFor ([&] { return std::abs (lowBoost->getValue() - 0.5f) < 1.0e-3f; }))
        << lowBoost->getValue();

    // Garbage must be refused without harm.
    const char junk[] = "VC2!\xff\xff\xff\x7f<not xml";
    instance->setStateInformation (junk, (int) sizeof (junk));
    instance->setStateInformation (chunk.getData(), 4);
    instance->setStateInformation (nullptr, 0);
    EXPECT_NEAR (lowBoost->getValue(), 0.5f, 1.0e-3f);
}

// The plug-in's editor is built, sized at its design size and deleted as a
// host does it. VST2 is driven by its opcodes: asking for the editor's
// rectangle builds the editor without needing a window on screen.
TEST_P (HostedPlugin, EditorOpensAtItsDesignSizeAndCloses)
{
    if (! GetParam().isVst2)
    {
        // The hosted VST3 view embeds itself in an X window.
        ASSERT_TRUE (vardo::test::usePrivateDisplay (640, 480));
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            // The panel and the gain-reduction strip under it.
            const auto designSize = [&] { return editor->getWidth() == 2465 && editor->getHeight() == 450 + 120; };
            EXPECT_TRUE (vardo::test::waitFor (designSize))
                << editor->getWidth() << " x " << editor->getHeight();
        }
        vardo::test::pumpMessages (50);
        return;
    }

    auto* effect = vst2::effectOf (*instance);
    ASSERT_NE (effect, nullptr);
    for (int opening = 0; opening < 2; ++opening)
    {
        vst2::Rect* rect = nullptr;
        ASSERT_NE (vst2::dispatch (*effect, vst2::effEditGetRect, 0, 0, &rect), 0) << "opening " << opening;
        ASSERT_NE (rect, nullptr);
        EXPECT_EQ (rect->right - rect->left, 2465);
        EXPECT_EQ (rect->bottom - rect->top, 450 + 120);

        // Timers and repaints run while the host idles the editor.
        for (int i = 0; i < 10; ++i)
        {
            vst2::dispatch (*effect, vst2::effEditIdle);
            vardo::test::pumpMessages (10);
        }
        vst2::dispatch (*effect, vst2::effEditClose);
        vardo::test::pumpMessages (20);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (hostedFormats),
                          [] (const auto& built) { return std::string (built.param.label); });
