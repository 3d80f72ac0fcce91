/*
 * Runs every test inside a JUCE GUI initialiser, once gtest has taken its flags and the test
 * environment is set up.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TestEnvironment.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    vardo::test::useFreshHome();

    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();
    // Singletons are deleted here, while the framework is still up; the initialiser shuts it down
    // only when main returns.
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
