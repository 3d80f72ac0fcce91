#include <benchmark/benchmark.h>

#include "TestEnvironment.h"
#include "UDPReceiver.h"
#include "Vardo.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Counts the heap allocations of each thread, so a benchmark can show that a
// code path allocates nothing on the thread that runs it (the knob sender it
// wakes allocates on its own thread, as it may).
namespace
{
thread_local uint64_t allocations = 0;
}

void* operator new (std::size_t size)
{
    ++allocations;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
static_assert (std::atomic<float>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
               "the change record must be lock-free on this platform");

const char* const unitAddress = "127.0.0.2";

juce::String knobsDatagram (int step)
{
    juce::String text ("{\"knobs\": [");
    for (int i = 0; i < 14; ++i)
    {
        const auto isSwitch = i == 0 || i >= 10;
        const auto value = isSwitch ? juce::String ((step + i) % 2) : juce::String ((step * 7 + i * 13) % 256) + ".5";
        text << (i > 0 ? "," : "") << "[" << value << ",0,255,0,1]";
    }
    return text + "], \"comp\": " + juce::String (step % 100) + "}";
}

// One knobs datagram through framing, the hand-over to the tree, parsing and
// 13 parameter updates (override flags on, so every value applies).
void feedbackDatagram (benchmark::State& state)
{
    QEL::Vardo device;
    auto& tree = device.getSettingsTree();
    tree.setProperty (QEL::IDs::DEVICE_IP, unitAddress, nullptr);

    std::vector<juce::String> datagrams;
    for (int i = 0; i < 64; ++i)
        datagrams.push_back (knobsDatagram (i));

    size_t next = 0;
    for (auto _ : state)
    {
        juce::String knobs, comp;
        QEL::UDPReceiver::frameDatagram (datagrams[next++ % datagrams.size()], knobs, comp);
        tree.setProperty (QEL::IDs::UDP_JSON_DATA_KNOBS, knobs, nullptr);
        tree.setProperty (QEL::IDs::UDP_JSON_DATA_COMP, comp, nullptr);
        if (next % 256 == 0)
            vardo::test::pumpMessages (0); // the posted override flags
    }
    state.counters["datagrams_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (feedbackDatagram)->Unit (benchmark::kMicrosecond);

// parameterChanged as the host's audio thread calls it.
void parameterChangedFromTheAudioThread (benchmark::State& state)
{
    QEL::Vardo device;
    device.getSettingsTree().setProperty (QEL::IDs::PLUGIN_INIT, false, nullptr);
    const juce::String ids[] = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" };

    uint64_t allocated = 0;
    for (auto _ : state)
    {
        const auto before = allocations;
        for (int i = 0; i < 13; ++i)
            device.parameterChanged (ids[i], (float) i);
        allocated += allocations - before;
    }
    state.counters["calls_per_s"] = benchmark::Counter ((double) state.iterations() * 13, benchmark::Counter::kIsRate);
    state.counters["allocations"] = (double) allocated;
    if (allocated != 0)
        state.SkipWithError ("parameterChanged allocated");
}
BENCHMARK (parameterChangedFromTheAudioThread);

// Host chunk save and restore; the restore's unit check finds no address and
// touches no network.
void chunkSaveAndRestore (benchmark::State& state)
{
    QEL::Vardo device;
    device.getSettingsTree().setProperty (QEL::IDs::DEVICE_IP, " ", nullptr);
    juce::MemoryBlock chunk;
    const bool restore = state.range (0) != 0;
    device.getStateInformation (chunk);

    for (auto _ : state)
    {
        if (restore)
            device.setStateInformation (chunk.getData(), (int) chunk.getSize());
        else
            device.getStateInformation (chunk);
    }
    state.SetLabel (restore ? "restore" : "save");
    state.counters["chunk_bytes"] = (double) chunk.getSize();
}
BENCHMARK (chunkSaveAndRestore)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
