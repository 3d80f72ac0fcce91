#include <benchmark/benchmark.h>
#include <qel_broadcast/qel_broadcast.h>

#include "KnobBatchProcessor.h"
#include "NetLab.h"
#include "SimUnits.h"
#include "TestEnvironment.h"
#include "UnitDirectory.h"
#include "Vardo.h"

#include <chrono>
#include <thread>

// Network figures against the unit simulator. Run inside an isolated network
// namespace (scripts/bench.sh does).
namespace
{
int64_t nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[(size_t) std::min ((double) values.size() - 1.0, p * (double) values.size())];
}

// One unit at 127.0.0.2 that streams nothing; the benchmark is skipped without it.
bool startSilentUnit (vardo::test::SimUnits& sim, benchmark::State& state)
{
    if (sim.start ({ "--unit", "127.0.0.2,0123456789", "--rate", "0" }))
        return true;
    state.SkipWithError (sim.error().c_str());
    return false;
}

// From queueKnobValue to the unit receiving the request, one change at a time,
// each more than the request spacing after the previous one (so each may
// leave at once). Nothing runs the message loop: the sender does not need it.
void knobCommandLatency (benchmark::State& state)
{
    vardo::test::SimUnits sim;
    if (! startSilentUnit (sim, state))
        return;

    KnobBatchProcessor batch;
    batch.setDeviceAddress ("127.0.0.2");
    constexpr int changes = 1000;
    std::map<std::string, int64_t> queuedAt;

    for (auto _ : state)
    {
        for (int i = 0; i < changes; ++i)
        {
            const auto value = juce::String (i) + ".5";
            queuedAt[value.toStdString()] = nowMicros();
            batch.queueKnobValue ("3", value);
            std::this_thread::sleep_for (std::chrono::milliseconds (KnobBatchProcessor::requestSpacingMs + 2));
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    std::vector<double> latenciesMs;
    for (const auto& command : sim.control.knobCommands (""))
        for (const auto& [id, value] : command.pairs)
            if (auto found = queuedAt.find (value); found != queuedAt.end())
                latenciesMs.push_back ((double) (command.arrivalMicros - found->second) / 1000.0);

    state.counters["received"] = (double) latenciesMs.size();
    state.counters["p50_ms"] = percentile (latenciesMs, 0.50);
    state.counters["p99_ms"] = percentile (latenciesMs, 0.99);
}
BENCHMARK (knobCommandLatency)->Iterations (1)->Unit (benchmark::kMillisecond);

// A hand turn on the unit as the host hears it: Low Freq turned in 40 steps
// over 2 s while the unit streams at 50 Hz. How many touches (one is the
// goal), how many values inside them, and how long after the last value the
// touch ends (the hold is HandTurnGestures::holdMs).
void handTurnTouches (benchmark::State& state)
{
    vardo::test::SimUnits sim;
    if (! sim.start ({ "--unit", "127.0.0.2,0123456789", "--stream-port", "9123", "--rate", "50" }))
    {
        state.SkipWithError (sim.error().c_str());
        return;
    }

    struct Heard : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (index == 1)
            {
                ++values;
                lastValueMs = juce::Time::getMillisecondCounterHiRes();
            }
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begins += index == 1 ? 1 : 0; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            if (index == 1)
            {
                ++ends;
                endedMs = juce::Time::getMillisecondCounterHiRes();
            }
        }
        int begins = 0, ends = 0, values = 0;
        double lastValueMs = 0.0, endedMs = 0.0;
    } heard;

    vardo::test::useFreshHome();
    QEL::Vardo device;
    auto& tree = device.getSettingsTree();
    tree.setProperty (QEL::IDs::DEVICE_IP, "127.0.0.2", nullptr);
    if (! vardo::test::waitFor ([&] { return ! (bool) tree[QEL::IDs::PLUGIN_INIT] && tree[QEL::IDs::DEVICE_IP] == "127.0.0.2"; }, 10000))
    {
        state.SkipWithError ("the unit was not taken over");
        return;
    }
    device.addListener (&heard);

    for (auto _ : state)
    {
        for (int step = 1; step <= 40; ++step)
        {
            sim.control.setControl ("", 3, 5.0 * step, true);
            vardo::test::pumpMessages (50);
        }
        vardo::test::waitFor ([&] { return heard.ends >= heard.begins && heard.begins > 0; }, 3000);
    }
    device.removeListener (&heard);

    state.counters["touches"] = (double) heard.begins;
    state.counters["values"] = (double) heard.values;
    state.counters["end_after_last_ms"] = heard.endedMs - heard.lastValueMs;
}
BENCHMARK (handTurnTouches)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

// A thousand changes of one control in a row: the first leaves at once, the
// rest gather meanwhile and follow as one request.
void knobBurstCoalescing (benchmark::State& state)
{
    vardo::test::SimUnits sim;
    if (! startSilentUnit (sim, state))
        return;

    KnobBatchProcessor batch;
    batch.setDeviceAddress ("127.0.0.2");
    for (auto _ : state)
    {
        for (int i = 0; i < 1000; ++i)
            batch.queueKnobValue ("1", juce::String (i));
        vardo::test::pumpMessages (200);
    }

    const auto commands = sim.control.knobCommands ("");
    state.counters["requests"] = (double) commands.size();
    state.counters["last_value"] = commands.empty() ? -1.0 : std::stod (commands.back().pairs.back().second);
}
BENCHMARK (knobBurstCoalescing)->Iterations (1)->Unit (benchmark::kMillisecond);

