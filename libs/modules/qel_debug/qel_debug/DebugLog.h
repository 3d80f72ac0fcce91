#pragma once

namespace Debug
{
//==============================================================================
/** The place in the source a call comes from, what C++20's
    std::source_location gives and this C++17 code base lacks. Taken as a
    default argument, `SourceLocation where = SourceLocation::current()`, it
    names the caller's file and line, not the function's own: a log helper
    that takes it logs the step that called it. Any thread. */
struct SourceLocation
{
    const char* file = "";
    int line = 0;

#if defined(__GNUC__) || defined(__clang__) || (defined(_MSC_VER) && _MSC_VER >= 1926)
    static constexpr SourceLocation current (const char* callerFile = __builtin_FILE(),
                                             int callerLine = __builtin_LINE()) noexcept
    {
        return { callerFile, callerLine };
    }
#else
  #error "Debug::SourceLocation needs __builtin_FILE and __builtin_LINE"
#endif
};

//==============================================================================
/** Appends one line "code:::message:::file:::line:::\n" to Log.txt in the
    per-tag folder of the maker's data folder (see getLogFolder).

    One call is always exactly one line: messages carry text from the network,
    so control characters are written as escapes (see escapeForLog). When a
    line would take Log.txt past maxLogFileBytes, the file becomes Log.old.txt
    (replacing an older one) and a new Log.txt begins: a folder holds at most
    about twice that.

    Any thread may call it except the audio thread: it touches the file system.
    Calls are serialised, so lines from different threads never interleave.
    Every failure is swallowed; a tag that is not a plain folder name (empty,
    "." or "..", or holding a path separator) writes nothing.
*/
void DebugLog (int code, const juce::String& message, const char* sourceFile, int sourceLine, const char* tag);

/** The same line, with the file and line of `where`. */
inline void DebugLog (int code, const juce::String& message, SourceLocation where, const char* tag)
{
    DebugLog (code, message, where.file, where.line, tag);
}

/** The folder that holds the per-tag log folders: ~/.local/share/Morvanelle on
    Linux (XDG_DATA_HOME is honoured), ~/Library/Application Support/Morvanelle
    on macOS. */
juce::File getLogFolder();

/** The base name of a source path: what follows its last "/". */
juce::String sourceBaseName (const char* sourceFile);

/** True for a tag that names exactly one folder inside the log folder. */
bool isSafeTag (const juce::String& tag);

/** The size past which Log.txt is moved aside to Log.old.txt. */
constexpr juce::int64 maxLogFileBytes = 1024 * 1024;

/** Longest message text a line keeps, escapes counted; the rest becomes "...". */
constexpr size_t maxLogMessageBytes = 64 * 1024;

/** The text as UTF-8 with nothing in it that could break or hide a line:
    "\\" for a backslash, "\n", "\r", "\t", and "\xNN" for the other C0
    controls, DEL and the C1 controls; "\u2028" and "\u2029" for the Unicode
    line and paragraph separators. Cut at about `maxBytes` bytes, marked by
    "...". Any thread. */
std::string escapeForLog (const juce::String& text, size_t maxBytes = maxLogMessageBytes);
} // namespace Debug

/** Logs with the caller's own source location. */
#define QEL_LOG(code, message, tag) ::Debug::DebugLog ((code), (message), __FILE__, __LINE__, (tag))
