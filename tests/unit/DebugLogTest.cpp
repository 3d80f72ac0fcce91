/*
 * Tests the Debug log writer through the files it leaves under a fresh home folder. Each call
 * appends one line "code:::message:::file:::line:::" with only the source file's last path part,
 * control characters escaped and an overlong message cut; a file at its size limit moves to
 * Log.old.txt; each tag gets a folder of its own and tags that are not a plain folder name are
 * refused. Further tests check that QEL_LOG and helpers taking a SourceLocation record their
 * caller, that two failing steps of the HTTP client and of the device finder log distinct lines,
 * and that concurrent writers never interleave.
 */
#include <gtest/gtest.h>
#include <qel_broadcast/qel_broadcast.h>
#include <qel_debug/qel_debug.h>
#include <qel_device_finder/qel_device_finder.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include "TestEnvironment.h"

#include <thread>

namespace
{
// A log helper of the form the network classes use.
void logThroughHelper (int code, Debug::SourceLocation where = Debug::SourceLocation::current())
{
    // `where` is filled in at the call site by its default argument, so the log records the
    // helper's caller rather than this line.
    Debug::DebugLog (code, "through a helper", where, "VARDORC");
}

// One log entry split back into its four fields.
struct LogLine
{
    int code;
    juce::String message, file;
    int line;
};

// Each entry ends in ":::\n".
std::vector<LogLine> linesOf (const juce::File& file)
{
    std::vector<LogLine> lines;
    for (auto rest = file.loadFileAsString(); rest.contains (":::\n");)
    {
        // Entries are cut at the terminator; text after the last terminator is not counted as an
        // entry.
        const auto entry = rest.upToFirstOccurrenceOf (":::\n", false, false);
        rest = rest.fromFirstOccurrenceOf (":::\n", false, false);

        const auto line = entry.fromLastOccurrenceOf (":::", false, false);
        const auto head = entry.upToLastOccurrenceOf (":::", false, false);
        const auto sourceFile = head.fromLastOccurrenceOf (":::", false, false);
        const auto codeAndMessage = head.upToLastOccurrenceOf (":::", false, false);
        lines.push_back ({ codeAndMessage.upToFirstOccurrenceOf (":::", false, false).getIntValue(),
                           codeAndMessage.fromFirstOccurrenceOf (":::", false, false), sourceFile,
                           line.getIntValue() });
    }
    return lines;
}
class DebugLogTest : public ::testing::Test
{
protected:
    // Every test starts with a new, empty home, so no log exists before its first call.
    void SetUp() override { home = vardo::test::useFreshHome(); }

    juce::File logFile (const juce::String& tag) const
    {
        // The log's place with XDG_DATA_HOME unset: <home>/.local/share/Morvanelle/<tag>/Log.txt.
        return home.getChildFile (".local/share/Morvanelle").getChildFile (tag).getChildFile ("Log.txt");
    }

    juce::File home;
};
} // namespace

TEST_F (DebugLogTest, FirstCallCreatesTheFoldersAndWritesOneLine)
{
    // Nothing under .local exists yet, so the call below must create the whole folder chain
    // itself.
    ASSERT_FALSE (home.getChildFile (".local").exists());

    // A full path is passed, but only "TcpIp.cpp" is expected in the line.
    Debug::DebugLog (2, "Timeout or error()", "/src/libs/qel_tcp_ip/TcpIp.cpp", 431, "VARDORC");

    const auto file = logFile ("VARDORC");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.loadFileAsString(), "2:::Timeout or error():::TcpIp.cpp:::431:::\n");
}

TEST_F (DebugLogTest, LinesAppendAndPrintableFieldsAreVerbatim)
{
    Debug::DebugLog (-7, "first", "a/b/c.cpp", 1, "VARDORC");
    Debug::DebugLog (0, juce::String::fromUTF8 ("multi:::part message \xc3\xa4 \xe2\x82\xac"), "NoSlash.cpp", 22, "VARDORC");
    // An empty message and empty file leave empty fields: "12", then three separators with nothing
    // between, then "0:::".
    Debug::DebugLog (12, {}, "", 0, "VARDORC");

    EXPECT_EQ (logFile ("VARDORC").loadFileAsString(),
               juce::String::fromUTF8 ("-7:::first:::c.cpp:::1:::\n"
                                       "0:::multi:::part message \xc3\xa4 \xe2\x82\xac:::NoSlash.cpp:::22:::\n"
                                       "12:::::::::0:::\n"));
}