// Datagrams through read, sender filter, framing and hand-off to the message thread.
void receiverThroughput (benchmark::State& state)
{
    QEL::Vardo device;
    auto& tree = device.getSettingsTree();
    tree.setProperty (QEL::IDs::DEVICE_PORT, 9123, nullptr);
    tree.setProperty (QEL::IDs::DEVICE_IP, "127.0.0.2", nullptr);
    auto* receiver = device.getUdpReceiver();
    for (int i = 0; i < 100 && ! receiver->isListening(); ++i)
        vardo::test::pumpMessages (10);

    juce::DatagramSocket socket (false);
    socket.bindToPort (0, "127.0.0.2");
    const juce::String datagram (
        "{\"knobs\": [[0,0,1,0,0],[12,0,255,0,0],[34,0,255,0,0],[56,0,255,0,0],[78,0,255,0,0],[90,0,255,0,0],"
        "[100,0,255,0,0],[110,0,255,0,0],[120,0,255,0,0],[130,0,255,0,0],[0,0,1,0,0],[1,0,1,0,0],[0,0,1,0,0],"
        "[0.5,0,1,0,0]], \"comp\": 42}");
    const auto* bytes = datagram.toRawUTF8();
    const auto size = (int) datagram.getNumBytesAsUTF8();

    uint64_t accepted = 0;
    for (auto _ : state)
    {
        // Keep a small window in flight so the kernel never drops: the figure is the receiver's.
        const auto before = receiver->getNumDatagramsAccepted();
        constexpr uint64_t total = 50000, window = 64;
        uint64_t sent = 0;
        while (receiver->getNumDatagramsAccepted() - before < total)
        {
            while (sent < total && sent - (receiver->getNumDatagramsAccepted() - before) < window)
            {
                socket.write ("127.0.0.1", 9123, bytes, size);
                ++sent;
            }
            std::this_thread::yield();
        }
        accepted += total;
    }
    vardo::test::pumpMessages (50);
    state.counters["datagrams_per_s"] = benchmark::Counter ((double) accepted, benchmark::Counter::kIsRate);
    if (tree[QEL::IDs::UDP_JSON_DATA_COMP].toString() != "{\"comp\": 42}")
        state.SkipWithError ("the newest state did not reach the tree");
}
BENCHMARK (receiverThroughput)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();

// One discovery sweep against one unit in a two-namespace lab.
void discoverySweep (benchmark::State& state)
{
    vardo::test::NetLab lab;
    vardo::test::SimUnits sim;
    if (! lab.create ({ "192.0.2.2" })
        || ! sim.start ({ "--unit", "192.0.2.2,0123456789", "--rate", "0", "--control", "192.0.2.2:7000" },
                        lab.enterUnitNamespace()))
    {
        state.SkipWithError ((lab.error() + sim.error()).c_str());
        return;
    }

    juce::ValueTree tree ("VARDORC");
    tree.setProperty (QEL::IDs::DEVICE_NAME, "VARDORC", nullptr);
    QEL::Broadcast broadcast (tree, "VARDORC");
    for (auto _ : state)
        broadcast.broadcastToAllInterfaces();

    if (tree[QEL::IDs::DEVICE_IP].toString() != "192.0.2.2")
        state.SkipWithError ("the unit was not found");
}
BENCHMARK (discoverySweep)->Iterations (3)->Unit (benchmark::kMillisecond)->UseRealTime();

// The sweep as instances ask for it: through the computer's unit directory,
// ending once a unit nobody holds answered (and the grace after it), or
// once the serial asked for answered.
void directorySweep (benchmark::State& state)
{
    vardo::test::NetLab lab;
    vardo::test::SimUnits sim;
    if (! lab.create ({ "192.0.2.2" })
        || ! sim.start ({ "--unit", "192.0.2.2,0123456789", "--rate", "0", "--control", "192.0.2.2:7000" },
                        lab.enterUnitNamespace()))
    {
        state.SkipWithError ((lab.error() + sim.error()).c_str());
        return;
    }

    auto directory = QEL::UnitDirectory::forThisProcess ("VARDORC");
    bool unused = false;
    const auto targets = QEL::Broadcast::findInterfaceTargets (unused);
    QEL::UnitDirectory::SweepWant want;
    if (state.range (0) == 0)
        want.freeUnit = true;
    else
        want.serial = "0123456789";

    size_t answers = 0;
    for (auto _ : state)
    {
        // Past the time a finished sweep serves the next asker.
        std::this_thread::sleep_for (std::chrono::milliseconds (QEL::UnitDirectory::recentSweepMs + 50));
        const auto start = std::chrono::steady_clock::now();
        answers = directory->sweep (targets, want).answers.size();
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    if (answers == 0)
        state.SkipWithError ("the unit did not answer");
}
BENCHMARK (directorySweep)->Arg (0)->Arg (1)->ArgNames ({ "bySerial" })->Iterations (10)->Unit (benchmark::kMillisecond)->UseManualTime();
} // namespace
