#pragma once

#include "DeviceLink.h"

#include <functional>
#include <optional>

namespace QEL
{
//==============================================================================
/** Keeps an instance with its unit: the unit is known by its serial number,
    the address is only where it last answered.

    The steps that wait for the network (asking an address for its device
    page, the search for the bound serial, binding to what was found) run in
    device-link jobs, on the link's copy of the tree. The bookkeeping that
    decides when the unit is lost and when to look again (watch) runs on the
    message thread, from the controller's timer.

    Nothing here ever sends a knob command: binding only writes the tree, and
    the controller aims the knob sender at DEVICE_IP once it is written.

    Threads: the static steps on the device link's thread; the rest on the
    message thread. Owned by the device controller.
*/
class UnitWatch
{
public:
    /** A unit that answered with its device page. */
    struct Found
    {
        juce::String address, serial;
    };

    static constexpr int silenceMs = 2000;     // this long without a datagram: the unit is lost
    static constexpr int firstPauseMs = 1000;  // between searches, growing...
    static constexpr int lastPauseMs = 5000;   // ...to at most this
    static constexpr int maxSweepEntries = 32; // answers looked at per sweep

    /** WAITING_FOR_UNIT while another computer uses the unit. */
    static constexpr int displaced = 3;
    /** A second loss with the unit reachable this soon after the first: displaced. */
    static constexpr int fightMemoryMs = 10 * 60 * 1000;

    //==============================================================================
    /** True for a device page of a unit named `deviceName` that carries a serial. */
    static bool isUnitPage (const juce::String& page, const juce::String& deviceName);

    /** Asks `address` for its device page: the unit there when it is one of
        ours and, if `serial` is not empty, has that serial. Link thread. */
    static std::optional<Found> askAt (DeviceLink::Context& link, const juce::String& address,
                                       const juce::String& serial, const juce::String& deviceName);

    /** How the search for the bound unit looks at its last address. */
    enum class LastAddress
    {
        ask,          // its device page
        connectFirst, // a plain connect first (a loss to check), then, if told to, the page
        skip          // not at all: only the sweep
    };

    /** What the search for the bound unit found. */
    struct BoundSearch
    {
        std::optional<Found> found;
        /** connectFirst: how long the last address took to accept; nothing
            when it did not, or when the unit answered elsewhere first. */
        std::optional<double> connectMs;
        bool connected = false;    // connectFirst: the connect ran to its end and was accepted
        bool declined = false;     // connectFirst: goOn said no; nothing was asked of the unit
    };

    /** Decides, on a helper thread, whether the page request follows an
        accepted plain connect (connectFirst only). It may wait (for the
        unit's stream): that time does not count against sweepHeadStartMs. */
    using GoOn = std::function<bool (double connectMs)>;

    /** Looks for the bound unit at `lastAddress` (on a helper thread) and,
        unless that has settled within sweepHeadStartMs, by a broadcast
        sweep for the serial at the same time, whose answers stay out of the
        tree; the first to find the serial wins. The sweep never asks the
        last address itself: what happens there is the helper's to decide.
        Without a serial only the last address is asked. Link thread; ends
        early when the job is superseded. */
    static BoundSearch searchBound (DeviceLink::Context& link, const juce::String& serial,
                                    const juce::String& lastAddress, const juce::String& deviceName,
                                    LastAddress how = LastAddress::ask, GoOn goOn = {});

    /** searchBound, asking the last address for its page. */
    static std::optional<Found> findBound (DeviceLink::Context& link, const juce::String& serial,
                                           const juce::String& lastAddress, const juce::String& deviceName)
    {
        return searchBound (link, serial, lastAddress, deviceName).found;
    }

    /** The last address this long to itself before a sweep starts beside it:
        a unit still there answers well within it, and then nothing is broadcast. */
    static constexpr int sweepHeadStartMs = 100;

    /** How long `address` took to accept a TCP connection on the unit's
        HTTP port, waiting as long as a page request would; nothing when it
        did not. Nothing is sent: the unit's stream stays where it goes. A
        unit that is up accepts at once; one that comes back during the wait
        accepts late. Any thread: it ends early on the thread's NetworkStop. */
    static std::optional<double> connectTimeMs (const juce::String& address);

    /** A connect this quick means the unit was up all along. */
    static constexpr double upAllAlongMs = 250.0;

    /** After such a connect, how long a stream still aimed at this computer
        takes to show: the way to the unit works again, and it sends every
        20 ms, so this leaves room for a burst of lost datagrams. */
    static constexpr int streamBackMs = 300;

    /** Whether datagrams from the unit's last address reach this computer
        within streamBackMs: `heardCount` counts them, `heardBefore` is its
        value before anything was asked of the unit. Any thread; false when
        the thread's NetworkStop ends the wait. */
    static bool streamComesBack (const std::function<uint64_t()>& heardCount, uint64_t heardBefore);

