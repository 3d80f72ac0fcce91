#include <gtest/gtest.h>
#include <qel_debug/qel_debug.h>

#include "TestEnvironment.h"

namespace
{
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
