/*
 * Checks how the audio processor behaves toward a host. Audio passes through unchanged and output
 * channels beyond the inputs are silenced. Only equal mono or stereo layouts are accepted. Name,
 * program and MIDI queries give fixed answers, and the host's bypass is one of the device's own
 * parameters. Seeded noise buffers are compared channel by channel with memcmp, so any difference
 * in bits fails a test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Vardo.h"

namespace
{
// Each sample is nextFloat() in [0, 1) scaled to [-1, 1), and the fixed seed makes a given call
// return the same buffer on every run.
juce::AudioBuffer<float> noise (int channels, int samples, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < samples; ++s)
            buffer.setSample (c, s, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

// Compares raw bytes, not floats with ==, so a denormal flushed to zero or -0.0 against 0.0 counts
// as a change; b must have at least as many samples as a.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                        sizeof (float) * (size_t) a.getNumSamples())
           == 0;
}
} // namespace

TEST (Processor, StereoInputPassesBitExactly)
{
    QEL::Vardo device;
    device.prepareToPlay (48000.0, 512);

    auto buffer = noise (2, 512, 1);
    buffer.setSample (0, 3, 1.0e-40f); // a denormal is audio too: it must come out as it went in
    const auto original = buffer;
    juce::MidiBuffer midi;
    // A note-on at sample offset 7; the processor reports that it accepts no MIDI, yet the buffer
    // must still hold this one event afterwards.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 7);

    device.processBlock (buffer, midi);

    EXPECT_TRUE (sameSamples (buffer, original, 0));
    EXPECT_TRUE (sameSamples (buffer, original, 1));
    EXPECT_EQ (midi.getNumEvents(), 1) << "the MIDI buffer is left alone";
}

TEST (Processor, OutputChannelsBeyondTheInputsAreSilent)
{
    QEL::Vardo device;
    auto buffer = noise (4, 256, 2);
    const auto original = buffer;
    juce::MidiBuffer midi;

    // No prepareToPlay here, so the test also expects a block to be handled on a processor that
    // was never prepared.
    device.processBlock (buffer, midi);

    EXPECT_TRUE (sameSamples (buffer, original, 0));
    EXPECT_TRUE (sameSamples (buffer, original, 1));
    // getMagnitude returns the largest absolute sample, so 0.0 means every sample of channels 2
    // and 3 was cleared.
    EXPECT_EQ (buffer.getMagnitude (2, 0, 256), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, 256), 0.0f);
}

TEST (Processor, MonoOrStereoTheSameBothWaysIsAccepted)
{
    QEL::Vardo device;
    using Set = juce::AudioChannelSet;

    // Each row is input set, output set and whether it is accepted; mixed mono and stereo, 5.1,
    // and a disabled input are all refused.
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::stereo(), Set::stereo(), true },     { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },      { Set::mono(), Set::mono(), true },
        { Set::create5point1(), Set::create5point1(), false }, { Set::disabled(), Set::stereo(), false },
    };

    for (const auto& [in, out, accepted] : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_EQ (device.checkBusesLayoutSupported (layout), accepted)
            << in.getDescription() << " -> " << out.getDescription();
    }

    // Before any layout change the buses are stereo in and stereo out.
    EXPECT_EQ (device.getTotalNumInputChannels(), 2);
    EXPECT_EQ (device.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (device.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (device.getBus (false, 0)->getName(), "Output");

    // On a mono track the one channel passes bit-exactly.
    ASSERT_TRUE (device.setBusesLayout ({ { Set::mono() }, { Set::mono() } }));
    EXPECT_EQ (device.getTotalNumInputChannels(), 1);
    EXPECT_EQ (device.getTotalNumOutputChannels(), 1);
    // Prepared again after the switch, since the channel count changed from 2 to 1.
    device.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (1, 256);
    juce::Random random (3);
    for (int s = 0; s < 256; ++s)
        buffer.setSample (0, s, random.nextFloat() * 2.0f - 1.0f);
    const auto original = buffer;
    juce::MidiBuffer midi;
    device.processBlock (buffer, midi);
    EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), original.getReadPointer (0), 256 * sizeof (float)), 0);
    device.releaseResources();
}

TEST (Processor, FixedAnswers)
{
    QEL::Vardo device;

    EXPECT_EQ (device.getName(), "VARDORC") << "the processor's name is the device tag, not the display name";
    EXPECT_EQ (device.getProgramName (0), "VARDORC");
    EXPECT_FALSE (device.acceptsMidi());
    EXPECT_FALSE (device.producesMidi());
    EXPECT_FALSE (device.isMidiEffect());
    EXPECT_EQ (device.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (device.getNumPrograms(), 1);
    // Only one program exists, so asking for program 5 leaves the current program at 0.
    device.setCurrentProgram (5);
    EXPECT_EQ (device.getCurrentProgram(), 0);
    EXPECT_TRUE (device.hasEditor());
}

TEST (Processor, HostBypassIsTheUnitsBypassSwitch)
{
    QEL::Vardo device;
    auto* bypass = device.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // The host bypass is the parameter with ID "0", so the total stays at 13 parameters.
    EXPECT_EQ (bypass, device.getParameterState().getParameter ("0"));
    EXPECT_EQ (device.getParameters().size(), 13) << "no extra host parameter";
}
