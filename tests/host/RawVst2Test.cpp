#include <dlfcn.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>

// Drives the VST2 binary the way a plain VST 2.4 host does, with the
// standard opcode numbers written out here on purpose: a plug-in built on
// placeholder values would not answer them.
namespace
{
struct Effect;
using Dispatcher = intptr_t (*) (Effect*, int32_t, int32_t, intptr_t, void*, float);
using Process = void (*) (Effect*, float**, float**, int32_t);
using SetParameter = void (*) (Effect*, int32_t, float);
using GetParameter = float (*) (Effect*, int32_t);
using HostCallback = intptr_t (*) (Effect*, int32_t, int32_t, intptr_t, void*, float);

// The VST 2.4 AEffect layout.
struct Effect
{
    int32_t magic;
    Dispatcher dispatcher;
    Process process;
    SetParameter setParameter;
    GetParameter getParameter;
    int32_t numPrograms, numParams, numInputs, numOutputs;
    int32_t flags;
    intptr_t resvd1, resvd2;
    int32_t initialDelay, realQualities, offQualities;
    float ioRatio;
    void* object;
    void* user;
    int32_t uniqueID, version;
    Process processReplacing;
    void* processDoubleReplacing;
    char future[56];
};

enum Opcode : int32_t
{
    effOpen = 0, effClose = 1, effGetParamName = 8, effSetSampleRate = 10, effSetBlockSize = 11, effMainsChanged = 12,
    effGetChunk = 23, effSetChunk = 24, effGetPlugCategory = 35, effSetBypass = 44, effGetEffectName = 45,
    effGetVendorString = 47, effGetProductString = 48, effGetVendorVersion = 49, effCanDo = 51, effGetTailSize = 52,
    effGetVstVersion = 58, effGetNumMidiInputChannels = 78, effGetNumMidiOutputChannels = 79
};

constexpr int32_t audioMasterVersion = 1, audioMasterGetSampleRate = 16, audioMasterGetBlockSize = 17;
constexpr int32_t effFlagsHasEditor = 1 << 0, effFlagsCanReplacing = 1 << 4, effFlagsProgramChunks = 1 << 5;

std::mutex opcodesLock;
std::set<int32_t> hostOpcodesSeen;

intptr_t hostCallback (Effect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    {
        const std::lock_guard<std::mutex> lock (opcodesLock);
        hostOpcodesSeen.insert (opcode);
    }
    switch (opcode)
    {
        case audioMasterVersion: return 2400;
        case audioMasterGetSampleRate: return 48000;
        case audioMasterGetBlockSize: return 512;
        default: return 0;
    }
}

class RawVst2 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = ::dlopen (VARDO_VST2_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << ::dlerror();
        auto entry = reinterpret_cast<Effect* (*) (HostCallback)> (::dlsym (library, "VSTPluginMain"));
        ASSERT_NE (entry, nullptr) << "VSTPluginMain is not exported";
        effect = entry (hostCallback);
        ASSERT_NE (effect, nullptr);
        dispatch (effOpen);
    }

    void TearDown() override
    {
        if (effect != nullptr)
            dispatch (effClose);
        if (library != nullptr)
            ::dlclose (library);
    }

    intptr_t dispatch (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    std::string text (int32_t opcode, int32_t index = 0)
    {
        char buffer[256] = {};
        dispatch (opcode, index, 0, buffer);
        return buffer;
    }

    void* library = nullptr;
    Effect* effect = nullptr;
};
} // namespace

TEST_F (RawVst2, IdentityAndShape)
{
    EXPECT_EQ (effect->magic, 0x56737450);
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
    EXPECT_FLOAT_EQ (effect->getParameter (effect, 9), 1.0f) << "host bypass switches the unit's Bypass";
    EXPECT_EQ (dispatch (effSetBypass, 0, 0), 1);
    EXPECT_FLOAT_EQ (effect->getParameter (effect, 9), 0.0f);

    char bypass[] = "bypass";
    EXPECT_EQ (dispatch (effCanDo, 0, 0, bypass), 1);
    EXPECT_EQ (dispatch (effGetTailSize), 0);
    EXPECT_EQ (dispatch (effGetNumMidiInputChannels), 0);
    EXPECT_EQ (dispatch (effGetNumMidiOutputChannels), 0);

    // A placeholder opcode sent to the host would be far outside the standard range.
    juce::Thread::sleep (100);
    const std::lock_guard<std::mutex> lock (opcodesLock);
    for (auto opcode : hostOpcodesSeen)
        EXPECT_LT (opcode, 50) << "the plug-in sent a non-standard host opcode";
}

TEST_F (RawVst2, ProcessReplacingIsBitExactAndChunksRoundTrip)
{
    dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch (effSetBlockSize, 0, 512);
    dispatch (effMainsChanged, 0, 1);

    juce::Random random (3);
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

    effect->setParameter (effect, 0, 0.25f);
    void* data = nullptr;
    const auto size = dispatch (effGetChunk, 0, 0, &data);
    ASSERT_GT (size, 8);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (std::memcmp (data, "VC2!", 4), 0);
    const std::vector<char> saved ((const char*) data, (const char*) data + size);

    effect->setParameter (effect, 0, 0.75f);
    dispatch (effSetChunk, 0, (intptr_t) saved.size(), (void*) saved.data());
    EXPECT_NEAR (effect->getParameter (effect, 0), 0.25f, 1.0e-3f);

    std::vector<char> junk (saved.size(), '\x5a');
    dispatch (effSetChunk, 0, (intptr_t) junk.size(), junk.data());
    dispatch (effSetChunk, 0, 3, junk.data());
    EXPECT_NEAR (effect->getParameter (effect, 0), 0.25f, 1.0e-3f);

    dispatch (effMainsChanged, 0, 0);
}

TEST (RawVst2Library, UnloadsAndReloads)
{
    for (int round = 0; round < 3; ++round)
    {
        auto* library = ::dlopen (VARDO_VST2_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << ::dlerror();
        auto entry = reinterpret_cast<Effect* (*) (HostCallback)> (::dlsym (library, "VSTPluginMain"));
        auto* effect = entry (hostCallback);
        ASSERT_NE (effect, nullptr);
        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        ASSERT_EQ (::dlclose (library), 0);

        EXPECT_EQ (::dlopen (VARDO_VST2_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library stayed in memory after the host let it go";
    }
}
