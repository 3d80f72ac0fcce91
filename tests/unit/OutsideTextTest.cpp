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

//==============================================================================
namespace
{
std::string repeated (const std::string& s, size_t times)
{
    std::string out;
    out.reserve (s.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += s;
    return out;
}

// `levels` elements, each inside the last, from `open` and `close`.
juce::String nestedXml (const std::string& open, const std::string& close, size_t levels)
{
    return juce::String::fromUTF8 ((repeated (open, levels) + repeated (close, levels)).c_str());
}

constexpr size_t oneMegabyte = 1 << 20;
constexpr size_t largestDatagram = 65507; // the largest UDP payload over IPv4

// The form of the chunks and presets the plug-in writes, with the rest of
// what the parser reads around elements.
const char* const chunkXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment </VARDORC> -->
<VARDORC DEVICE_NAME="VARDORC" DEVICE_IP="127.0.0.2" presetName="a &lt;b&gt; &amp; 'c' &#10;&#xe4;"
         UDP_JSON_DATA_KNOBS="{&quot;knobs&quot;: [[1, 0, 1, 0, 1], [128, 0, 255, 0, 1]]}&quot;" other='x"/>y'>
  <PARAM id="0" value="1.0"><MANUAL_OVERRIDE MANUAL_OVERRIDE="1"/></PARAM>
  <PARAM id="1" value="128.0" ><MANUAL_OVERRIDE MANUAL_OVERRIDE="0" /></PARAM >
  <DEVICE_IP_LIST><DEVICE_IP DEVICE_IP="127.0.0.2" SERIAL="1000000002"/></DEVICE_IP_LIST>
  <NOTE><![CDATA[<PARAM> </NOTE>]]> text &gt; &#60; more</NOTE>
</VARDORC>
trailing text the parser never reads <<<)";
} // namespace

TEST (OutsideXml, DocumentsThePluginWritesStillParse)
{
    const auto xml = QEL::parseOutsideXml (chunkXml);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 4);
    EXPECT_EQ (xml->getStringAttribute ("presetName"),
               "a <b> & 'c' \n" + juce::String::charToString ((juce::juce_wchar) 0xe4));
    EXPECT_EQ (xml->getStringAttribute ("other"), "x\"/>y");
    EXPECT_EQ (xml->getChildByName ("DEVICE_IP_LIST")->getChildElement (0)->getStringAttribute ("SERIAL"), "1000000002");

    // A chunk and a preset file take the same way.
    const auto chunk = chunkOf (chunkXml);
    EXPECT_NE (QELDevice::decodeChunk (chunk.data(), (int) chunk.size()), nullptr);
    const auto file = vardo::test::useFreshHome().getChildFile ("p.fxb");
    ASSERT_TRUE (file.replaceWithText (chunkXml));
    EXPECT_NE (QEL::parseOutsideXml (Service::PresetManager::readPresetText (file)), nullptr);

    // Many elements side by side are no depth.
    const auto wide = "<VARDORC>" + repeated ("<PARAM id=\"1\" value=\"2\"/><A></A>", 20000) + "</VARDORC>";
    EXPECT_NE (QEL::parseOutsideXml (juce::String (wide)), nullptr);
}

TEST (OutsideXml, NestingDeeperThanTheLimitIsRefusedBeforeTheParser)
{
    const auto limit = (size_t) QEL::maxOutsideNesting;
    EXPECT_NE (QEL::parseOutsideXml (nestedXml ("<a>", "</a>", limit)), nullptr);
    EXPECT_NE (QEL::parseOutsideXml (nestedXml ("<a x='1'>", "</a>", limit - 1) + "<b/>"), nullptr);
    EXPECT_EQ (QEL::parseOutsideXml (nestedXml ("<a>", "</a>", limit + 1)), nullptr);

    // About 1 MB of nesting each, every one of which the parser would follow
    // until the stack runs out: markup that looks like a close inside a
    // comment, a CDATA section or a quoted value, self-closing look-alikes,
    // and a character reference the parser reads past its closing quote.
    struct Case
    {
        std::string open, close;
    };
    const Case cases[] = {
        { "<a>", "</a>" },
        { "<a>", "" },
        { "<VARDORC><!-- </VARDORC> -->", "</VARDORC>" },
        { "<a><![CDATA[</a>]]>", "</a>" },
        { "<a x=\"/>\" y='</a>'>", "</a>" },
        { "<a x=\"&#123456789012\"/>\">", "</a>" },
        { "<a <!-- /> -->>", "</a>" },
        { "<a\n\t>text &amp; <!---->", "</a\n>" },
    };
    for (const auto& c : cases)
    {
        const auto levels = oneMegabyte / (c.open.size() + c.close.size());
        const auto text = nestedXml (c.open, c.close, levels);
        EXPECT_EQ (QEL::parseOutsideXml (text), nullptr) << c.open;
        const auto chunk = chunkOf (text.toStdString());
        EXPECT_EQ (QELDevice::decodeChunk (chunk.data(), (int) chunk.size()), nullptr) << c.open;
    }
}

