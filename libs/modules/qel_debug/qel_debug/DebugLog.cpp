/*
 * Writes each log call as one escaped line, "code:::message:::file:::line:::", appended to Log.txt
 * in a per-tag folder under the user's data folder, moving a full file aside to Log.old.txt. The
 * line is built and escaped before the mutex is taken; only the folder, rotation and write steps
 * run under it, so lines from different threads never interleave.
 */
#include <cstdio>
#include <mutex>
#include <string>

namespace Debug
{
namespace
{
    // A function-local static, so the single mutex exists before the first call from any thread.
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
       #elif JUCE_WINDOWS
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory); // %APPDATA%
       #else
        // XDG_DATA_HOME counts only when it is absolute; an empty or relative value falls back to
        // ~/.local/share.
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
    // A null path gives an empty name; a path without "/" comes back whole.
    const juce::String path (juce::CharPointer_UTF8 (sourceFile != nullptr ? sourceFile : ""));
    return path.fromLastOccurrenceOf ("/", false, false);
}

bool isSafeTag (const juce::String& tag)
{
    return tag.isNotEmpty() && tag != "." && tag != ".."
           && ! tag.containsAnyOf ("/\\") && ! tag.containsChar (0);
}

std::string escapeForLog (const juce::String& text, size_t maxBytes)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string out;
    // Room for maxBytes plus "..." and the last character added, since the size check comes before
    // each character.
    out.reserve (juce::jmin ((size_t) text.getNumBytesAsUTF8(), maxBytes + 8));

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        // Checked before each character, so the text can pass maxBytes by one escape of up to six
        // bytes before "..." goes on: with maxBytes 4, "abc\n" gives "abc\\n" (5 bytes) and then
        // "...".
        if (out.size() >= maxBytes)
        {
            out += "...";
            break;
        }

        const auto c = p.getAndAdvance();
        switch (c)
        {
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case 0x2028: out += "\\u2028"; continue;
            case 0x2029: out += "\\u2029"; continue;
            default: break;
        }

        // BEL (7) becomes "\x07", 0x85 becomes "\x85"; two hex digits suffice because the range
        // ends at 0x9f.
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
        {
            out += "\\x";
            const auto value = (unsigned) c;
            out += hexDigits[(value >> 4) & 0xfu];
            out += hexDigits[value & 0xfu];
            continue;
        }

        // Every other code point is re-encoded as UTF-8; it takes at most four bytes.
        char utf8[8] = {};
        juce::CharPointer_UTF8 writer (utf8);
        writer.write (c);
        out.append (utf8, (size_t) (writer.getAddress() - utf8));
    }
    return out;
}

void DebugLog (int code, const juce::String& message, const char* sourceFile, int sourceLine, const char* tag)
{
    const juce::String tagText (juce::CharPointer_UTF8 (tag != nullptr ? tag : ""));

    // The tag comes from the settings tree, which a host project can set:
    // it must never steer the file outside the log folder.
    if (! isSafeTag (tagText))
        return;

    const auto line = std::to_string (code) + ":::" + escapeForLog (message) + ":::"
                      + escapeForLog (sourceBaseName (sourceFile)) + ":::" + std::to_string (sourceLine) + ":::\n";

    const std::lock_guard<std::mutex> lock (logMutex());

    const auto folder = getLogFolder().getChildFile (tagText);
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return;
    // Checked again because a creation can report success and still leave no folder.
    if (! folder.isDirectory())
        return;

    // The log runs for as long as the plug-in does: one older file is kept,
    // so the folder never holds much more than twice the limit.
    const auto logFile = folder.getChildFile ("Log.txt");
    const auto size = logFile.getSize();
    auto mode = "ab";
    // Rotates only a file that already has content, so a first line over the limit is still
    // written. Example: 1,048,000 bytes plus a 600-byte line exceeds 1,048,576 and rotates; if the
    // move fails, "wb" truncates Log.txt instead.
    if (size > 0 && size + (juce::int64) line.size() > maxLogFileBytes
        && ! logFile.moveFileTo (folder.getChildFile ("Log.old.txt")))
        mode = "wb"; // no room for the old file: start afresh rather than grow

    if (auto* file = std::fopen (logFile.getFullPathName().toRawUTF8(), mode))
    {
        std::fwrite (line.data(), 1, line.size(), file);
        std::fclose (file);
    }
}
} // namespace Debug
