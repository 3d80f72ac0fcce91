#include <gtest/gtest.h>
#include <qel_broadcast/qel_broadcast.h>
#include <qel_debug/qel_debug.h>
#include <qel_device_finder/qel_device_finder.h>
#include <qel_preset_panel/qel_preset_panel.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include "QELDevice.h"
#include "TestEnvironment.h"

#include <climits>
#include <cstring>
#include <string>

// Regression tests for the faults the fuzzers (fuzz/) found: malformed UTF-8
// from outside made juce::String overrun its buffers, a huge Content-Length
// overflowed the HTTP client's sum, and a processing instruction followed by
// text inside an element froze the XML parser.

namespace IDs = QEL::IDs;

namespace
{
juce::String text (const std::string& bytes)
{
    return QEL::textFromUtf8Bytes (bytes.data(), bytes.size());
}

// A String is only safe to copy and search when it holds well-formed UTF-8.
void expectSound (const juce::String& s)
{
    const auto* raw = s.toRawUTF8();
    EXPECT_TRUE (QEL::isWellFormedUtf8 (raw, std::strlen (raw))) << raw;
    EXPECT_EQ (s.getNumBytesAsUTF8(), std::strlen (raw));
}

const juce::String fffd = juce::String::charToString ((juce::juce_wchar) 0xfffd);

// The first input that overran: a status line with a run of continuation bytes.
const std::string malformedAnswer = "HTTP/1.1 20" + std::string (18, '\x80')
                                    + "0 OK\r\nContent-Length: 5\r\n\r\n\xc0\x80" "abc";

std::string chunkOf (const std::string& xml)
{
    std::string chunk ("VC2!");
    const auto length = (uint32_t) xml.size() + 1;
    for (int i = 0; i < 4; ++i)
        chunk += (char) ((length >> (8 * i)) & 0xff);
    return chunk + xml + '\0';
}
} // namespace

TEST (OutsideText, WellFormedBytesGiveWhatFromUtf8Gives)
{
    for (const auto& bytes : { std::string(), std::string ("plain"), std::string ("\xc3\xa4 \xe2\x82\xac \xf0\x9d\x84\x9e"),
                                     std::string ("cut\0here", 8), std::string ("\xef\xbf\xbd") })
    {
        EXPECT_TRUE (QEL::isWellFormedUtf8 (bytes.data(), bytes.size()));
        EXPECT_EQ (text (bytes), juce::String::fromUTF8 (bytes.data(), (int) bytes.size())) << bytes;
    }
    EXPECT_EQ (text (std::string ("cut\0here", 8)), "cut");
}

