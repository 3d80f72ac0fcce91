#include <benchmark/benchmark.h>

#include "Vardo.h"
#include "WrappedVardoEditor.h"

#include <set>
#include <unistd.h>

// Editor figures: opening (construction plus the first paint, which also
// fills the front panel's cache), a full repaint of an open editor at scale
// 1.0, and what the pictures cost in memory with one and with four editors.
namespace
{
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

void editorOpenAndFirstPaint (benchmark::State& state)
{
    QEL::Vardo device;
    juce::Image target (juce::Image::ARGB, QEL::VardoEditor::designWidth, QEL::VardoEditor::designHeight, true);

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

void editorFullRepaint (benchmark::State& state)
{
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

// One device per editor, as with that many plug-in instances in a project.
void picturesInMemory (benchmark::State& state)
{
    const auto numEditors = (int) state.range (0);
    juce::ImageCache::releaseUnusedImages();
    const auto before = residentMegabytes();

    std::vector<std::unique_ptr<QEL::Vardo>> devices;
    std::vector<std::unique_ptr<QEL::WrappedVardoEditor>> editors;
    for (auto _ : state)
    {
        for (int i = 0; i < numEditors; ++i)
        {
            devices.push_back (std::make_unique<QEL::Vardo>());
            editors.push_back (openEditor (*devices.back()));
        }
    }

    std::set<const void*> strips;
    for (auto& editor : editors)
        strips.insert (editor->getDeviceEditor().getKnobStripImage()->getPixelData());

    const auto* strip = editors.front()->getDeviceEditor().getKnobStripImage();
    state.counters["decodedStrips"] = (double) strips.size();
    state.counters["stripMB"] = (double) strips.size() * strip->getWidth() * strip->getHeight() * 4 / (1024.0 * 1024.0);
    state.counters["residentGrowthMB"] = residentMegabytes() - before;

    editors.clear();
    devices.clear();
}
BENCHMARK (picturesInMemory)->Arg (1)->Arg (4)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace
