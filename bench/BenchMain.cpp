#include <benchmark/benchmark.h>
#include <cstdlib>
#include <juce_events/juce_events.h>

// Benchmarks run with the framework's message thread on this thread and with
// a throw-away home folder, like the tests.
int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("vardo-bench-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_DATA_HOME");

    juce::ScopedJuceInitialiser_GUI juce;
    ::benchmark::Initialize (&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();

    juce::DeletedAtShutdown::deleteAll();
    home.deleteRecursively();
    return 0;
}
