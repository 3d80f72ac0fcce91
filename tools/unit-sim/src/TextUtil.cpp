/*
 * Plain string helpers for splitting, strict number parsing, help formatting and compact number
 * output; none of them keeps state.
 */
#include "TextUtil.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace unitsim::text
{
// Empty pieces are kept: "a//b" gives "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;)
    {
        auto end = text.find (separator, start);
        if (end == std::string::npos)
        {
            pieces.push_back (text.substr (start));
            return pieces;
        }
        pieces.push_back (text.substr (start, end - start));
        start = end + 1;
    }
}

std::vector<std::string> words (const std::string& text)
{
    std::vector<std::string> result;
    std::string current;
    for (char c : text)
    {
        // Splits at CR and LF as well as spaces and tabs, so a line still carrying its terminator
        // parses the same.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
        {
            if (! current.empty())
                result.push_back (current);
            current.clear();
        }
        else
        {
            current += c;
        }
    }
    if (! current.empty())
        result.push_back (current);
    return result;
}

bool toInt (const std::string& text, long minimum, long maximum, long& out)
{
    if (text.empty())
        return false;
    // errno is cleared first so a range error belongs to this call. end must reach the terminator,
    // so "12x" is rejected.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol (text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || value < minimum || value > maximum)
        return false;
    out = value;
    return true;
}

bool toDouble (const std::string& text, double& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    double value = std::strtod (text.c_str(), &end);
    // Also rejects inf and nan, which strtod would otherwise accept.
    if (errno != 0 || end == nullptr || *end != '\0' || ! std::isfinite (value))
        return false;
    out = value;
    return true;
}

std::string helpLine (const std::string& synopsis, const std::string& description)
{
    // A synopsis too long for its column still gets one space before the text.
    constexpr std::size_t column = 28;
    std::string line = "  " + synopsis;
    // Pads to the column: "meter N" becomes "  meter N", 9 characters, followed by 19 spaces.
    line += std::string (line.size() < column ? column - line.size() : 1, ' ');
    for (char c : description)
        line += c == '\n' ? "\n" + std::string (column, ' ') : std::string (1, c);
    return line + "\n";
}

std::string formatNumber (double value)
{
    char buffer[64];
    // Prints six fixed decimals, then trims trailing zeros and a bare point: 12.500000 becomes
    // 12.5, and -0.0000001 prints as -0.000000 and ends as "0".
    std::snprintf (buffer, sizeof (buffer), "%.6f", value);
    std::string result = buffer;
    while (! result.empty() && result.back() == '0')
        result.pop_back();
    if (! result.empty() && result.back() == '.')
        result.pop_back();
    if (result == "-0")
        result = "0";
    return result;
}
} // namespace unitsim::text
