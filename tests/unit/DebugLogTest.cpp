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
    Debug::DebugLog (code, "through a helper", where, "VARDORC");
}

struct LogLine
{
    int code;
    juce::String message, file;
    int line;
};

// Each entry ends in ":::\n"; a message may span lines of its own.
std::vector<LogLine> linesOf (const juce::File& file)
{
    std::vector<LogLine> lines;
    for (auto rest = file.loadFileAsString(); rest.contains (":::\n");)
    {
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
    void SetUp() override { home = vardo::test::useFreshHome(); }

    juce::File logFile (const juce::String& tag) const
    {
        return home.getChildFile (".local/share/Morvanelle").getChildFile (tag).getChildFile ("Log.txt");
    }

    juce::File home;
};
} // namespace

TEST_F (DebugLogTest, FirstCallCreatesTheFoldersAndWritesOneLine)
{
    ASSERT_FALSE (home.getChildFile (".local").exists());

    Debug::DebugLog (2, "Timeout or error()", "/src/libs/qel_tcp_ip/TcpIp.cpp", 431, "VARDORC");

    const auto file = logFile ("VARDORC");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.loadFileAsString(), "2:::Timeout or error():::TcpIp.cpp:::431:::\n");
}

TEST_F (DebugLogTest, LinesAppendAndFieldsAreVerbatim)
{
    Debug::DebugLog (-7, "first", "a/b/c.cpp", 1, "VARDORC");
    Debug::DebugLog (0, juce::String::fromUTF8 ("multi:::part\nmessage \xc3\xa4"), "NoSlash.cpp", 22, "VARDORC");
    Debug::DebugLog (12, {}, "", 0, "VARDORC");

    EXPECT_EQ (logFile ("VARDORC").loadFileAsString(),
               juce::String::fromUTF8 ("-7:::first:::c.cpp:::1:::\n"
                                       "0:::multi:::part\nmessage \xc3\xa4:::NoSlash.cpp:::22:::\n"
                                       "12:::::::::0:::\n"));
}

TEST_F (DebugLogTest, EachTagHasItsOwnFile)
{
    Debug::DebugLog (1, "start", "x.cpp", 5, "VARDORC");
    Debug::DebugLog (2, "end", "x.cpp", 6, "Quorvalmentaxitrone");

    EXPECT_EQ (logFile ("VARDORC").loadFileAsString(), "1:::start:::x.cpp:::5:::\n");
    EXPECT_EQ (logFile ("Quorvalmentaxitrone").loadFileAsString(), "2:::end:::x.cpp:::6:::\n");
}

TEST_F (DebugLogTest, MacroRecordsTheCallersOwnFileAndLine)
{
    const int line = __LINE__ + 1;
    QEL_LOG (9, "here", "VARDORC");
    EXPECT_EQ (logFile ("VARDORC").loadFileAsString(),
               "9:::here:::DebugLogTest.cpp:::" + juce::String (line) + ":::\n");
}

TEST_F (DebugLogTest, AHelperTakingTheSourceLocationRecordsItsCaller)
{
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
    juce::ValueTree tree ("VARDORC");
    tree.setProperty (QEL::IDs::DEVICE_NAME, "VARDORC", nullptr);
    QEL::SafeAndLoad record (tree, "VARDORC");
    QEL::Broadcast broadcast (tree, "VARDORC");
    QEL::TcpIp client (record, tree);
    QEL::DeviceFinder finder (client, broadcast, tree, record);

    // The client: a request without a page, a probe of no address.
    tree.setProperty (QEL::IDs::DEVICE_IP, "no address", nullptr);
    EXPECT_EQ (client.getSite (0, {}, true, "127.0.0.2"), -3);
    EXPECT_EQ (client.checkSocketConnection(), -1);

    // The finder: a unit that answers every request with a short error page
    // (the request, then the probe).
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (QEL::TcpIp::httpPort, "127.0.0.2"));
    std::thread unit (
        [&listener]
        {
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
    unit.join();

    const auto lines = linesOf (logFile ("VARDORC"));
    ASSERT_EQ (lines.size(), 4u) << logFile ("VARDORC").loadFileAsString();

    EXPECT_EQ (lines[0].code, 202);
    EXPECT_EQ (lines[1].code, 3);
    EXPECT_TRUE (lines[2].message.contains ("find 404"));
    EXPECT_TRUE (lines[3].message.contains ("length is"));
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
    const auto maker = home.getChildFile (".local/share/Morvanelle");
    ASSERT_TRUE (maker.createDirectory().wasOk());
    ASSERT_TRUE (maker.getChildFile ("VARDORC").replaceWithText ("a plain file in the way"));

    Debug::DebugLog (1, "lost", "x.cpp", 1, "VARDORC");

    EXPECT_EQ (maker.getChildFile ("VARDORC").loadFileAsString(), "a plain file in the way");
    EXPECT_EQ (maker.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (DebugLogTest, TagsThatAreNotAPlainFolderNameWriteNothing)
{
    for (const auto* tag : { "", ".", "..", "../escape", "a/b", "a\\b", "/tmp" })
        Debug::DebugLog (1, "x", "x.cpp", 1, tag);

    EXPECT_FALSE (home.getChildFile (".local/share/escape").exists());
    const auto maker = home.getChildFile (".local/share/Morvanelle");
    EXPECT_EQ (maker.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    EXPECT_FALSE (home.getChildFile (".local/share/Log.txt").exists());
}

TEST_F (DebugLogTest, XdgDataHomeIsHonoured)
{
    const auto elsewhere = home.getChildFile ("xdg-data");
    ::setenv ("XDG_DATA_HOME", elsewhere.getFullPathName().toRawUTF8(), 1);
    Debug::DebugLog (3, "moved", "x.cpp", 1, "VARDORC");
    ::unsetenv ("XDG_DATA_HOME");

    EXPECT_TRUE (elsewhere.getChildFile ("Morvanelle/VARDORC/Log.txt").existsAsFile());
}

TEST_F (DebugLogTest, LinesFromManyThreadsNeverInterleave)
{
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
        const auto expected = code + ":::" + juce::String::repeatedString (code, 300) + ":::w.cpp:::";
        ASSERT_TRUE (line.startsWith (expected)) << line.substring (0, 80);
    }
}
