#pragma once

#include <string>

/** How the plug-in reads what a unit sends: the discovery answer, the device
    page, the info page and the state datagram. The tests hold the
    simulator's answers against these readings.

    Free functions; no state.
*/
namespace testsupport::contract
{
/** The device tag the unit's answers must carry. */
inline const std::string deviceTag = "VARDORC";

/** True when word occurs with no letter or digit right before or after it. */
bool containsWholeWord (const std::string& text, const std::string& word);

/** The 10 characters that start 3 after the first ":" (from character 2
    when there is no ":"), fewer when the text ends earlier. */
std::string serialFromDiscoveryAnswer (const std::string& text);

/** Verdict on a device page for an instance that knows serial: 1 right unit,
    2 right device with another serial, -9 no device tag, -1 unusable page
    (shorter than 200 characters or "404" after the first character). */
int checkDevicePage (const std::string& page, const std::string& serial);

/** The serial between SNR: " and the next ", or "Error" (page unusable or
    field missing). */
std::string serialFromDevicePage (const std::string& page);

/** The port of an info page: the leading digits of the five characters that
    start 7 after the first "port"; -1 for a "HTTP/1.1 500" answer or when
    "port" is missing or at the very start. */
int portFromInfoPage (const std::string& page);

/** A state datagram cut the way the receiver cuts it. */
struct CutDatagram
{
    bool framed = false;   // "]]," found
    std::string knobs;     // text up to and including "]]", then "}" and a double quote
    std::string comp;      // "{" and the text from 4 characters after the start of "]],"
};

CutDatagram cutDatagram (const std::string& text);
} // namespace testsupport::contract
