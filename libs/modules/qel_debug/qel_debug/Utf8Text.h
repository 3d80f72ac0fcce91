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

/** juce::parseXML for a document from outside (a host chunk, a preset file),
    or nothing for one that holds a processing instruction ("<?") anywhere but
    in the XML declaration at its start. The framework's parser never ends on
    a processing instruction followed by text inside an element (it skips the
    instruction, finds text, steps back before the instruction and starts
    again), and the documents the plug-in writes hold none. Any thread. */
std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text);
} // namespace QEL
