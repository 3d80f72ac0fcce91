#include "FuzzSupport.h"

#include <cstdlib>

namespace juce
{
// The framework's own one-step message dispatch (juce_linux_Messaging.cpp):
// runDispatchLoopUntil would sleep a millisecond whenever the queue is empty.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace vardo::fuzz
{
namespace
{
    std::function<void()>& teardownFunction()
    {
        static std::function<void()> f;
        return f;
    }

    juce::File& homeFolder()
    {
        static juce::File* folder = new juce::File(); // outlives every static destructor
        return *folder;
    }

    void shutdown()
    {
        if (auto& teardown = teardownFunction())
        {
            teardown();
            teardown = nullptr;
        }

        drainMessages();
        juce::shutdownJuce_GUI(); // the framework's singletons, then the message manager

        homeFolder().deleteRecursively();
        delete &homeFolder();
    }
} // namespace

juce::File initialise()
{
    auto home = juce::File::createTempFile ("vardo-fuzz-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    for (const auto* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_CACHE_HOME" })
        ::unsetenv (name);
    homeFolder() = home;

    juce::initialiseJuce_GUI(); // the message manager, with this thread as the message thread
    return home;
}

void shutdownAtExit (std::function<void()> teardown)
{
    teardownFunction() = std::move (teardown);

    // Registered after LeakSanitizer's own handler, so it runs before the check.
    std::atexit (shutdown);
}

void drainMessages()
{
    for (int i = 0; i < 100000; ++i)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}
} // namespace vardo::fuzz
