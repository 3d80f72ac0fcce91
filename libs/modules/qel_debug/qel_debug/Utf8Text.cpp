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

    return juce::parseXML (text);
}
} // namespace QEL
