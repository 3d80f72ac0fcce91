#pragma once

// Shared set-up of the fuzz targets: a fresh home folder, the framework's
// message thread (this one) and an orderly shutdown before the leak check.

#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <functional>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace vardo::fuzz
{
/** Once per process, first thing: points HOME at a new empty folder (clears
    the XDG variables) and creates the message manager on this thread.
    Returns the home folder. */
juce::File initialise();

/** Once per process, last thing in LLVMFuzzerInitialize: registers the exit
    handler that runs `teardown` (the harness's own objects), deletes the
    framework's singletons and the message manager and removes the home
    folder, all before LeakSanitizer looks at the heap. Registered after the
    harness's objects exist, so the framework's function-local statics that
    they brought into being (the DeletedAtShutdown list among them) are
    destroyed after it, not before. */
void shutdownAtExit (std::function<void()> teardown = {});

/** Dispatches every message waiting for the message thread (async updates,
    callAsync, timers that are due), without sleeping. */
void drainMessages();
} // namespace vardo::fuzz
