/*
 * Checks and converts IPv4 dotted-quad text; the parser builds a host-order address part by part,
 * and the check and formatter share that layout.
 */
namespace QEL
{
bool parseDottedQuad (const juce::String& text, uint32_t& hostOrderAddress)
{
    auto p = text.getCharPointer();
    uint32_t result = 0;

    for (int part = 0; part < 4; ++part)
    {
        if (part > 0)
        {
            if (*p != '.')
                return false;
            ++p;
        }

        if (! juce::CharacterFunctions::isDigit (*p))
            return false;

        const bool leadingZero = (*p == '0');
        uint32_t value = 0;
        int digits = 0;
        while (juce::CharacterFunctions::isDigit (*p))
        {
            // Capping each part at three digits stops value overflowing before the range check.
            if (++digits > 3)
                return false;
            value = value * 10 + (uint32_t) (*p - '0');
            ++p;
        }

        // "010" would be octal to the C library: accept only one spelling.
        if (value > 255 || (leadingZero && digits > 1))
            return false;

        result = (result << 8) | value;
    }

    // Anything after the fourth part, such as a space or line break, rejects the whole text.
    if (! p.isEmpty())
        return false;

    // Written only on success, so a failed parse leaves the caller's value as it was.
    hostOrderAddress = result;
    return true;
}

bool isDottedQuad (const juce::String& text)
{
    uint32_t ignored = 0;
    return parseDottedQuad (text, ignored);
}

juce::String formatDottedQuad (uint32_t a)
{
    return juce::String ((a >> 24) & 0xff) + "." + juce::String ((a >> 16) & 0xff) + "."
           + juce::String ((a >> 8) & 0xff) + "." + juce::String (a & 0xff);
}
} // namespace QEL
