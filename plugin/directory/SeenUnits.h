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

    Threads: any thread (each call opens the file). remember() may wait for
    another process: instances write through SeenUnitsWriter, off the
    message thread. Not owned: a value type naming a file.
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

    enum class Result
    {
        written,
        notKept,   // not a plain serial and a dotted-quad address
        lockTaken, // another process held the list's lock for the whole wait
        failed     // the folder or the file could not be written
    };

    /** Remembers that `serial` answered at `address` now, waiting at most
        lockWaitMs for another process that is writing the list. */
    Result remember (const juce::String& serial, const juce::String& address, int lockWaitMs) const;

    /** The same, waiting up to a second; true when written. */
    bool remember (const juce::String& serial, const juce::String& address) const
    {
        return remember (serial, address, 1000) == Result::written;
    }

    /** The name of the lock between processes that write this list. */
    juce::String lockName() const;
    static constexpr int lockSliceMs = 100;

    /** True for a serial as units give it: 1 to 32 letters and digits. */
    static bool isPlainSerial (const juce::String& serial);

    juce::File getFile() const { return file; }

private:
    juce::File file;
};
} // namespace QEL