TEST (OutsideText, EveryMalformedByteBecomesOneReplacementCharacter)
{
    struct Case
    {
        std::string bytes;
        juce::String expected;
    };
    const Case cases[] = {
        { "\x80", fffd },
        { "a\xc0\x80" "b", "a" + fffd + fffd + "b" },                // overlong NUL
        { "\xc1\x81", fffd + fffd },                                 // overlong 'A'
        { "\xe0\x80\x80", fffd + fffd + fffd },                      // overlong
        { "\xed\xa0\x80", fffd + fffd + fffd },                      // surrogate
        { "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd },           // above U+10FFFF
        { "\xf5\x80", fffd + fffd },
        { "x\xe2\x82", "x" + fffd + fffd },                          // cut at the end
        { "\xe2\x82x", fffd + fffd + "x" },                          // cut in the middle
        { "ok \xc3\xa4\xff", "ok " + juce::String::charToString ((juce::juce_wchar) 0xe4) + fffd },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (QEL::isWellFormedUtf8 (c.bytes.data(), c.bytes.size()));
        const auto result = text (c.bytes);
        EXPECT_EQ (result, c.expected);
        expectSound (result);
    }
}

TEST (OutsideText, AMalformedHttpAnswerIsJudgedWithoutOverrunning)
{
    const auto answer = text (malformedAnswer);
    expectSound (answer);
    expectSound (answer.fromFirstOccurrenceOf (" ", false, false));
    EXPECT_FALSE (QEL::DeviceFinder::isNotFoundAnswer (answer));
    EXPECT_EQ (QEL::DeviceFinder::judgeDeviceAnswer (answer, "VARDORC", {}, "Vardo"), -1);
    EXPECT_EQ (QEL::DeviceFinder::serialFromDeviceAnswer (answer), "Error");
    EXPECT_EQ (QEL::DeviceFinder::parseInfoAnswer (answer).kind, QEL::DeviceFinder::InfoAnswer::Kind::noPort);

    const auto headerEnd = malformedAnswer.find ("\r\n\r\n");
    EXPECT_EQ (QEL::TcpIp::expectedAnswerLength (malformedAnswer.data(), malformedAnswer.size()),
               (int64_t) headerEnd + 4 + 5);
}

TEST (OutsideText, AnAbsurdContentLengthIsNoLength)
{
    const auto answer = [] (const std::string& length)
    { return "HTTP/1.1 200 OK\r\nContent-Length: " + length + "\r\n\r\n{}"; };

    // The first used to overflow the sum of header and body length.
    for (const auto* length : { "1111111111111111111157", "9223372036854775807", "-5", "524289" })
    {
        const auto a = answer (length);
        EXPECT_EQ (QEL::TcpIp::expectedAnswerLength (a.data(), a.size()), -1) << length;
    }

    const auto plain = answer ("2");
    EXPECT_EQ (QEL::TcpIp::expectedAnswerLength (plain.data(), plain.size()), (int64_t) plain.size());
}

TEST (OutsideText, AMalformedDiscoveryAnswerIsRecordedAsText)
{
    vardo::test::useFreshHome();
    juce::ValueTree tree ("VARDORC");
    QEL::Broadcast broadcast (tree, "VARDORC");

    const std::string answer ("Morvane VARDORC SNR: \"10\x80\x80\x80" "00002\" IP 127.0.0.2");
    broadcast.takeAnswer (answer.data(), (int) answer.size(), 0x7f000002u);

    EXPECT_EQ (broadcast.getLastAnswerIp(), "127.0.0.2");
    EXPECT_EQ (tree[IDs::SERIAL].toString(), "10" + fffd + fffd + fffd + "00002");
    expectSound (tree[IDs::SERIAL].toString());
    EXPECT_TRUE (broadcast.containsIP ("127.0.0.2"));
}

TEST (OutsideXml, TheDeclarationAtTheStartIsTheOnlyProcessingInstruction)
{
    EXPECT_NE (QEL::parseOutsideXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VARDORC a=\"1\"/>"), nullptr);
    EXPECT_NE (QEL::parseOutsideXml ("  <VARDORC><PARAM id=\"1\" value=\"2\"/></VARDORC>"), nullptr);

    // Each of these used to freeze the framework's parser, or is refused alike.
    EXPECT_EQ (QEL::parseOutsideXml ("<a><?x?>b</a>"), nullptr);
    EXPECT_EQ (QEL::parseOutsideXml ("<?xml version=\"1.0\"?><VARDORC><?xml version=\"2.0\"?>OVER</VARDORC>"), nullptr);
    EXPECT_EQ (QEL::parseOutsideXml ("<?xml-stylesheet href=\"a\"?><VARDORC/>"), nullptr);
    EXPECT_EQ (QEL::parseOutsideXml ("<?xml version=\"1.0\""), nullptr);
}

TEST (OutsideXml, HostChunksWithAnInstructionOrMalformedTextAreSafe)
{
    const auto frozen = chunkOf ("<?xml version=\"1.0\"?><VARDORC><PARAM id=\"1\"><?pi?>text</PARAM></VARDORC>");
    EXPECT_EQ (QELDevice::decodeChunk (frozen.data(), (int) frozen.size()), nullptr);

    const auto malformed = chunkOf ("<VARDORC presetName=\"a\xc0\x80" "b\"/>");
    const auto xml = QELDevice::decodeChunk (malformed.data(), (int) malformed.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "a" + fffd + fffd + "b");
}

TEST (OutsideXml, PresetFilesAreReadAsTheFrameworkReadsThemButSafely)
{
    const auto folder = vardo::test::useFreshHome();
    const auto file = folder.getChildFile ("p.fxb");

    const std::string malformed ("\xef\xbb\xbf<VARDORC presetName=\"\x80\"/>");
    ASSERT_TRUE (file.replaceWithData (malformed.data(), malformed.size()));
    EXPECT_EQ (Service::PresetManager::readPresetText (file), "<VARDORC presetName=\"" + fffd + "\"/>");

    ASSERT_TRUE (file.replaceWithText (juce::String::fromUTF8 ("<VARDORC a=\"\xc3\xa4\"/>"), true, true, nullptr)); // UTF-16, marked
    EXPECT_EQ (Service::PresetManager::readPresetText (file),
               "<VARDORC a=\"" + juce::String::charToString ((juce::juce_wchar) 0xe4) + "\"/>");

    EXPECT_EQ (Service::PresetManager::readPresetText (folder.getChildFile ("missing.fxb")), juce::String());
}
