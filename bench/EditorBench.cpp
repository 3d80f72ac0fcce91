#include <benchmark/benchmark.h>

#include "TestEnvironment.h"
#include "Vardo.h"
#include "WrappedVardoEditor.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <unistd.h>

// Editor figures: opening an editor with nothing decoded yet (the first one
// of the process) and with the pictures already decoded, what an instance
// costs without an editor, the first opening on a dense screen, a full repaint at scale 1.0, what the pictures
// cost in memory with one and with four instances, the editor's CPU
// while the unit streams an unchanged state, and while its gain reduction
// changes with every datagram (the gain-reduction strip shown and hidden).
//
// Every figure runs with an X server of the benchmark's own, so the
// streaming figure sees real windows: the framework opens its display once,
// at the first thing that needs it.
namespace
{
bool usePrivateDisplay()
{
    return vardo::test::usePrivateDisplay (2600, 600);
}

std::unique_ptr<QEL::WrappedVardoEditor> openEditor (QEL::Vardo& device)
{
    return std::unique_ptr<QEL::WrappedVardoEditor> (dynamic_cast<QEL::WrappedVardoEditor*> (device.createEditor()));
}

void paintInto (juce::Image& target, juce::Component& component)
{
    juce::Graphics g (target);
    component.paintEntireComponent (g, false);
}

double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double cpuSeconds (clockid_t clock)
{
    timespec t {};
    ::clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

//==============================================================================
// The first editor of the process: the instance exists, its knobs at nine
// different positions, nothing is decoded (the shared pictures go with the
// last instance, so a fresh instance starts cold). "decoded" counts the
// pictures this opening decoded. At scale 2 the host scales the window by 2
// (a dense screen): the panel and the menu key come from the pictures
// rendered at twice the design size, decoded by this opening. Ten openings:
// "median_ms" and "worst_ms" of them, and the median's two parts:
// "build_ms" (the editor's constructor, while the decoding threads start on
// its pictures) and "paint_ms" (its first frame).
void coldFirstOpenAtScale (benchmark::State& state, float scale)
{
    usePrivateDisplay();
    int decoded = 0;
    std::vector<double> openings, builds, paints;

    // The process's own first uses at this scale (the display connection,
    // the font list, the glyphs at these sizes, the heap grown to a window of
    // this size) are paid once, here, not by the first opening measured: the
    // pictures go with the instance, so every opening below starts with none
    // decoded.
    {
        QEL::Vardo warmUp;
        auto editor = openEditor (warmUp);
        juce::Image target (juce::Image::ARGB, juce::roundToInt ((float) editor->getWidth() * scale),
                            juce::roundToInt ((float) editor->getHeight() * scale), true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor->paintEntireComponent (g, false);
    }

    for (auto _ : state)
    {
        state.PauseTiming();
        auto device = std::make_unique<QEL::Vardo>();
        // The knobs where a unit's positions put them: nine different frames.
        for (int i = 0; i < device->getNumKnobs(); ++i)
            device->getParameterState().getParameter (device->getKnobParameters (i)->parameterID.getParamID())->setValueNotifyingHost ((float) (i + 1) / 10.0f);
        const auto decodesBefore = EditorPictures::getNumDecodes();
        state.ResumeTiming();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto editor = openEditor (*device);
        const auto built = juce::Time::getMillisecondCounterHiRes();
        juce::Image target (juce::Image::ARGB, juce::roundToInt ((float) editor->getWidth() * scale),
                            juce::roundToInt ((float) editor->getHeight() * scale), true);
        {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            editor->paintEntireComponent (g, false);
        }
        benchmark::DoNotOptimize (target.getPixelAt (100, 100));
        const auto painted = juce::Time::getMillisecondCounterHiRes();

        state.PauseTiming();
        openings.push_back (painted - start);
        builds.push_back (built - start);
        paints.push_back (painted - built);
        decoded = EditorPictures::getNumDecodes() - decodesBefore;
        editor.reset();
        device.reset();
        state.ResumeTiming();
    }

    const auto median = [] (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto n = values.size();
        return n == 0 ? 0.0 : (n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
    };
    state.counters["decoded"] = decoded;
    state.counters["median_ms"] = median (openings);
    state.counters["worst_ms"] = openings.empty() ? 0.0 : *std::max_element (openings.begin(), openings.end());
    state.counters["build_ms"] = median (builds);
    state.counters["paint_ms"] = median (paints);
}

void coldFirstOpen (benchmark::State& state) { coldFirstOpenAtScale (state, 1.0f); }
BENCHMARK (coldFirstOpen)->Unit (benchmark::kMillisecond)->Iterations (10);

void coldFirstOpenOnADenseScreen (benchmark::State& state) { coldFirstOpenAtScale (state, 2.0f); }
BENCHMARK (coldFirstOpenOnADenseScreen)->Unit (benchmark::kMillisecond)->Iterations (10);

// Another editor once the pictures are decoded (a second opening, or a
// second instance's editor).
void editorOpenAndFirstPaint (benchmark::State& state)
{
    usePrivateDisplay();
    QEL::Vardo device;
    juce::Image target (juce::Image::ARGB, QEL::VardoEditor::designWidth, QEL::VardoEditor::designHeight, true);
    paintInto (target, *openEditor (device));

    for (auto _ : state)
    {
        auto editor = openEditor (device);
        paintInto (target, *editor);
        benchmark::DoNotOptimize (target.getPixelAt (100, 100));
        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (editorOpenAndFirstPaint)->Unit (benchmark::kMillisecond)->Iterations (20);

// What a host's scan pays per instance (create, destroy), with nothing
// decoded before: "decoded" must stay 0.
void processorLifetime (benchmark::State& state)
{
    usePrivateDisplay();
    const auto decodesBefore = EditorPictures::getNumDecodes();
    for (auto _ : state)
    {
        auto device = std::make_unique<QEL::Vardo>();
        device.reset();
    }
    state.counters["decoded"] = EditorPictures::getNumDecodes() - decodesBefore;
}
BENCHMARK (processorLifetime)->Unit (benchmark::kMillisecond)->Iterations (5);

void editorFullRepaint (benchmark::State& state)
{
    usePrivateDisplay();
    QEL::Vardo device;
    auto editor = openEditor (device);
    juce::Image target (juce::Image::ARGB, QEL::VardoEditor::designWidth, QEL::VardoEditor::designHeight, true);
    paintInto (target, *editor);

    for (auto _ : state)
    {
        paintInto (target, *editor);
        benchmark::DoNotOptimize (target.getPixelAt (100, 100));
    }
}
BENCHMARK (editorFullRepaint)->Unit (benchmark::kMillisecond);

// One repaint of the gain-reduction strip for a new reading as the editor
// draws it at 94 % (this benchmark's screen), with ten seconds of readings
// at 50 a second in view.
void historyStripPaint (benchmark::State& state)
{
    usePrivateDisplay();
    QEL::Vardo device;
    device.stopTimer();
    double now = 0.0;
    auto& history = device.getGainHistory();
    history.setClock ([&now] { return now; });
    device.getSettingsTree().setProperty (QEL::IDs::DEVICE_IP, "127.0.0.9", nullptr);
    auto editor = openEditor (device);
    editor->setSize (juce::roundToInt (QEL::VardoEditor::designWidth * 0.94), juce::roundToInt (570 * 0.94));
    for (int i = 0; i < 500; ++i, now += 20.0)
        history.add ((float) (i * 5 % 510 < 255 ? i * 5 % 510 : 510 - i * 5 % 510));

    // What a reading repaints: the plot and the peak's figure.
    auto& strip = editor->getDeviceEditor().getHistoryStrip();
    const auto area = editor->getLocalArea (&strip, strip.getLocalBounds().withTrimmedLeft (juce::roundToInt (strip.getPlotArea().getX()) - 8));
    juce::Image target (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (target);
        g.setOrigin (-area.getPosition());
        editor->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (target.getPixelAt (10, 10));
    }
}
BENCHMARK (historyStripPaint)->Unit (benchmark::kMicrosecond);

// One device per editor, as with that many plug-in instances in a project,
// each editor painted once. "sets" is how many decoded copies of the
// front panel the editors hold between them (1: shared).
void picturesInMemory (benchmark::State& state)
{
    usePrivateDisplay();
    const auto numEditors = (int) state.range (0);
    const auto before = residentMegabytes();
    juce::Image target (juce::Image::ARGB, QEL::VardoEditor::designWidth, QEL::VardoEditor::designHeight, true);

    std::vector<std::unique_ptr<QEL::Vardo>> devices;
    std::vector<std::unique_ptr<QEL::WrappedVardoEditor>> editors;
    for (auto _ : state)
    {
        for (int i = 0; i < numEditors; ++i)
        {
            devices.push_back (std::make_unique<QEL::Vardo>());
            editors.push_back (openEditor (*devices.back()));
            paintInto (target, *editors.back());
        }
    }

    std::set<const void*> panels;
    for (auto& editor : editors)
        panels.insert (editor->getDeviceEditor().getImageManager().getBackgroundImage().getPixelData());

    auto& pictures = editors.front()->getDeviceEditor().getImageManager().getPictures();
    state.counters["sets"] = (double) panels.size();
    state.counters["decodedPictures"] = pictures.getNumHeld();
    state.counters["decodedMB"] = (double) pictures.getBytesHeld() / (1024.0 * 1024.0);
    state.counters["residentGrowthMB"] = residentMegabytes() - before;

    editors.clear();
    devices.clear();
}
BENCHMARK (picturesInMemory)->Arg (1)->Arg (4)->Iterations (1)->Unit (benchmark::kMillisecond);

/** Writes the unit's two documents into the settings tree 50 times a second;
    each is delivered to the tree's listeners as a new datagram, so the
    controller parses every one. The knobs never change; the gain reduction
    stays at 100, or, changing, moves by 5 with every datagram between 0 and
    255 and back (a compressor at work). Message thread. */
struct UnitStream : private juce::Timer
{
    UnitStream (juce::ValueTree treeToFeed, bool changingGainReduction) : tree (treeToFeed), changing (changingGainReduction)
    {
        juce::StringArray entries;
        for (int id = 0; id < QEL::Vardo::numControls; ++id)
            entries.add ("[" + juce::String (id * 17 % 256) + ",0,0,0,0]");
        knobs = "{\"knobs\":[" + entries.joinIntoString (",") + "]}";
        startTimer (20);
    }

    void timerCallback() override
    {
        if (changing)
        {
            if (reading + step > 255 || reading + step < 0)
                step = -step;
            reading += step;
        }
        tree.setProperty (QEL::IDs::UDP_JSON_DATA_KNOBS, knobs, nullptr);
        tree.sendPropertyChangeMessage (QEL::IDs::UDP_JSON_DATA_KNOBS);
        tree.setProperty (QEL::IDs::UDP_JSON_DATA_COMP, "{\"comp\":" + juce::String (reading) + "}", nullptr);
        tree.sendPropertyChangeMessage (QEL::IDs::UDP_JSON_DATA_COMP);
    }

    juce::ValueTree tree;
    juce::String knobs;
    const bool changing;
    int reading = 100, step = 5;
};

struct CpuShare
{
    double process, messageThread; // percent of one core
};

/** Counts the paint passes that reach any part of a component: a clear
    child over all of it is painted with whatever under it is. */
struct PaintCounter : juce::Component
{
    explicit PaintCounter (juce::Component& parent)
    {
        setInterceptsMouseClicks (false, false);
        parent.addAndMakeVisible (this);
        setBounds (parent.getLocalBounds());
    }

    void paint (juce::Graphics&) override { ++paints; }

    int paints = 0;
};

/** CPU while the stream runs: the process's and the message thread's (this
    one), where the editor does all its work. Paints are counted from the
    start of the measurement. */
CpuShare cpuWhileStreaming (QEL::Vardo& device, int milliseconds, PaintCounter* counter = nullptr, bool changingGainReduction = false)
{
    UnitStream stream (device.getSettingsTree(), changingGainReduction);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300); // settles: first documents, first paints
    if (counter != nullptr)
        counter->paints = 0;
    const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
    const auto threadStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    return { 100.0 * (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart) / wall,
             100.0 * (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - threadStart) / wall };
}

// Arg: LIMIT_FPS. The editor sits in a window of a private X server (its
// drawing is counted here, the server's own work is not). "repaints": paint
// passes that reached the editor while measured. Percent of one core:
// "process" with the editor open; "editor" the process's CPU with the
// editor open less the same without an editor (same instance, same stream),
// and "editorMessageThread" the same difference for the message thread
// alone, where the editor does all its work. Closed and open alternate
// twice, 3 s each, so a drift in the machine's load cancels out.
void editorCpuWhileUnitStreamsUnchangedState (benchmark::State& state)
{
    if (! usePrivateDisplay())
    {
        state.SkipWithError ("no X server");
        return;
    }

    QEL::Vardo device;
    auto& tree = device.getSettingsTree();
    tree.setProperty (QEL::IDs::DEVICE_IP, "127.0.0.9", nullptr); // present: the controls are live
    tree.setProperty (QEL::IDs::LIMIT_FPS, (int) state.range (0), nullptr);
    tree.setProperty (QEL::IDs::COMP, 100, nullptr);
    constexpr int measureMs = 3000, rounds = 2;

    for (auto _ : state)
    {
        CpuShare with {}, without {};
        int repaints = 0;
        for (int round = 0; round < rounds; ++round)
        {
            const auto closed = cpuWhileStreaming (device, measureMs);

            auto editor = openEditor (device);
            editor->addToDesktop (0);
            editor->setVisible (true);
            PaintCounter counter (editor->getDeviceEditor());
            const auto open = cpuWhileStreaming (device, measureMs, &counter);
            repaints += counter.paints;
            editor.reset();

            with = { with.process + open.process / rounds, with.messageThread + open.messageThread / rounds };
            without = { without.process + closed.process / rounds, without.messageThread + closed.messageThread / rounds };
        }

        state.counters["repaints"] = repaints;
        state.counters["processPercent"] = with.process;
        state.counters["editorPercent"] = with.process - without.process;
        state.counters["editorMessageThreadPercent"] = with.messageThread - without.messageThread;
    }
}
BENCHMARK (editorCpuWhileUnitStreamsUnchangedState)->Arg (10)->Arg (60)->Iterations (1)->Unit (benchmark::kMillisecond);

// Arg: LIMIT_FPS. As above, with the unit's gain reduction changing in every
// datagram (50 a second), so the needle moves and the strip draws each
// reading. Three phases alternate twice, 3 s each: no editor, the editor with
// the strip hidden, the editor with the strip shown. "editorPercent" is the
// process's CPU with the editor and its strip open less without an editor;
// "stripPercent" the editor with the strip less the editor without it;
// "stripRepaints" the strip's paint passes while shown (about 50 a second).
void editorCpuWhileGainReductionChanges (benchmark::State& state)
{
    if (! usePrivateDisplay())
    {
        state.SkipWithError ("no X server");
        return;
    }

    QEL::Vardo device;
    auto& tree = device.getSettingsTree();
    tree.setProperty (QEL::IDs::DEVICE_IP, "127.0.0.9", nullptr); // present: the controls are live
    tree.setProperty (QEL::IDs::LIMIT_FPS, (int) state.range (0), nullptr);
    device.stopTimer(); // the unit watch would call the unit, which is only written into the tree, lost
    constexpr int measureMs = 3000, rounds = 2;

    for (auto _ : state)
    {
        double closed = 0.0, hidden = 0.0, shown = 0.0;
        int stripPaints = 0;
        for (int round = 0; round < rounds; ++round)
        {
            closed += cpuWhileStreaming (device, measureMs, nullptr, true).process / rounds;
            for (const bool withStrip : { false, true })
            {
                auto editor = openEditor (device);
                editor->setHistoryShown (withStrip);
                editor->addToDesktop (0);
                editor->setVisible (true);
                PaintCounter counter (editor->getDeviceEditor().getHistoryStrip());
                const auto open = cpuWhileStreaming (device, measureMs, &counter, true);
                (withStrip ? shown : hidden) += open.process / rounds;
                if (withStrip)
                    stripPaints += counter.paints;
                editor.reset();
            }
        }

        state.counters["editorPercent"] = shown - closed;
        state.counters["stripPercent"] = shown - hidden;
        state.counters["stripRepaints"] = stripPaints;
        state.counters["processPercent"] = shown;
    }
}
BENCHMARK (editorCpuWhileGainReductionChanges)->Arg (10)->Arg (60)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

