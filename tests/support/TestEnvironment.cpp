#include "TestEnvironment.h"

#include <cstdlib>
#include <juce_events/juce_events.h>

namespace vardo::test
{
juce::File useFreshHome()
{
    const auto home = juce::File::createTempFile ("vardo-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    for (const auto* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_CACHE_HOME" })
        ::unsetenv (name);
    return home;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace vardo::test
