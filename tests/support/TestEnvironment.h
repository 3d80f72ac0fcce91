#pragma once

#include <juce_core/juce_core.h>

namespace vardo::test
{
/** Points HOME at a new empty folder and clears the XDG variables, so all
    files the code under test writes land there. Returns the folder. */
juce::File useFreshHome();

/** Runs the message loop for a while (timers, async updates). */
void pumpMessages (int milliseconds);
} // namespace vardo::test
