/*
 * Reads and rewrites the seen-units XML file. load() parses it defensively into at most maxUnits
 * distinct, well-formed pairs in file order. remember() validates a new pair, takes the per-user,
 * per-file lock between processes, and reloads. It then moves the serial to the front, trims the
 * list and writes the whole file through a temporary file. Because remember() builds on load(),
 * malformed or repeated entries in a damaged file drop out on the next write.
 */
#include "SeenUnits.h"

#include <qel_tcp_ip/qel_tcp_ip.h>

#include <algorithm>

namespace QEL
{
namespace
{
bool isAddress (const juce::String& text)
{
    // Only whether the text parses as a dotted quad matters; the parsed value is thrown away.
    uint32_t unused = 0;
    return parseDottedQuad (text, unused);
}
} // namespace

SeenUnits::SeenUnits (const juce::File& folder) : file (folder.getChildFile (fileName)) {}

bool SeenUnits::isPlainSerial (const juce::String& serial)
{
    // At most 32 ASCII letters and digits; an empty serial is never plain.
    return serial.isNotEmpty() && serial.length() <= 32
           && serial.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

std::vector<SeenUnits::Unit> SeenUnits::load() const
{
    std::vector<Unit> units;
    // A missing file, or one above 256 KiB, reads as an empty list rather than being parsed.
    if (! file.existsAsFile() || file.getSize() > 256 * 1024)
        return units;

    const auto xml = juce::parseXML (file);
    if (xml == nullptr || ! xml->hasTagName ("SEEN_UNITS"))
        return units;

    for (auto* entry : xml->getChildWithTagNameIterator ("UNIT"))
    {
        const auto serial = entry->getStringAttribute ("serial");
        const auto address = entry->getStringAttribute ("address");
        // The first entry of a serial wins, and the file is written newest first, so older repeats
        // are dropped; malformed entries and any beyond maxUnits are skipped.
        const bool listed = std::any_of (units.begin(), units.end(), [&] (const Unit& u) { return u.serial == serial; });
        if (isPlainSerial (serial) && isAddress (address) && ! listed && (int) units.size() < maxUnits)
            units.push_back ({ serial, address });
    }
    return units;
}

juce::String SeenUnits::lockName() const
{
    // Every process of this user writes the same file. The lock is the
    // user's own (another user's lock file could not be opened), and the
    // file's: writers of another list never wait for it.
    return "VardoRCSeenUnits-" + juce::File::createLegalFileName (juce::SystemStats::getLogonName()) + "-"
           + juce::String::toHexString (file.getFullPathName().hashCode64());
}

SeenUnits::Result SeenUnits::remember (const juce::String& serial, const juce::String& address, int lockWaitMs) const
{
    if (! isPlainSerial (serial) || ! isAddress (address))
        return Result::notKept;

    // The lock object lives until the return, so the load, merge and write below all happen inside
    // it and writers in other processes do not interleave.
    juce::InterProcessLock lock (lockName());
    if (! lock.enter (lockWaitMs))
        return Result::lockTaken;

    auto units = load();
    // Example: with 64 units, a new serial goes first and the oldest falls off; a serial already
    // listed moves to the front with its new address, and the count stays the same.
    units.erase (std::remove_if (units.begin(), units.end(), [&] (const Unit& u) { return u.serial == serial; }), units.end());
    units.insert (units.begin(), { serial, address });
    if ((int) units.size() > maxUnits)
        units.resize ((size_t) maxUnits);

    juce::XmlElement xml ("SEEN_UNITS");
    for (const auto& u : units)
    {
        auto* entry = xml.createNewChildElement ("UNIT");
        entry->setAttribute ("serial", u.serial);
        entry->setAttribute ("address", u.address);
    }

    // When the folder cannot be made the result is failed, and any existing file is left as it
    // was.
    if (! file.getParentDirectory().createDirectory().wasOk())
        return Result::failed;

    // Written beside it, then moved over it: a reader never sees half a file.
    juce::TemporaryFile temporary (file);
    return xml.writeTo (temporary.getFile(), {}) && temporary.overwriteTargetFileWithTemporary() ? Result::written : Result::failed;
}
} // namespace QEL