TEST (OutsideXml, MarkupTheScanCannotFollowIsRefused)
{
    for (const auto* xml : { "<!DOCTYPE a [<!ENTITY e \"<a>\">]><a>&e;</a>", "<a>&e;</a>", "<a x=\"&#xd800;\"/>",
                             "<a>&#1114112;</a>", "<a>&#0;</a>", "<a x=1/>", "<a \"x\"/>", "<a><!-- open</a>",
                             "<a><![CDATA[open</a>", "<a>", "<a></", "< a/>" })
        EXPECT_EQ (QEL::parseOutsideXml (xml), nullptr) << xml;
}

//==============================================================================
TEST (OutsideJson, DatagramsAndStoredKnobTextStillParse)
{
    juce::var parsed;
    const auto datagram = "{\"knobs\":[[10,0,0,0,false],[128,0,255,0,true],[0.5,0,1,0,0]],\"comp\":-12}";
    ASSERT_TRUE (QEL::parseOutsideJson (datagram, parsed).wasOk());
    EXPECT_EQ ((int) parsed["knobs"][1][0], 128);
    EXPECT_TRUE ((bool) parsed["knobs"][1][4]);
    EXPECT_EQ ((int) parsed["comp"], -12);

    // Whatever the framework's parser makes of a text within the limit, this makes too.
    for (const auto* json : { "[]", "{}", "{\"a\": 1}", "[1, 2", "{\"a\" 1}", "\"text\"", "", "[[[[]]]]]]]]" })
    {
        juce::var mine, theirs;
        const auto result = QEL::parseOutsideJson (json, mine);
        EXPECT_EQ (result.wasOk(), juce::JSON::parse (json, theirs).wasOk()) << json;
        EXPECT_EQ (juce::JSON::toString (mine), juce::JSON::toString (theirs)) << json;
    }
}

TEST (OutsideJson, NestingDeeperThanTheLimitIsRefused)
{
    const auto limit = (size_t) QEL::maxOutsideNesting;
    const auto text = [] (const std::string& s) { return juce::String::fromUTF8 (s.c_str()); };

    struct Case
    {
        std::string json;
        bool accepted;
    };
    const Case cases[] = {
        { repeated ("[", limit) + repeated ("]", limit), true },
        { repeated ("{\"a\":", limit) + "1" + repeated ("}", limit), true },
        { repeated ("[", limit + 1) + repeated ("]", limit + 1), false },
        { repeated ("[{\"a\":", (limit + 1) / 2) + repeated ("}]", (limit + 1) / 2), false },
        // A whole datagram of nesting, open only and closed.
        { repeated ("[", largestDatagram), false },
        { repeated ("[", largestDatagram / 2) + repeated ("]", largestDatagram / 2), false },
        // Brackets inside strings, of either quote and after escapes, do not count...
        { "{\"a\":\"" + repeated ("[{", 1000) + "\\\"" + repeated ("[", 1000) + "\"}", true },
        { "['" + repeated ("[", 1000) + "\\'" + repeated ("{", 1000) + "\"']", true },
        // ...but an escaped backslash ends its string, and closers after the end do not hide openers.
        { "[\"\\\\\"," + repeated ("[", limit) + repeated ("]", limit) + "]", false },
        { repeated ("]", 1000) + repeated ("[", limit + 1), false },
        // The parser takes any character after a minus as a digit, a quote too.
        { "[- \"," + repeated ("[", limit) + repeated ("]", limit) + "]", false },
    };
    for (const auto& c : cases)
    {
        juce::var parsed (1);
        const auto result = QEL::parseOutsideJson (text (c.json), parsed);
        EXPECT_EQ (result.wasOk(), c.accepted) << c.json.substr (0, 80);
        if (! c.accepted)
        {
            EXPECT_TRUE (parsed.isVoid());
        }
    }
}