    /** Looks for a unit no other instance on this computer holds, for an
        instance without one: a broadcast sweep whose answers stay out of the
        tree, the first free answer asked for its device page. Link thread;
        ends early when the job is superseded. */
    static std::optional<Found> findFree (DeviceLink::Context& link, const juce::String& deviceName);

    /** Binds to `found` in the link's tree: the serial, where it is, the
        address (the controller takes it from there) and its stream port. */
    static void bindOnLink (DeviceLink::Context& link, const Found& found);

    //==============================================================================
    /** What the controller should do now (message thread). */
    enum class Step
    {
        nothing,
        loseUnit,  // silent too long: stop talking to it and look for it
        search,    // waiting: time for the next search for the bound unit
        searchFree // no unit at all: time for the next search for any free one
    };

    /** Called from the controller's timer. `datagrams` is the receiver's count,
        `verified` whether DEVICE_IP names the unit now, `bound` whether there
        is a unit to look for, `waiting` WAITING_FOR_UNIT, `linkIdle` whether
        the device link has nothing to do. An instance with no unit verified
        and none waited for looks for a free one, once lookForAnyUnit() has
        been called: never before the start-up search, so a host's scan
        stays silent. */
    Step watch (juce::uint32 nowMs, uint64_t datagrams, bool verified, bool bound, int waiting, bool linkIdle);

    /** `count` datagrams so far came from where the unit last was while it
        was away: it may be back there, so the next search comes soon (at
        most one a firstPauseMs after the last one ended). */
    void heardFromLastAddress (juce::uint32 nowMs, uint64_t count);

    /** The unit was (re)bound at DEVICE_IP: silence is counted from now. */
    void unitBound (juce::uint32 nowMs) { lastHeardMs = nowMs; }

    /** A search ended without finding the unit, or was dropped: the next one
        follows after a pause that grows while the unit stays away. */
    void searchEnded (juce::uint32 nowMs);

    /** The first search after losing the unit, or a restore, runs at once. */
    void searchNow (juce::uint32 nowMs) { nextSearchMs = nowMs; }

    /** From now on an instance without a unit keeps looking for one (the
        first search a firstPauseMs after the start-up search). */
    void lookForAnyUnit (juce::uint32 nowMs);
    bool looksForAnyUnit() const noexcept { return anyUnitWanted; }

    int getCurrentPauseMs() const noexcept { return pauseMs; }

    //==============================================================================
    /** Telling another computer from a power cycle and a flaky network. The
        unit streams to the last computer that asked it over HTTP, and says
        nothing of who else controls it, so the first search after a loss
        connects to its last address without asking anything, and then
        waits a moment for its stream. */
    enum class Loss
    {
        outage,     // not accepted at once (or found elsewhere): it was away, by power, cable or address
        upAllAlong, // accepted at once, its stream stayed away: a short power cycle or another computer
        network     // accepted at once, its stream came back unasked: datagrams were lost on the way
    };

    /** The loss a search found: `connectMs` how long the last address took to
        accept (nothing when it did not), `streamBack` whether the stream
        reached this computer again before the unit was asked. Any thread. */
    static Loss lossOf (std::optional<double> connectMs, bool streamBack);

    /** Whether the search stands down instead of asking the unit: only a loss
        up all along does, when wouldBeDisplaced said so as it began. A stream
        that came back by itself still goes to this computer: nobody took it.
        Any thread. */
    static bool standsDown (Loss loss, bool displacedIfUpAllAlong) { return loss == Loss::upAllAlong && displacedIfUpAllAlong; }

    /** The first search after a loss found `loss` and did not stand down. A
        loss up all along is recalled once; a second within fightMemoryMs means
        the other computer took the unit back, so this instance stands down
        instead of pulling it again. An outage forgets the first. A network
        loss leaves the memory as it was: the unit still streamed here, which
        says nothing of a computer that took it before. */
    void lossChecked (juce::uint32 nowMs, Loss loss);

    /** True when a loss up all along now means another computer. */
    bool wouldBeDisplaced (juce::uint32 nowMs) const;

    /** The user took the unit back from another computer: this instance has
        fought once, so its next such loss stands down at once. */
    void tookBack (juce::uint32 nowMs) { lossChecked (nowMs, Loss::upAllAlong); }

private:
    uint64_t datagramsSeen = 0, heardSeen = 0;
    juce::uint32 lastHeardMs = 0, nextSearchMs = 0, lastSearchEndedMs = 0;
    int pauseMs = firstPauseMs;
    bool anyUnitWanted = false;
    bool fightRemembered = false;
    juce::uint32 fightMs = 0;
};
} // namespace QEL
