#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TestEnvironment.h"

// The Windows test program: each run is in a Wine prefix of its own
// (tests/windows/wine-checks.sh), which is its fresh home; the framework's
// message thread is this one.
namespace vardo::test
{
juce::File useFreshHome()
{
    auto home = juce::File::createTempFile ("vardo-home");
    home.createDirectory();
    return home;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool handlePendingMessages (int timeoutMs)
{
    auto handled = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    return waitFor ([&] { return handled->load(); }, timeoutMs);
}
} // namespace vardo::test

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
