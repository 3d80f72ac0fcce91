#pragma once

namespace QEL
{
//==============================================================================
/** The only form of unit address the plug-in ever puts on the network: four
    decimal numbers 0 to 255 separated by dots, no leading zeros, nothing else
    (no spaces, line breaks or names). Any thread. */
bool isDottedQuad (const juce::String& text);

/** Parses a dotted quad into a host-order address; false for anything else. */
bool parseDottedQuad (const juce::String& text, uint32_t& hostOrderAddress);

/** Host-order address as dotted decimal text. */
juce::String formatDottedQuad (uint32_t hostOrderAddress);
} // namespace QEL