// Messages carry the unit's text (a short page, an answer): whatever it holds,
// one call is one line, and no control character reaches the file raw.
TEST_F (DebugLogTest, ControlCharactersAreWrittenAsEscapes)
{
    const auto ch = [] (juce::juce_wchar c) { return juce::String::charToString (c); };
    const std::pair<juce::String, const char*> cases[] = {
        { "HTTP/1.1 200 OK\r\nX: y\r\n\r\nbody", "HTTP/1.1 200 OK\\r\\nX: y\\r\\n\\r\\nbody" },
        { "a\tb", "a\\tb" },
        { "fake:::1:::\n7:::forged", "fake:::1:::\\n7:::forged" },
        { "\x1b[2J" "esc", "\\x1b[2Jesc" },
        { ch (1) + ch (0x1f) + ch (0x7f), "\\x01\\x1f\\x7f" },
        { ch (0x80) + ch (0x85) + ch (0x9f) + ch (0xa0), "\\x80\\x85\\x9f\xc2\xa0" }, // C1, then a printable
        { "line" + ch (0x2028) + "para" + ch (0x2029), "line\\u2028para\\u2029" },
        { "C:\\path\\n", "C:\\\\path\\\\n" }, // a backslash is never read as an escape
    };

    for (const auto& [message, expected] : cases)
        Debug::DebugLog (5, message, "src/Unit.cpp", 3, "VARDORC");

    const auto text = logFile ("VARDORC").loadFileAsString();
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    // Splitting on "\n" yields one more token than there are newlines, so one escaped message per
    // line means exactly cases + 1 tokens.
    ASSERT_EQ (lines.size(), (int) std::size (cases) + 1) << text; // the last is empty
    EXPECT_TRUE (lines[lines.size() - 1].isEmpty());

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (lines[(int) i], "5:::" + juce::String::fromUTF8 (cases[i].second) + ":::Unit.cpp:::3:::");
        for (auto p = lines[(int) i].getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // Checks every character, so any raw control character would be caught even where the
            // expected string happened to match.
            EXPECT_FALSE (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029)
                << "raw control character " << (int) c << " in line " << i;
        }
    }
}

TEST_F (DebugLogTest, AnOverlongMessageIsCutToOneBoundedLine)
{
    // Each newline escapes to two characters, so the escaped text is about twice
    // maxLogMessageBytes and has to be cut.
    const auto message = juce::String::repeatedString ("\n", (int) Debug::maxLogMessageBytes);
    Debug::DebugLog (6, message, "x.cpp", 1, "VARDORC");

    const auto text = logFile ("VARDORC").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("6:::\\n\\n"));
    EXPECT_TRUE (text.endsWith ("\\n...:::x.cpp:::1:::\n"));
    // 32 bytes of slack cover the code, separators, file name and line number around the cut
    // message.
    EXPECT_LE ((size_t) text.length(), Debug::maxLogMessageBytes + 32);
    // The only newline is the line's own terminator at the very end.
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1);
}

