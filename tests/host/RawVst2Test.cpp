/*
 * Drives the VST2 binary through its raw ABI as a plain VST 2.4 host would. Each test gets a
 * freshly opened instance that is not yet started; tests that process audio set sample rate, block
 * size and mains-on themselves and turn mains off before TearDown closes and unloads the library.
 * The tests cover identity and shape, standard opcodes, bit-exact passthrough, chunk round trips,
 * parameter texts, mono speaker arrangements and repeated unload and reload.
 */
#include "RawPlugins.h"

#include <cstring>

// Drives the VST2 binary the way a plain VST 2.4 host does.
namespace
{
using namespace vardo::test::vst2;

class RawVst2 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // open() only, so each test chooses its own sample rate, block size and speaker
        // arrangement.
        ASSERT_TRUE (plugin.open());
        effect = &plugin.effect();
    }

    // plugin.open() never sets started, so closeAndUnload sends no mains-off here; the processing
    // tests turn mains off themselves.
    void TearDown() override { plugin.closeAndUnload(); }

    intptr_t dispatch (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return plugin.dispatch (opcode, index, value, ptr, opt);
    }

    std::string text (int32_t opcode, int32_t index = 0)
    {
        // The zeroed 256-byte buffer makes the result end at the plug-in's terminator, and an
        // untouched buffer reads as an empty string.
        char buffer[256] = {};
        dispatch (opcode, index, 0, buffer);
        return buffer;
    }

    Plugin plugin;
    Effect* effect = nullptr;
};
} // namespace

TEST_F (RawVst2, IdentityAndShape)
{
    EXPECT_EQ (effect->magic, 0x56737450);
    // Thirteen parameters, matching the names checked at the end.
    EXPECT_EQ (effect->numParams, 13);
    EXPECT_EQ (effect->numInputs, 2);
    EXPECT_EQ (effect->numOutputs, 2);
    EXPECT_EQ (effect->numPrograms, 1);
    EXPECT_NE (effect->flags & effFlagsHasEditor, 0);
    EXPECT_NE (effect->flags & effFlagsCanReplacing, 0);
    EXPECT_NE (effect->flags & effFlagsProgramChunks, 0);

    EXPECT_EQ (text (effGetEffectName), "Vardo RC");
    EXPECT_EQ (text (effGetProductString), "Vardo RC");
    EXPECT_EQ (text (effGetVendorString), "Morvane");
    EXPECT_EQ (dispatch (effGetVendorVersion), 100) << "0.1.0 in the decimal form VST2 hosts show";
    EXPECT_EQ (dispatch (effGetPlugCategory), 1) << "an effect";
    EXPECT_EQ (dispatch (effGetVstVersion), 2400);

    const char* const names[] = { "Low Boost", "Low Freq", "High Freq", "Hi Boost", "Output", "Threshold", "Attack",
                                  "Release",   "Ratio",    "Bypass",    "60 Hz",    "120 Hz", "Routing" };
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (text (effGetParamName, i), names[i]) << "index " << i;
}

TEST_F (RawVst2, StandardOpcodesAreUnderstood)
{
    // effSetBypass is a placeholder in FST: only the real number reaches the plug-in.
    EXPECT_EQ (dispatch (effSetBypass, 0, 1), 1);
    // Index 9 is "Bypass" in the names list above.
    EXPECT_FLOAT_EQ (effect->getParameter (effect, 9), 1.0f) << "host bypass switches the unit's Bypass";
    EXPECT_EQ (dispatch (effSetBypass, 0, 0), 1);
    EXPECT_FLOAT_EQ (effect->getParameter (effect, 9), 0.0f);

    // effCanDo takes a writable char pointer, so the text is copied into an array.
    char bypass[] = "bypass";
    EXPECT_EQ (dispatch (effCanDo, 0, 0, bypass), 1);
    EXPECT_EQ (dispatch (effGetTailSize), 0);
    EXPECT_EQ (dispatch (effGetNumMidiInputChannels), 0);
    EXPECT_EQ (dispatch (effGetNumMidiOutputChannels), 0);

    // A placeholder opcode sent to the host would be far outside the standard
    // range. Notifications the framework sends later come from the plug-in's
    // own message thread, which a host cannot wait on: give them a moment.
    juce::Thread::sleep (100);
    // The set holds opcodes from every instance made so far in this process, not only this test's.
    for (auto opcode : hostOpcodesSeen())
        EXPECT_LT (opcode, 50) << "the plug-in sent a non-standard host opcode";
}

