#pragma once

#include <string>
#include <vector>

/** Text helpers for the command line, the control channel and the pages.

    Free functions, callable from any thread.
*/
namespace unitsim::text
{
/** Splits at every occurrence of the separator; empty pieces are kept. */
std::vector<std::string> split (const std::string& text, char separator);

/** Splits at runs of spaces and tabs; no empty pieces. */
std::vector<std::string> words (const std::string& text);

/** Whole-text conversions; false when the text is not a number in range. */
bool toInt (const std::string& text, long minimum, long maximum, long& out);
bool toDouble (const std::string& text, double& out);

/** One entry of a --help list: "  SYNOPSIS  description", the descriptions
    in one column; a "\n" in the description continues in that column. */
std::string helpLine (const std::string& synopsis, const std::string& description);

/** Shortest plain decimal form with at most six decimals ("12.5", "128"). */
std::string formatNumber (double value);
} // namespace unitsim::text
