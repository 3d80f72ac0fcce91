#include <benchmark/benchmark.h>

#include "Vardo.h"

namespace
{
juce::AudioBuffer<float> makeBlock()
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (11);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 512; ++s)
            buffer.setSample (c, s, random.nextFloat() - 0.5f);
    return buffer;
}

// The floor: a call through the same kind of virtual interface that does nothing.
struct Nothing
{
    virtual ~Nothing() = default;
    virtual void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
};

void emptyFunction (benchmark::State& state)
{
    std::unique_ptr<Nothing> nothing = std::make_unique<Nothing>();
    auto buffer = makeBlock();
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        nothing->process (buffer, midi);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (emptyFunction);

// For scale: what one copy of the block would cost, which pass-through avoids.
void copyOfTheBlock (benchmark::State& state)
{
    auto source = makeBlock();
    juce::AudioBuffer<float> destination (2, 512);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            destination.copyFrom (c, 0, source, c, 0, 512);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (copyOfTheBlock);

void processBlock512Stereo (benchmark::State& state)
{
    QEL::Vardo device;
    device.prepareToPlay (48000.0, 512);
    auto buffer = makeBlock();
    const auto* left = buffer.getReadPointer (0);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        device.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    // In place: the host's channels are the output, nothing is moved.
    if (buffer.getReadPointer (0) != left)
        state.SkipWithError ("the block was reallocated");
}
BENCHMARK (processBlock512Stereo);

void constructAndDestroy (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto device = std::make_unique<QEL::Vardo>();
        benchmark::DoNotOptimize (device.get());
        device.reset();
    }
}
BENCHMARK (constructAndDestroy)->Unit (benchmark::kMicrosecond);
} // namespace