TEST_F (RawVst2, ProcessReplacingIsBitExactAndChunksRoundTrip)
{
    dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch (effSetBlockSize, 0, 512);
    dispatch (effMainsChanged, 0, 1);

    // A fixed seed makes the input identical on every run.
    juce::Random random (3);
    // Outputs are prefilled with 9.0, so a block that leaves them untouched fails the comparison.
    std::vector<float> inL (512), inR (512), outL (512, 9.0f), outR (512, 9.0f);
    for (size_t i = 0; i < 512; ++i)
    {
        inL[i] = random.nextFloat() * 2.0f - 1.0f;
        inR[i] = random.nextFloat() * 2.0f - 1.0f;
    }
    float* inputs[] = { inL.data(), inR.data() };
    float* outputs[] = { outL.data(), outR.data() };
    effect->processReplacing (effect, inputs, outputs, 512);
    EXPECT_EQ (inL, outL);
    EXPECT_EQ (inR, outR);

    // A known value for parameter 0 is set before saving, so the chunk's content can be checked
    // after restoring.
    effect->setParameter (effect, 0, 0.25f);
    void* data = nullptr;
    const auto size = dispatch (effGetChunk, 0, 0, &data);
    ASSERT_GT (size, 8);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (std::memcmp (data, "VC2!", 4), 0);
    // The chunk memory belongs to the plug-in, so its bytes are copied before any later call can
    // change them.
    const std::vector<char> saved ((const char*) data, (const char*) data + size);

    // Moving the parameter to 0.75 makes a successful restore visible as a return to 0.25.
    effect->setParameter (effect, 0, 0.75f);
    dispatch (effSetChunk, 0, (intptr_t) saved.size(), (void*) saved.data());
    EXPECT_NEAR (effect->getParameter (effect, 0), 0.25f, 1.0e-3f);

    // Junk of the saved size and a 3-byte chunk must both be ignored, leaving parameter 0 at 0.25.
    std::vector<char> junk (saved.size(), '\x5a');
    dispatch (effSetChunk, 0, (intptr_t) junk.size(), junk.data());
    dispatch (effSetChunk, 0, 3, junk.data());
    EXPECT_NEAR (effect->getParameter (effect, 0), 0.25f, 1.0e-3f);

    dispatch (effMainsChanged, 0, 0);
}

// A host shows and types a knob as the panel reads it; switches read On/Off.
TEST_F (RawVst2, ParameterTextsReadLikeThePanel)
{
    constexpr int output = 4, bypass = 9;
    // Raw values out of 255 map onto 0 to 10: 153 gives 153 * 10 / 255 = 6.0, and 64 gives 2.509,
    // shown as "2.5".
    const std::pair<float, const char*> shown[] = { { 153.0f, "6.0" }, { 0.0f, "0.0" }, { 255.0f, "10.0" }, { 64.0f, "2.5" } };
    for (const auto& [raw, expected] : shown)
    {
        effect->setParameter (effect, output, raw / 255.0f);
        EXPECT_EQ (text (effGetParamDisplay, output), expected) << "raw " << raw;
    }

    // Typed values map back: 2.5 * 255 / 10 = 63.75.
    const std::pair<const char*, float> typed[] = { { "6", 153.0f }, { "6.0", 153.0f }, { "10", 255.0f }, { "2.5", 63.75f } };
    for (const auto& [entered, raw] : typed)
    {
        // Resetting to 0.5 first means the checked value can only come from the typed text.
        effect->setParameter (effect, output, 0.5f);
        // effString2Parameter takes a writable pointer, so the literal is copied into a string.
        std::string buffer (entered);
        EXPECT_EQ (dispatch (effString2Parameter, output, 0, buffer.data()), 1) << entered;
        EXPECT_NEAR (effect->getParameter (effect, output) * 255.0f, raw, 0.01f) << "typed " << entered;
    }

    effect->setParameter (effect, bypass, 1.0f);
    EXPECT_EQ (text (effGetParamDisplay, bypass), "On");
    effect->setParameter (effect, bypass, 0.0f);
    EXPECT_EQ (text (effGetParamDisplay, bypass), "Off");
}

// A mono track: one channel in, one out, accepted and passed bit-exactly.
TEST_F (RawVst2, MonoInAndOutIsAcceptedAndPassesBitExactly)
{
    const auto arrangement = [] (int32_t type, int32_t channels)
    {
        SpeakerArrangement a {};
        a.type = type;
        a.numChannels = channels;
        return a;
    };
    auto monoIn = arrangement (speakerArrMono, 1), monoOut = arrangement (speakerArrMono, 1);
    auto stereoIn = arrangement (speakerArrStereo, 2), monoOut2 = arrangement (speakerArrMono, 1);
    // Stereo in with mono out must be rejected.
    EXPECT_EQ (dispatch (effSetSpeakerArrangement, 0, (intptr_t) &stereoIn, &monoOut2), 0) << "stereo in, mono out";
    // The processing below passes one channel each way, so acceptance is a hard requirement.
    ASSERT_EQ (dispatch (effSetSpeakerArrangement, 0, (intptr_t) &monoIn, &monoOut), 1);

    dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch (effSetBlockSize, 0, 512);
    dispatch (effMainsChanged, 0, 1);

    juce::Random random (5);
    std::vector<float> in (512), out (512, 9.0f);
    for (auto& sample : in)
        sample = random.nextFloat() * 2.0f - 1.0f;
    float* inputs[] = { in.data() };
    float* outputs[] = { out.data() };
    // Three blocks check that passthrough stays exact beyond the first block.
    for (int block = 0; block < 3; ++block)
    {
        effect->processReplacing (effect, inputs, outputs, 512);
        EXPECT_EQ (in, out) << "block " << block;
    }
    dispatch (effMainsChanged, 0, 0);
}

TEST (RawVst2Library, UnloadsAndReloads)
{
    // Each round makes a new Plugin, so every open starts from an unmapped library.
    for (int round = 0; round < 3; ++round)
    {
        Plugin plugin;
        ASSERT_TRUE (plugin.open());
        // 0 is dlclose's success result.
        ASSERT_EQ (plugin.closeAndUnload(), 0);
        EXPECT_FALSE (plugin.stillInMemory()) << "the library stayed in memory after the host let it go";
    }
}
