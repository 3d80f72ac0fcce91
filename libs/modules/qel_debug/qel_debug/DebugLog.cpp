#include <cstdio>
#include <mutex>

namespace Debug
{
namespace
{
    std::mutex& logMutex()
    {
        static std::mutex m;
        return m;
    }

    juce::File dataHome()
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
       #if JUCE_MAC
        return home.getChildFile ("Library").getChildFile ("Application Support");
       #else
        const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        if (juce::File::isAbsolutePath (xdg))
            return juce::File (xdg);
        return home.getChildFile (".local").getChildFile ("share");
       #endif
    }
} // namespace

juce::File getLogFolder()
{
    return dataHome().getChildFile ("Morvanelle");
}

juce::String sourceBaseName (const char* sourceFile)
{
    const juce::String path (juce::CharPointer_UTF8 (sourceFile != nullptr ? sourceFile : ""));
    return path.fromLastOccurrenceOf ("/", false, false);
}

bool isSafeTag (const juce::String& tag)
{
    return tag.isNotEmpty() && tag != "." && tag != ".."
           && ! tag.containsAnyOf ("/\\") && ! tag.containsChar (0);
}

void DebugLog (int code, const juce::String& message, const char* sourceFile, int sourceLine, const char* tag)
{
    const juce::String tagText (juce::CharPointer_UTF8 (tag != nullptr ? tag : ""));

    // The tag comes from the settings tree, which a host project can set:
    // it must never steer the file outside the log folder.
    if (! isSafeTag (tagText))
        return;

    const auto line = juce::String (code) + ":::" + message + ":::" + sourceBaseName (sourceFile)
                      + ":::" + juce::String (sourceLine) + ":::\n";
    const auto utf8 = line.toStdString();

    const std::lock_guard<std::mutex> lock (logMutex());

    const auto folder = getLogFolder().getChildFile (tagText);
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return;
    if (! folder.isDirectory())
        return;

    if (auto* file = std::fopen (folder.getChildFile ("Log.txt").getFullPathName().toRawUTF8(), "ab"))
    {
        std::fwrite (utf8.data(), 1, utf8.size(), file);
        std::fclose (file);
    }
}
} // namespace Debug
