#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Vst2Abi.h"

// The built plug-ins through their bare binary interfaces, the way a host
// that loads the library itself drives them: no framework on the host side.
// The VST2 numbers are the standard ones, written out here on purpose: a
// plug-in built on placeholder values would not answer them.
namespace vardo::test
{
//==============================================================================
/** One plug-in instance in a library of its own. Called from the test's
    thread, process() from the test's audio thread. Owned by one test. */
class RawPlugin
{
public:
    virtual ~RawPlugin() = default;

    /** Loads the library, makes an instance and starts it at 48 kHz, 256 samples. */
    virtual ::testing::AssertionResult load() = 0;
    /** Builds the editor and lets it run. */
    virtual ::testing::AssertionResult openEditor() = 0;
    /** One block, with a host automation change that arrives with it. */
    virtual void process (float** inputs, float** outputs, int numSamples, int parameter, float value) = 0;
    /** What a host does for an open editor from its own thread, many times a second. */
    virtual void idle() {}
    /** Closes the instance and lets the library go: dlclose's result. */
    virtual int closeAndUnload() = 0;

    virtual const char* path() const = 0;

    /** True while the library is still mapped into this process. */
    bool stillInMemory() const;
};

/** A built format for the raw tests. */
struct RawFormat
{
    const char* label;
    std::function<std::unique_ptr<RawPlugin>()> create;
};

inline void PrintTo (const RawFormat& format, std::ostream* os)
{
    *os << format.label;
}

/** VST2 and VST3, in that order. */
std::vector<RawFormat> rawFormats();

//==============================================================================
namespace vst2
{
    /** The AEffect behind an instance made by the framework's VST2 hosting;
        nullptr for any other instance. */
    Effect* effectOf (juce::AudioPluginInstance& instance);

    /** Every opcode the plug-in has sent to the host so far, in this process. */
    std::set<int32_t> hostOpcodesSeen();

    /** The built VST2 library and one instance of it. */
    class Plugin : public RawPlugin
    {
    public:
        /** Loads the library, makes the instance and opens it, nothing more. */
        ::testing::AssertionResult open();

        ::testing::AssertionResult load() override;
        ::testing::AssertionResult openEditor() override;
        void process (float** inputs, float** outputs, int numSamples, int parameter, float value) override;
        // Once its editor exists, the framework's VST2 wrapper leaves its
        // message loop to the host's editor idle calls.
        void idle() override { dispatch (effEditIdle); }
        int closeAndUnload() override;
        const char* path() const override;

        Effect& effect() { return *instance; }
        intptr_t dispatch (int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f)
        {
            return vst2::dispatch (*instance, opcode, index, value, ptr, opt);
        }

    private:
        void* library = nullptr;
        Effect* instance = nullptr;
        bool started = false;
    };
} // namespace vst2
} // namespace vardo::test
