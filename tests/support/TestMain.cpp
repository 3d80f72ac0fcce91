#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TestEnvironment.h"

// Every test process gets a home folder of its own, so nothing a test does
// can reach the user's real files, and the framework's message thread is
// this one.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    vardo::test::useFreshHome();

    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
