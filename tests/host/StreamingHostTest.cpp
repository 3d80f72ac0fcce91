#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "NetLab.h"
#include "SimUnits.h"
#include "HostedFormats.h"
#include "TestEnvironment.h"

#include <atomic>
#include <thread>

// The built plug-ins in a host, with a unit on the network: the plug-in finds
// it by broadcast at load, takes its positions over, and keeps working while
// a host automates from its audio thread and the unit streams at 100 Hz.
namespace
{
using namespace vardo::test;



class StreamingHost : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (lab.create ({ "192.0.2.2" })) << lab.error();
        ASSERT_TRUE (sim.start ({ "--unit", "192.0.2.2,0123456789", "--rate", "100", "--control", "192.0.2.2:7000" },
                               lab.enterUnitNamespace()))
            << sim.error();
        ASSERT_TRUE (sim.control.setControl ("", 3, 128.0));
        ASSERT_TRUE (sim.control.setControl ("", 12, 1.0));

        format = GetParam().create();
        load();
    }

    void load()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, GetParam().path);
        ASSERT_EQ (types.size(), 1);
        juce::String error;
        instance = format->createInstanceFromDescription (*types[0], 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        pumpMessages (50);
    }

    float hostValue (int hostIndex) { return instance->getParameters()[hostIndex]->getValue(); }

    // A host sees parameter changes that a VST3 makes by itself through its
    // processing: run a block while waiting, as a playing host would.
    float valueAfterABlock (int hostIndex)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();
        instance->processBlock (buffer, midi);
        return hostValue (hostIndex);
    }

    NetLab lab;
    SimUnits sim;
    std::unique_ptr<juce::AudioPluginFormat> format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
} // namespace

TEST_P (StreamingHost, FindsTheUnitTakesItOverAndSurvivesAutomation)
{
    // Host index 1 is "Low Freq" (unit control 3), 12 is "Routing" (unit control 12).
    instance->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (waitFor ([this] { return std::abs (valueAfterABlock (1) - 128.0f / 255.0f) < 1.0e-3f && valueAfterABlock (12) == 1.0f; }, 8000))
        << "the unit's position never arrived: " << hostValue (1) << "\nunit: " << sim.control.request ("stats");
    EXPECT_TRUE (sim.control.knobCommands ("").empty()) << "the unit's own positions were sent back";

    std::atomic<bool> running { true }, changed { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            auto& params = instance->getParameters();
            for (int step = 0; running; ++step)
            {
                buffer.clear();
                buffer.setSample (0, 0, 0.5f);
                params[step % 9]->setValue ((float) ((step * 37) % 256) / 255.0f);
                instance->processBlock (buffer, midi);
                if (buffer.getSample (0, 0) != 0.5f)
                {
                    changed = true;
                    return;
                }
                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

    waitFor ([&] { return blocks > 500 || changed; }, 60000);
    running = false;
    audio.join();
    instance->releaseResources();

    EXPECT_FALSE (changed.load()) << "the audio changed after " << blocks.load() << " blocks";
    EXPECT_GT (blocks.load(), 500);
    EXPECT_TRUE (waitFor ([this] { return ! sim.control.knobCommands ("").empty(); }, 2000))
        << "host automation never reached the unit";
}

//==============================================================================
namespace
{
// Host index of each knob to the unit's control number.
constexpr int knobControl[] = { 1, 3, 5, 7, 9, 2, 4, 6, 8 };

float sessionPosition (int hostIndex) { return 40.0f + 19.0f * (float) hostIndex + 0.5f; }
float turnedPosition (int hostIndex) { return 230.0f - 11.0f * (float) hostIndex; }

} // namespace

/** A project saved, the unit turned by hand while it was closed, the project
    opened again: the unit ends at the project's positions and the host shows
    them, whatever order the host uses for parameters and state. The unit keeps
    streaming throughout, loads and unloads included. */
TEST_P (StreamingHost, AReopenedProjectIsRecalledWithParametersBeforeOrAfterTheState)
{
    for (const bool parametersBeforeState : { true, false })
    {
        SCOPED_TRACE (parametersBeforeState ? "parameters before the state" : "parameters after the state");
        if (instance == nullptr)
        {
            ASSERT_NO_FATAL_FAILURE (load());
        }
        instance->prepareToPlay (48000.0, 256);

        const auto unitAt = [this] (float (*expected) (int))
        {
            for (int i = 0; i < 9; ++i)
            {
                const auto position = sim.control.control ("", knobControl[i]);
                if (! position || std::abs ((float) position->first - expected (i)) > 0.01f)
                    return false;
            }
            return true;
        };
        const auto hostAt = [this] (float (*expected) (int))
        {
            for (int i = 0; i < 9; ++i)
                if (std::abs (valueAfterABlock (i) * 255.0f - expected (i)) > 0.01f)
                    return false;
            return true;
        };

        ASSERT_TRUE (waitFor ([this] { return std::abs (valueAfterABlock (1) - 128.0f / 255.0f) < 1.0e-3f; }, 8000))
            << "the unit's position never arrived";

        // The framework's VST3 hosting passes the plug-in's own edits on at
        // its next tick, after which they would overwrite the host's changes
        // below; saving the state hands them on at once, as a DAW's save does.
        juce::MemoryBlock handedOver;
        instance->getStateInformation (handedOver);

        for (int i = 0; i < 9; ++i)
            instance->getParameters()[i]->setValue (sessionPosition (i) / 255.0f);
        ASSERT_TRUE (waitFor ([&] { valueAfterABlock (0); return unitAt (sessionPosition); }, 8000)) << "the host's changes never reached the unit";

        juce::MemoryBlock project;
        instance->getStateInformation (project);
        instance.reset();

        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE (sim.control.setControl ("", knobControl[i], turnedPosition (i)));

        ASSERT_NO_FATAL_FAILURE (load());
        instance->prepareToPlay (48000.0, 256);

        const auto setParameters = [this]
        {
            for (int i = 0; i < 9; ++i)
                instance->getParameters()[i]->setValue (sessionPosition (i) / 255.0f);
        };
        if (parametersBeforeState)
            setParameters();
        instance->setStateInformation (project.getData(), (int) project.getSize());
        if (! parametersBeforeState)
            setParameters();

        EXPECT_TRUE (waitFor ([&] { return hostAt (sessionPosition) && unitAt (sessionPosition); }, 8000))
            << "host Low Boost " << hostValue (0) * 255.0f << ", unit Low Boost "
            << (sim.control.control ("", 1) ? sim.control.control ("", 1)->first : -1.0);

        instance->releaseResources();
        instance.reset();
        ASSERT_TRUE (sim.control.setControl ("", 3, 128.0));
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, StreamingHost, ::testing::ValuesIn (hostedFormats),
                          [] (const auto& built) { return std::string (built.param.label); });