TEST_F (DebugLogTest, AFullLogIsMovedAsideAndOneOlderFileKept)
{
    const auto file = logFile ("VARDORC");
    const auto old = file.getSiblingFile ("Log.old.txt");
    const auto line = juce::String ("1:::next:::x.cpp:::2:::\n");

    // Room for the line to the byte: it is appended.
    Debug::DebugLog (1, "first", "x.cpp", 1, "VARDORC");
    // "1:::first:::x.cpp:::1:::\n" is 25 bytes and `line` is 24, so the fill is the limit minus 49
    // and the next line lands exactly on the limit.
    const auto fill = juce::String::repeatedString ("a", (int) (Debug::maxLogFileBytes - file.getSize() - line.length()));
    ASSERT_TRUE (file.appendText (fill, false, false, nullptr));
    Debug::DebugLog (1, "next", "x.cpp", 2, "VARDORC");
    EXPECT_EQ (file.getSize(), Debug::maxLogFileBytes);
    EXPECT_FALSE (old.exists());

    // One byte more would pass the limit: the full file becomes the old one.
    const auto full = file.loadFileAsString();
    // The file is already at the limit, so this line would pass it: the file is renamed to
    // Log.old.txt and the line starts a new Log.txt.
    Debug::DebugLog (1, "next", "x.cpp", 2, "VARDORC");
    EXPECT_EQ (old.loadFileAsString(), full);
    EXPECT_EQ (file.loadFileAsString(), line);

    // The next rotation replaces the old file.
    ASSERT_TRUE (file.appendText (juce::String::repeatedString ("b", (int) Debug::maxLogFileBytes), false, false, nullptr));
    const auto second = file.loadFileAsString();
    Debug::DebugLog (1, "next", "x.cpp", 2, "VARDORC");
    EXPECT_EQ (old.loadFileAsString(), second);
    EXPECT_EQ (file.loadFileAsString(), line);
    // Only Log.txt and Log.old.txt remain after two rotations.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}

TEST_F (DebugLogTest, ALongRunKeepsTheFolderNearTwiceTheLimit)
{
    const auto message = juce::String::repeatedString ("x", 1000);
    // Lines of just over 1000 bytes, about five files' worth, so several rotations happen during
    // the run.
    const int calls = (int) (5 * Debug::maxLogFileBytes / 1000);
    for (int i = 0; i < calls; ++i)
        Debug::DebugLog (i, message, "x.cpp", i, "VARDORC");

    const auto folder = logFile ("VARDORC").getParentDirectory();
    const auto files = folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    ASSERT_EQ (files.size(), 2);
    juce::int64 total = 0;
    for (const auto& f : files)
    {
        EXPECT_LE (f.getSize(), Debug::maxLogFileBytes) << f.getFileName();
        total += f.getSize();
    }
    // More than one file's worth survives, so the older file is kept alongside the new one.
    EXPECT_GT (total, Debug::maxLogFileBytes);

    // Nothing is lost at a rotation: the two files hold the newest lines in order.
    const auto codes = [&folder] (const char* name)
    {
        auto lines = juce::StringArray::fromLines (folder.getChildFile (name).loadFileAsString());
        lines.removeEmptyStrings();
        return std::make_pair (lines[0].getIntValue(), lines[lines.size() - 1].getIntValue());
    };
    const auto [oldFirst, oldLast] = codes ("Log.old.txt");
    const auto [first, last] = codes ("Log.txt");
    EXPECT_LT (oldFirst, oldLast);
    // Consecutive codes across the two files show no line was lost or repeated at the last
    // rotation.
    EXPECT_EQ (oldLast + 1, first);
    EXPECT_EQ (last, calls - 1);
}

TEST_F (DebugLogTest, EachTagHasItsOwnFile)
{
    Debug::DebugLog (1, "start", "x.cpp", 5, "VARDORC");
    // A different tag writes into a folder of its own, leaving the first tag's file untouched.
    Debug::DebugLog (2, "end", "x.cpp", 6, "Quorvalmentaxitrone");

    EXPECT_EQ (logFile ("VARDORC").loadFileAsString(), "1:::start:::x.cpp:::5:::\n");
    EXPECT_EQ (logFile ("Quorvalmentaxitrone").loadFileAsString(), "2:::end:::x.cpp:::6:::\n");
}

TEST_F (DebugLogTest, MacroRecordsTheCallersOwnFileAndLine)
{
    // The macro stands on the next line, so that is the line it must record.
    const int line = __LINE__ + 1;
    QEL_LOG (9, "here", "VARDORC");
    EXPECT_EQ (logFile ("VARDORC").loadFileAsString(),
               "9:::here:::DebugLogTest.cpp:::" + juce::String (line) + ":::\n");
}

TEST_F (DebugLogTest, AHelperTakingTheSourceLocationRecordsItsCaller)
{
    // The two helper calls sit on consecutive lines, so their entries must carry line and line +
    // 1.
    const int line = __LINE__ + 1;
    logThroughHelper (4);
    logThroughHelper (5);
    EXPECT_EQ (logFile ("VARDORC").loadFileAsString(),
               "4:::through a helper:::DebugLogTest.cpp:::" + juce::String (line) + ":::\n"
               "5:::through a helper:::DebugLogTest.cpp:::" + juce::String (line + 1) + ":::\n");
}

// Each step that fails logs its own line: two different steps of the HTTP
// client, and of the device finder, must name their file and two different
// lines (a helper that names itself gives one line for all).
TEST_F (DebugLogTest, TheHttpClientAndTheDeviceFinderNameTheStepThatLogs)
{
    // The network objects share one tree whose device name matches the log tag, and their failures
    // are expected in that tag's log.
    juce::ValueTree tree ("VARDORC");
    tree.setProperty (QEL::IDs::DEVICE_NAME, "VARDORC", nullptr);
    QEL::SafeAndLoad record (tree, "VARDORC");
    QEL::Broadcast broadcast (tree, "VARDORC");
    QEL::TcpIp client (record, tree);
    QEL::DeviceFinder finder (client, broadcast, tree, record);

    // The client: a request without a page, a probe of no address.
    tree.setProperty (QEL::IDs::DEVICE_IP, "no address", nullptr);
    // Each of these two client calls fails at a different step, giving the first two log lines.
    EXPECT_EQ (client.getSite (0, {}, true, "127.0.0.2"), -3);
    EXPECT_EQ (client.checkSocketConnection(), -1);

    // The finder: a unit that answers every request with a short error page
    // (the request, then the probe).
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (QEL::TcpIp::httpPort, "127.0.0.2"));
    std::thread unit (
        [&listener]
        {
            // Serves exactly two connections, the finder's request and then its probe, each
            // answered with a 404 and an empty body.
            for (int i = 0; i < 2; ++i)
                if (std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() })
                {
                    char request[512];
                    connection->read (request, (int) sizeof (request), false);
                    const std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
                    connection->write (answer.data(), (int) answer.size());
                }
        });
    tree.setProperty (QEL::IDs::DEVICE_IP, "127.0.0.2", nullptr);
    EXPECT_EQ (finder.checkRightDevice (0), -1);
    // Joined only after the finder has returned, when both connections have been served.
    unit.join();

    const auto lines = linesOf (logFile ("VARDORC"));
    // Two lines from the client calls and two from the finder.
    ASSERT_EQ (lines.size(), 4u) << logFile ("VARDORC").loadFileAsString();

    EXPECT_EQ (lines[0].code, 202);
    EXPECT_EQ (lines[1].code, 3);
    EXPECT_TRUE (lines[2].message.contains ("find 404"));
    EXPECT_TRUE (lines[3].message.contains ("length is"));
    // Within each pair the file must match and the lines differ, so each step logs from its own
    // place.
    for (const auto& pair : { std::make_pair (lines[0], lines[1]), std::make_pair (lines[2], lines[3]) })
    {
        EXPECT_EQ (pair.first.file, pair.second.file);
        EXPECT_GT (pair.first.line, 0);
        EXPECT_NE (pair.first.line, pair.second.line) << pair.first.file;
    }
    EXPECT_EQ (lines[0].file, "TcpIp.cpp");
    EXPECT_EQ (lines[2].file, "DeviceFinder.cpp");
    // In the order the steps stand in the source.
    EXPECT_LT (lines[0].line, lines[1].line);
    EXPECT_LT (lines[2].line, lines[3].line);
}

