#pragma once

namespace Debug
{
//==============================================================================
/** Appends one line "code:::message:::file:::line:::\n" to Log.txt in the
    per-tag folder of the maker's data folder (see getLogFolder).

    Any thread may call it except the audio thread: it touches the file system.
    Calls are serialised, so lines from different threads never interleave.
    Every failure is swallowed; a tag that is not a plain folder name (empty,
    "." or "..", or holding a path separator) writes nothing.
*/
void DebugLog (int code, const juce::String& message, const char* sourceFile, int sourceLine, const char* tag);

/** The folder that holds the per-tag log folders: ~/.local/share/Morvanelle on
    Linux (XDG_DATA_HOME is honoured), ~/Library/Application Support/Morvanelle
    on macOS. */
juce::File getLogFolder();

/** The base name of a source path: what follows its last "/". */
juce::String sourceBaseName (const char* sourceFile);

/** True for a tag that names exactly one folder inside the log folder. */
bool isSafeTag (const juce::String& tag);
} // namespace Debug

/** Logs with the caller's own source location. */
#define QEL_LOG(code, message, tag) ::Debug::DebugLog ((code), (message), __FILE__, __LINE__, (tag))
