#pragma once

namespace QEL
{
//==============================================================================
/** Text from bytes that come from outside (datagrams, HTTP answers, host
    chunks, preset files), read as UTF-8.

    The framework's String must only ever hold well-formed UTF-8: built by
    String::fromUTF8 from malformed bytes (a stray continuation byte, an
    overlong form, a cut sequence), its later copies and searches measure one
    length and copy another, and read and write past their buffers. So every
    byte sequence that is not well-formed UTF-8 (RFC 3629: no overlong forms,
    no surrogates, nothing above U+10FFFF) becomes U+FFFD here, one per byte;
    well-formed bytes give exactly the String that String::fromUTF8 gives
    (which ends at the first zero byte). Any thread. */
juce::String textFromUtf8Bytes (const void* data, size_t size);

/** True when the bytes are well-formed UTF-8 in that sense. */
bool isWellFormedUtf8 (const void* data, size_t size);

/** The deepest nesting accepted in text from outside: XML elements in a host
    chunk or a preset file, JSON arrays and objects in a state datagram or the
    knob text stored in the settings tree.

    The framework's XML and JSON parsers recurse once per level with no limit
    of their own, so a shared preset of deeply nested elements, or a datagram
    of nested arrays, runs the thread out of stack. What the plug-in and the
    unit write is at most three levels deep (VARDORC > PARAM > MANUAL_OVERRIDE;
    {"knobs":[[...]]}); 32 leaves a wide margin for that and stays far from
    any thread's stack, a host's small ones included. */
constexpr int maxOutsideNesting = 32;

/** juce::parseXML for a document from outside (a host chunk, a preset file),
    or nothing for one the framework's parser cannot be trusted with:

    - a processing instruction ("<?") anywhere but in the XML declaration at
      its start. The framework's parser never ends on a processing
      instruction followed by text inside an element (it skips the
      instruction, finds text, steps back before the instruction and starts
      again), and the documents the plug-in writes hold none;
    - elements nested deeper than maxOutsideNesting;
    - markup the plug-in never writes and that the framework reads in ways a
      simple scan cannot follow: a DOCTYPE (its entities may expand to
      elements), entities other than the five named ones and character
      references to a Unicode character, unquoted attribute values, names
      that are not ASCII.

    The nesting is counted with one linear scan that follows the parser's own
    reading of comments, CDATA sections, quoted attribute values, close and
    self-closing tags, before the parser sees the text. Any thread. */
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text);

/** juce::JSON::parse for a document from outside (a state datagram, the knob
    text stored in the settings tree): the same result, or a failure, with
    `result` left void, for text whose arrays and objects nest deeper than
    maxOutsideNesting. Brackets inside strings (either quote, escapes
    honoured) do not count. Any thread. */
juce::Result parseOutsideJson (const juce::String& text, juce::var& result);
} // namespace QEL