TEST_F (DebugLogTest, TagFolderThatCannotBeCreatedWritesNothing)
{
    // A plain file with the tag's name blocks the tag's folder from being created.
    const auto maker = home.getChildFile (".local/share/Morvanelle");
    ASSERT_TRUE (maker.createDirectory().wasOk());
    ASSERT_TRUE (maker.getChildFile ("VARDORC").replaceWithText ("a plain file in the way"));

    Debug::DebugLog (1, "lost", "x.cpp", 1, "VARDORC");

    EXPECT_EQ (maker.getChildFile ("VARDORC").loadFileAsString(), "a plain file in the way");
    // Nothing else was written, not even a folder beside the blocking file.
    EXPECT_EQ (maker.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (DebugLogTest, TagsThatAreNotAPlainFolderNameWriteNothing)
{
    // Each of these is empty, a dot name, contains a separator or is absolute, and every one must
    // be refused.
    for (const auto* tag : { "", ".", "..", "../escape", "a/b", "a\\b", "/tmp" })
        Debug::DebugLog (1, "x", "x.cpp", 1, tag);

    EXPECT_FALSE (home.getChildFile (".local/share/escape").exists());
    const auto maker = home.getChildFile (".local/share/Morvanelle");
    EXPECT_EQ (maker.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_FALSE (home.getChildFile (".local/share/Log.txt").exists());
}

TEST_F (DebugLogTest, XdgDataHomeIsHonoured)
{
    // With XDG_DATA_HOME set the log goes to <XDG_DATA_HOME>/Morvanelle/<tag> instead; it is unset
    // again right after so later tests see the default.
    const auto elsewhere = home.getChildFile ("xdg-data");
    ::setenv ("XDG_DATA_HOME", elsewhere.getFullPathName().toRawUTF8(), 1);
    Debug::DebugLog (3, "moved", "x.cpp", 1, "VARDORC");
    ::unsetenv ("XDG_DATA_HOME");

    EXPECT_TRUE (elsewhere.getChildFile ("Morvanelle/VARDORC/Log.txt").existsAsFile());
}

TEST_F (DebugLogTest, LinesFromManyThreadsNeverInterleave)
{
    // 8 threads of 200 lines, each message 300 copies of the thread's digit, all into one file.
    constexpr int threads = 8, linesPerThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back (
            [t]
            {
                const auto message = juce::String::repeatedString (juce::String (t), 300);
                for (int i = 0; i < linesPerThread; ++i)
                    Debug::DebugLog (t, message, "w.cpp", i, "VARDORC");
            });
    for (auto& w : writers)
        w.join();

    juce::StringArray lines;
    lines.addLines (logFile ("VARDORC").loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), threads * linesPerThread);

    for (const auto& line : lines)
    {
        const auto code = line.upToFirstOccurrenceOf (":::", false, false);
        // A line's message must be its own code repeated 300 times, so any mix of two writers'
        // text fails the check.
        const auto expected = code + ":::" + juce::String::repeatedString (code, 300) + ":::w.cpp:::";
        ASSERT_TRUE (line.startsWith (expected)) << line.substring (0, 80);
    }
}
