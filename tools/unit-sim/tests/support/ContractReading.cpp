/*
 * Free functions that read a unit's answers with plain std::string searches and return a verdict,
 * a substring or a number. Text they cannot use gets a fixed sentinel: -1, -9, "Error", an empty
 * string or an unframed cut. They keep no state, so calls may come in any order.
 */
#include "ContractReading.h"

#include <cctype>

namespace testsupport::contract
{
namespace
{
bool isWordCharacter (char c)
{
    return std::isalnum (static_cast<unsigned char> (c)) != 0;
}

// A page is unusable when it is shorter than 200 characters or the marker occurs after its first
// character. A marker at position 0 alone does not count.
bool isUnusable (const std::string& page, const std::string& errorMarker)
{
    const auto marker = page.find (errorMarker);
    return (marker != std::string::npos && marker > 0) || page.size() < 200;
}
} // namespace

bool containsWholeWord (const std::string& text, const std::string& word)
{
    // A hit glued to a letter or digit is skipped and the search resumes one character later, so
    // in "abc ab" the word "ab" still matches at 4.
    for (auto position = text.find (word); position != std::string::npos; position = text.find (word, position + 1))
    {
        const bool startsWord = position == 0 || ! isWordCharacter (text[position - 1]);
        const auto end = position + word.size();
        const bool endsWord = end >= text.size() || ! isWordCharacter (text[end]);
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

std::string serialFromDiscoveryAnswer (const std::string& text)
{
    const auto colon = text.find (':');
    // Example: "ab:xy0123456789" has its colon at 2, so reading starts at 5 and yields
    // "0123456789".
    const auto start = colon == std::string::npos ? std::size_t { 2 } : colon + 3;
    return start >= text.size() ? std::string() : text.substr (start, 10);
}

int checkDevicePage (const std::string& page, const std::string& serial)
{
    if (isUnusable (page, "404"))
        return -1;
    const bool hasName = page.find (deviceTag) != std::string::npos;
    // An empty serial always counts as found, since find of an empty string returns 0.
    const bool hasSerial = page.find (serial) != std::string::npos;
    if (hasName && hasSerial)
        return 1;
    return hasName ? 2 : -9;
}

std::string serialFromDevicePage (const std::string& page)
{
    if (isUnusable (page, "Error 404"))
        return "Error";
    const std::string marker = "SNR: \"";
    const auto start = page.find (marker);
    if (start == std::string::npos)
        return "Error";
    const auto end = page.find ('"', start + marker.size());
    if (end == std::string::npos)
        return "Error";
    return page.substr (start + marker.size(), end - start - marker.size());
}

int portFromInfoPage (const std::string& page)
{
    if (page.find ("HTTP/1.1 500") != std::string::npos)
        return -1;
    const auto position = page.find ("port");
    if (position == std::string::npos || position == 0)
        return -1;
    // Example: in "port": 8080, the digits start 7 after the p, giving "8080," and so 8080. With
    // no leading digit the result is 0.
    const auto digits = position + 7 < page.size() ? page.substr (position + 7, 5) : std::string();
    int port = 0;
    for (char c : digits)
    {
        if (! std::isdigit (static_cast<unsigned char> (c)))
            break;
        port = port * 10 + (c - '0');
    }
    return port;
}

CutDatagram cutDatagram (const std::string& text)
{
    CutDatagram cut;
    const auto k = text.find ("]],");
    if (k == std::string::npos)
        return cut;
    cut.framed = true;
    cut.knobs = text.substr (0, k + 2) + "}\"";
    // The character right after the comma is skipped. When nothing follows it, comp is just "{".
    cut.comp = "{" + (k + 4 < text.size() ? text.substr (k + 4) : std::string());
    return cut;
}
} // namespace testsupport::contract
