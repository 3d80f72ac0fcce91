#include <algorithm>
#include <cstring>

namespace QEL
{
namespace
{
    // Length of the well-formed sequence that starts at p (at most `left`
    // bytes), or 0 when none starts there.
    size_t wellFormedLength (const uint8_t* p, size_t left) noexcept
    {
        const auto b0 = p[0];
        if (b0 < 0x80)
            return 1;

        size_t length = 0;
        uint8_t low = 0x80, high = 0xbf; // range of the second byte
        if (b0 >= 0xc2 && b0 <= 0xdf)
            length = 2;
        else if (b0 >= 0xe0 && b0 <= 0xef)
        {
            length = 3;
            if (b0 == 0xe0)
                low = 0xa0; // no overlong forms
            else if (b0 == 0xed)
                high = 0x9f; // no surrogates
        }
        else if (b0 >= 0xf0 && b0 <= 0xf4)
        {
            length = 4;
            if (b0 == 0xf0)
                low = 0x90; // no overlong forms
            else if (b0 == 0xf4)
                high = 0x8f; // nothing above U+10FFFF
        }
        else
            return 0;

        if (length > left || p[1] < low || p[1] > high)
            return 0;
        for (size_t i = 2; i < length; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return 0;
        return length;
    }

    int clampedSize (size_t size) noexcept
    {
        return (int) std::min (size, (size_t) std::numeric_limits<int>::max());
    }

    //==============================================================================
    // The nesting scan over an XML document. It reads the text the way
    // juce::XmlDocument does, byte by byte (markup is ASCII, and no byte of a
    // multi-byte UTF-8 character is), and gives up on anything outside the
    // plain form the plug-in writes: where the two readings could part, the
    // document is refused rather than counted wrongly.
    bool isNameByte (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    bool isSpaceByte (char c) noexcept
    {
        return c == ' ' || (c >= 9 && c <= 13);
    }

    int hexValue (char c) noexcept
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // a is a lower-case letter or ';'.
    bool sameIgnoringCase (char a, char b) noexcept
    {
        return a == b || (b >= 'A' && b <= 'Z' && a == b - 'A' + 'a');
    }

    class XmlNestingScan
    {
    public:
        XmlNestingScan (const char* start, const char* endOfText) noexcept : p (start), end (endOfText) {}

        // True when the document element ends within `limit` levels and in
        // the plain form; what follows it the parser never reads.
        bool documentIsWithin (int limit) noexcept
        {
            if (! skipSpaceAndComments() || ! atElementStart())
                return false;

            int depth = 0;
            bool opens = false;
            if (! readTag (opens))
                return false;
            if (! opens)
                return true;
            ++depth;

            while (p < end)
            {
                if (*p == '&')
                {
                    if (! skipEntity())
                        return false;
                    continue;
                }
                if (*p != '<')
                {
                    ++p;
                    continue;
                }

                if (startsWith ("<!--"))
                {
                    if (! skipComment())
                        return false;
                }
                else if (startsWith ("<![CDATA["))
                {
                    p += 9;
                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (startsWith ("</"))
                {
                    // The parser takes the first '>' as the end of any close tag.
                    p += 2;
                    if (! skipPast (">"))
                        return false;
                    if (--depth == 0)
                        return true;
                }
                else if (atElementStart())
                {
                    if (! readTag (opens))
                        return false;
                    if (opens && ++depth > limit)
                        return false;
                }
                else
                    return false; // "<!DOCTYPE", "<?", a '<' without a name
            }
            return false; // unclosed elements
        }

    private:
        bool startsWith (const char* s) const noexcept
        {
            const auto n = std::strlen (s);
            return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
        }

        bool skipPast (const char* s) noexcept
        {
            const auto n = std::strlen (s);
            const auto* found = std::search (p, end, s, s + n);
            if (found == end)
                return false;
            p = found + n;
            return true;
        }

        bool atElementStart() const noexcept { return end - p >= 2 && p[0] == '<' && isNameByte (p[1]); }

        bool skipComment() noexcept
        {
            p += 4;
            return skipPast ("-->");
        }

        // Whitespace and comments, which the parser skips between tags and
        // inside them alike.
        bool skipSpaceAndComments() noexcept
        {
            for (;;)
            {
                while (p < end && isSpaceByte (*p))
                    ++p;
                if (! startsWith ("<!--"))
                    return true;
                if (! skipComment())
                    return false;
            }
        }

        // A name of ASCII name characters; one that goes on in other
        // characters is refused (the parser's names take any letter).
        bool skipName() noexcept
        {
            while (p < end && isNameByte (*p))
                ++p;
            return p == end || (unsigned char) *p < 0x80;
        }

        // At '<' and a name: the tag up to its '>' or "/>"; `opens` tells
        // whether elements inside it follow.
        bool readTag (bool& opens) noexcept
        {
            ++p;
            if (! skipName())
                return false;

            for (;;)
            {
                if (! skipSpaceAndComments() || p == end)
                    return false;
                if (startsWith ("/>"))
                {
                    p += 2;
                    opens = false;
                    return true;
                }
                if (*p == '>')
                {
                    ++p;
                    opens = true;
                    return true;
                }
                if (! isNameByte (*p) || ! skipName() || ! skipSpaceAndComments() || p == end || *p != '=')
                    return false;
                ++p;
                if (! skipSpaceAndComments() || p == end || (*p != '"' && *p != '\''))
                    return false;
                if (! skipQuotedValue())
                    return false;
            }
        }

        bool skipQuotedValue() noexcept
        {
            const auto quote = *p++;
            while (p < end && *p != quote)
            {
                if (*p == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else
                    ++p;
            }
            if (p == end)
                return false;
            ++p;
            return true;
        }

        // The five named entities, or a character reference to a Unicode
        // character within the digits the parser reads. Anything else the
        // parser reads on to a far ';' or past a quote.
        bool skipEntity() noexcept
        {
            ++p;
            for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto n = std::strlen (name);
                if ((size_t) (end - p) >= n && std::equal (name, name + n, p, sameIgnoringCase))
                {
                    p += n;
                    return true;
                }
            }

            if (p == end || *p++ != '#')
                return false;

            const bool hex = p < end && (*p == 'x' || *p == 'X');
            if (hex)
                ++p;
            const int base = hex ? 16 : 10, maxDigits = hex ? 8 : 12;
            int64_t code = 0;
            int digits = 0;
            for (; p < end && *p != ';'; ++p, ++digits)
            {
                const auto digit = hexValue (*p);
                if (digit < 0 || digit >= base || digits == maxDigits)
                    return false;
                code = code * base + digit;
            }
            if (p == end || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;
            ++p;
            return true;
        }

        const char* p;
        const char* const end;
    };

    // Arrays and objects of a JSON text nested at most `limit` deep, outside
    // strings. A quote or closing bracket the framework's parser would not
    // take as one ends its reading with an error there, so what follows
    // cannot nest any deeper for it. Read as the parser reads, by character.
    bool jsonIsWithin (juce::String::CharPointerType t, int limit) noexcept
    {
        int depth = 0;
        juce::juce_wchar quote = 0;
        while (! t.isEmpty())
        {
            const auto c = t.getAndAdvance();
            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (t.isEmpty())
                        break;
                    ++t;
                }
                else if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '[' || c == '{')
            {
                if (++depth > limit)
                    return false;
            }
            else if ((c == ']' || c == '}') && depth > 0)
                --depth;
            else if (c == '-')
            {
                // The parser takes the character after a minus and any
                // whitespace as the number's first digit, whatever it is: a
                // quote there starts no string.
                t = t.findEndOfWhitespace();
                if (! t.isEmpty())
                    ++t;
            }
        }
        return true;
    }
} // namespace

bool isWellFormedUtf8 (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    for (size_t i = 0; i < size;)
    {
        const auto n = wellFormedLength (bytes + i, size - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

juce::String textFromUtf8Bytes (const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    size = (size_t) clampedSize (size);
    if (isWellFormedUtf8 (data, size))
        return juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);

    static constexpr char replacement[] = "\xef\xbf\xbd"; // U+FFFD
    const auto* bytes = static_cast<const uint8_t*> (data);
    juce::MemoryOutputStream repaired (size + 16);
    for (size_t i = 0; i < size;)
    {
        const auto n = wellFormedLength (bytes + i, size - i);
        if (n == 0)
        {
            repaired.write (replacement, 3);
            ++i;
            continue;
        }
        repaired.write (bytes + i, n);
        i += n;
    }

    return juce::String::fromUTF8 (static_cast<const char*> (repaired.getData()),
                                   clampedSize (repaired.getDataSize()));
}

std::unique_ptr<juce::XmlElement> parseOutsideXml (const juce::String& text)
{
    auto rest = text.getCharPointer().findEndOfWhitespace();
    if (rest.compareUpTo (juce::CharPointer_ASCII ("<?xml"), 5) == 0 && juce::CharacterFunctions::isWhitespace (rest[5]))
    {
        const auto end = rest.indexOf (juce::CharPointer_ASCII ("?>"));
        if (end < 0)
            return {};
        rest += end + 2;
    }

    if (rest.indexOf (juce::CharPointer_ASCII ("<?")) >= 0)
        return {};

    const auto* start = rest.getAddress();
    XmlNestingScan scan (start, start + std::strlen (start));
    if (! scan.documentIsWithin (maxOutsideNesting))
        return {};

    return juce::parseXML (text);
}

juce::Result parseOutsideJson (const juce::String& text, juce::var& result)
{
    result = juce::var();
    if (! jsonIsWithin (text.getCharPointer(), maxOutsideNesting))
        return juce::Result::fail ("nested deeper than " + juce::String (maxOutsideNesting) + " levels");

    return juce::JSON::parse (text, result);
}
} // namespace QEL
