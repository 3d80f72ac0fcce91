#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace QEL
{
//==============================================================================
/** The units this computer has met, kept between runs: each unit's serial
    and the address it last answered at, newest first. Change Device offers
    them when they are absent, so a session prepared away from the studio
    can name the studio's unit ahead.

    One small XML file in the user's settings folder, shared by every
    instance and process on the computer: an update reads, merges and
    replaces it whole under a lock between processes, so two hosts writing
    at once lose nothing and a reader never sees half a file. What a unit
    sent is kept only when it is a plain serial and a dotted-quad address.

    Threads: any thread (each call opens the file); the controller calls it
    from the message thread. Not owned: a value type naming a file.
*/
class SeenUnits
{
public:
    struct Unit
    {
        juce::String serial, address;
    };

    static constexpr int maxUnits = 64;
    static constexpr const char* fileName = "seen_units.xml";

    /** The list in `folder` (the device's settings folder). */
    explicit SeenUnits (const juce::File& folder);

    /** Every unit remembered, the one met last first; nothing for a missing
        or broken file. */
    std::vector<Unit> load() const;

    /** Remembers that `serial` answered at `address` now. Returns false when
        the pair is not one to keep or the file could not be written. */
    bool remember (const juce::String& serial, const juce::String& address) const;

    /** True for a serial as units give it: 1 to 32 letters and digits. */
    static bool isPlainSerial (const juce::String& serial);

    juce::File getFile() const { return file; }

private:
    juce::File file;
};
} // namespace QEL
