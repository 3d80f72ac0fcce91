#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TestEnvironment.h"

// The Windows test program: each run is in a Wine prefix of its own
// (tests/windows/wine-checks.sh), so what the tests write lands in a fresh
// home; the framework's message thread is this one. The message-loop
// helpers are the Linux programs' own (tests/support/MessageLoop.cpp).

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
