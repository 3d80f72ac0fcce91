/*
 * Finds the bound unit on the network and decides when to look for it again. Static helpers probe
 * one address: askAt reads its /dinfo page and checks the serial, connectTimeMs times a TCP
 * connect, and streamComesBack polls a datagram counter. searchBound checks the last address on a
 * helper thread and, after a head start, runs a broadcast sweep beside it; findFree takes the
 * first free unit whose page names a serial; bindOnLink writes a result into the tree. The
 * instance part is a scheduler: watch turns the time and counters into a Step, and searchEnded,
 * lossChecked, lookForAnyUnit and heardFromLastAddress move nextSearchMs, with a pause that
 * doubles up to a cap.
 */
#include "UnitWatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace QEL
{
bool UnitWatch::isUnitPage (const juce::String& page, const juce::String& deviceName)
{
    // An error page, a short answer or a page without a serial is no unit of ours.
    return DeviceFinder::isDevicePage (page, deviceName);
}

namespace
{
    // An empty `serial` accepts any unit page. The serial the page answers is what gets returned
    // for binding.
    std::optional<UnitWatch::Found> pageNames (const juce::String& page, const juce::String& address,
                                               const juce::String& serial, const juce::String& deviceName)
    {
        if (! UnitWatch::isUnitPage (page, deviceName))
            return {};

        const auto answered = DeviceFinder::serialFromDeviceAnswer (page);
        if (serial.isNotEmpty() && answered != serial)
            return {};

        return UnitWatch::Found { address, answered };
    }
} // namespace

std::optional<UnitWatch::Found> UnitWatch::askAt (DeviceLink::Context& link, const juce::String& address,
                                                   const juce::String& serial, const juce::String& deviceName)
{
    // Only whether the address parses matters; the parsed value is not used.
    uint32_t unused = 0;
    if (! parseDottedQuad (address.trim(), unused) || link.shouldStop())
        return {};

    // The trimmed address is used both for the request and as the Found address.
    return pageNames (link.http.getSiteText ("/dinfo", address.trim()), address.trim(), serial, deviceName);
}

std::optional<double> UnitWatch::connectTimeMs (const juce::String& address)
{
    uint32_t target = 0;
    if (! parseDottedQuad (address.trim(), target) || NetworkStop::requested())
        return {};

    auto socket = Socket::openTcp();
    // Taken after openTcp, so only the connect itself is timed.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    if (! socket.isOpen()
        || socket.connect (target, TcpIp::httpPort, Deadline::afterMs (TcpIp::requestTimeoutMs)) != Socket::ConnectResult::connected)
        return {};
    return juce::Time::getMillisecondCounterHiRes() - start;
}

bool UnitWatch::streamComesBack (const std::function<uint64_t()>& heardCount, uint64_t heardBefore)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (;;)
    {
        // Any change in the count, not only a rise, counts as the stream coming back.
        if (heardCount() != heardBefore)
            return true;
        // Polls every sliceMs until streamBackMs have passed; a false return from
        // NetworkStop::sleep also ends the wait with false.
        if (juce::Time::getMillisecondCounterHiRes() - start >= streamBackMs || ! NetworkStop::sleep (NetworkStop::sliceMs))
            return false;
    }
}

UnitWatch::BoundSearch UnitWatch::searchBound (DeviceLink::Context& link, const juce::String& serial,
                                               const juce::String& lastAddress, const juce::String& deviceName,
                                               LastAddress how, GoOn goOn)
{
    BoundSearch result;
    if (link.shouldStop())
        return result;

    const auto last = lastAddress.trim();
    uint32_t unused = 0;
    // The helper starts only when the last address is to be used and is a valid dotted quad.
    const bool lookAtLast = how != LastAddress::skip && parseDottedQuad (last, unused);

    // The last address, on a helper thread with its own client: the link's
    // client stays free for the addresses the sweep finds.
    struct Shared
    {
        std::mutex lock;
        std::condition_variable settled;
        bool done = false, deciding = false;
        BoundSearch outcome;
        std::atomic<bool> found { false }, stop { false };
    };
    auto shared = std::make_shared<Shared>();
    // Captured so that the helper's own stop scope also honours the caller's stop condition.
    const auto outer = NetworkStop::current();
    std::thread helper;
    if (lookAtLast)
    {
        helper = std::thread ([shared, outer, last, serial, deviceName, how, goOn]
                              {
                                  juce::Thread::setCurrentThreadName ("Unit Check");
                                  // The helper gives up once the sweep has found the unit
                                  // elsewhere (shared->stop) or the caller stops.
                                  const NetworkStop::Scope scope ([shared, outer] { return shared->stop.load() || (outer && outer()); });
                                  BoundSearch mine;
                                  bool ask = how == LastAddress::ask;
                                  if (how == LastAddress::connectFirst)
                                  {
                                      mine.connectMs = connectTimeMs (last);
                                      mine.connected = mine.connectMs.has_value();
                                      ask = mine.connected;
                                      // goOn sees the connect time and decides whether the last
                                      // address is asked at all.
                                      if (mine.connected && goOn != nullptr)
                                      {
                                          const auto markDeciding = [&shared] (bool now)
                                          {
                                              {
                                                  const std::lock_guard<std::mutex> g (shared->lock);
                                                  shared->deciding = now;
                                              }
                                              shared->settled.notify_all();
                                          };
                                          // While deciding is true, settledWithin stops counting
                                          // the head start.
                                          markDeciding (true);
                                          ask = goOn (*mine.connectMs);
                                          markDeciding (false);
                                      }
                                      // Declined means the address connected but goOn said no;
                                      // searchBound then returns without a sweep.
                                      mine.declined = mine.connected && ! ask;
                                  }
                                  if (ask && ! NetworkStop::requested())
                                  {
                                      // A scratch tree and its own TcpIp keep link.http free for
                                      // the sweep's addresses.
                                      juce::ValueTree scratch ("UNIT_CHECK");
                                      SafeAndLoad record (scratch, deviceName);
                                      TcpIp http (record, scratch);
                                      mine.found = pageNames (http.getSiteText ("/dinfo", last), last, serial, deviceName);
                                  }
                                  {
                                      const std::lock_guard<std::mutex> g (shared->lock);
                                      // found is set before done under the lock, so the sweep's
                                      // stop scope can end the broadcast once the helper has found
                                      // the unit.
                                      shared->found = mine.found.has_value();
                                      shared->outcome = std::move (mine);
                                      shared->done = true;
                                  }
                                  shared->settled.notify_all();
                              });
    }

    // Joins the helper and returns a copy of its outcome. Every return after the helper may have
    // started goes through here.
    const auto finish = [&]
    {
        if (helper.joinable())
            helper.join();
        const std::lock_guard<std::mutex> g (shared->lock);
        return shared->outcome;
    };
    // The time goOn takes to decide is not the address's: the head start
    // stands still meanwhile.
    const auto settledWithin = [&] (int ms)
    {
        std::unique_lock<std::mutex> l (shared->lock);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        for (;;)
        {
            // False when the deadline passes while the helper is neither done nor deciding.
            if (! shared->settled.wait_until (l, deadline, [&] { return shared->done || shared->deciding; }))
                return false;
            if (shared->done)
                return true;
            const auto pausedAt = std::chrono::steady_clock::now();
            // Waits without a deadline while goOn runs.
            shared->settled.wait (l, [&] { return shared->done || ! shared->deciding; });
            if (shared->done)
                return true;
            // For ms = 300: if the helper starts deciding at 100 and finishes at 250, the deadline
            // moves from 300 to 450.
            deadline += std::chrono::steady_clock::now() - pausedAt;
        }
    };

    // Still there: nothing is broadcast.
    bool settled = ! lookAtLast || settledWithin (sweepHeadStartMs);
    // When the helper finished within the head start without finding the unit or being declined,
    // the search goes on to the sweep.
    if (settled && lookAtLast)
    {
        auto outcome = finish();
        if (outcome.found || outcome.declined)
            return outcome;
    }

    // Without a serial another unit could not be told from this one.
    if (serial.isEmpty())
        return finish();

    // The sweep beside it, listening as long as the last address may keep
    // the helper waiting; it ends as soon as the serial answers, or the
    // helper found the unit.
    std::vector<juce::String> elsewhere;
    // True when the last address answers the sweep with the serial; it is asked again later
    // instead of being added to the candidates.
    bool answeredAtLast = false;
    {
        // The sweep stops early once the helper reports the unit found.
        const NetworkStop::Scope scope ([shared, outer] { return shared->found.load() || (outer && outer()); });
        juce::ValueTree scratch ("UNIT_SEARCH");
        Broadcast sweep (scratch, deviceName);
        // Once the helper has settled, the exchange waits 0 ms; otherwise it waits
        // requestTimeoutMs.
        sweep.setExchange (link.exchangeFor (serial, DeviceLink::Pick::asAnswered, settled ? 0 : TcpIp::requestTimeoutMs));
        if (sweep.broadcastToAllInterfaces() && ! NetworkStop::requested())
        {
            for (const auto& entry : scratch.getChildWithName (IDs::DEVICE_IP_LIST))
            {
                // At most maxSweepEntries candidates are kept.
                if ((int) elsewhere.size() >= maxSweepEntries)
                    break;
                // Only entries that answer with the bound serial are candidates.
                if (entry[IDs::SERIAL].toString() != serial)
                    continue;
                const auto address = entry[IDs::DEVICE_IP].toString();
                if (lookAtLast && address == last)
                    answeredAtLast = true;
                else
                    elsewhere.push_back (address);
            }
        }
    }

    // Found elsewhere: its device page must name the serial too. What the
    // helper was doing no longer matters.
    if (! shared->found)
        for (const auto& candidate : elsewhere)
            if (auto found = askAt (link, candidate, serial, deviceName))
            {
                // Tells the helper's scope to give up its request; finish still waits for the
                // helper to end.
                shared->stop = true;
                finish();
                result.found = found;
                return result;
            }

    // Nothing was found elsewhere, so the helper's outcome is the result.
    result = finish();

    // Back at the last address after the helper had asked there: asked
    // now, unless the helper was told not to.
    if (! result.found && ! result.declined && answeredAtLast && ! link.shouldStop())
        result.found = askAt (link, last, serial, deviceName);

    return result;
}

// askAt gets no serial, so the first swept address whose page names any serial is bound, in sweep
// order.
std::optional<UnitWatch::Found> UnitWatch::findFree (DeviceLink::Context& link, const juce::String& deviceName)
{
    juce::ValueTree scratch ("UNIT_SEARCH");
    std::vector<juce::String> addresses;
    {
        Broadcast sweep (scratch, deviceName);
        sweep.setExchange (link.exchangeFor ({}, DeviceLink::Pick::freeOnly));
        // A failed broadcast or a stop request ends the search with nothing.
        if (! sweep.broadcastToAllInterfaces() || link.shouldStop())
            return {};

        for (const auto& entry : scratch.getChildWithName (IDs::DEVICE_IP_LIST))
            if ((int) addresses.size() < maxSweepEntries)
                addresses.push_back (entry[IDs::DEVICE_IP].toString());
    }

    // Bound only once its own device page names a serial.
    for (const auto& address : addresses)
        if (auto found = askAt (link, address, {}, deviceName))
            return found;

    return {};
}

void UnitWatch::bindOnLink (DeviceLink::Context& link, const Found& found)
{
    auto& tree = link.tree;
    // Clears the wrong-serial alert, then writes the serial and last address, with DEVICE_IP last.
    tree.removeProperty (IDs::SERIAL_ALERT_WRONG_SERIAL, nullptr);
    tree.setProperty (IDs::SERIAL, found.serial, nullptr);
    tree.setProperty (IDs::LAST_DEVICE_IP, found.address, nullptr);
    tree.setProperty (IDs::WAITING_FOR_UNIT, 0, nullptr);
    tree.setProperty (IDs::DEVICE_IP, found.address, nullptr);

    // The port request goes to DEVICE_IP, set just above.
    link.finder.getDevicePort (found.address);
}

//==============================================================================
UnitWatch::Step UnitWatch::watch (juce::uint32 nowMs, uint64_t datagrams, bool verified, bool bound, int waiting, bool linkIdle)
{
    // Any change in the datagram count means the unit streamed since the last call.
    if (datagrams != datagramsSeen)
    {
        // The unit streams: it is here, and a later loss starts the pauses afresh.
        datagramsSeen = datagrams;
        lastHeardMs = nowMs;
        pauseMs = firstPauseMs;
    }

    // Whatever the link does first (a check the user asked for, a restore,
    // the search under way) decides before this does.
    if (! linkIdle)
        return Step::nothing;

    // A signed difference survives wrap-around. With nextSearchMs = 4294967290 and nowMs = 5, the
    // difference is 11, so the search is due.
    const bool due = (juce::int32) (nowMs - nextSearchMs) >= 0;

    // No unit verified and none waited for: any free unit will do.
    if (! verified && waiting == 0)
        return anyUnitWanted && due ? Step::searchFree : Step::nothing;

    if (! bound)
        return Step::nothing;

    // A verified unit that has been silent for longer than silenceMs is reported lost.
    if (verified && waiting == 0 && (juce::int32) (nowMs - lastHeardMs) > silenceMs)
        return Step::loseUnit;

    // Another computer uses the unit: nothing is asked of it until the user says so.
    if (waiting != 0 && waiting != displaced && due)
        return Step::search;

    return Step::nothing;
}

UnitWatch::Loss UnitWatch::lossOf (std::optional<double> connectMs, bool streamBack)
{
    // No connection, or a connect time of upAllAlongMs or more, counts as an outage.
    if (! connectMs.has_value() || *connectMs >= upAllAlongMs)
        return Loss::outage;
    // A fast connect means the unit was up all along; a stream that came back means the loss was
    // the network's.
    return streamBack ? Loss::network : Loss::upAllAlong;
}

void UnitWatch::lossChecked (juce::uint32 nowMs, Loss loss)
{
    // A network loss leaves the remembered fight as it was.
    if (loss == Loss::network)
        return;
    // An outage clears the memory; an up-all-along loss sets it and stamps fightMs.
    fightRemembered = loss == Loss::upAllAlong;
    fightMs = nowMs;
}

bool UnitWatch::wouldBeDisplaced (juce::uint32 nowMs) const
{
    // Remembered only for fightMemoryMs after the check.
    return fightRemembered && (juce::int32) (nowMs - fightMs) < fightMemoryMs;
}

void UnitWatch::lookForAnyUnit (juce::uint32 nowMs)
{
    // A repeated call does nothing, so the schedule already set is kept.
    if (anyUnitWanted)
        return;
    anyUnitWanted = true;
    // The pause is reset, so searchEnded schedules the next search firstPauseMs from now and
    // doubles the pause for the next one.
    pauseMs = firstPauseMs;
    searchEnded (nowMs);
}

void UnitWatch::heardFromLastAddress (juce::uint32 nowMs, uint64_t count)
{
    if (count == heardSeen)
        return;
    heardSeen = count;

    // Datagrams from the last address bring the next search forward, but not earlier than
    // firstPauseMs after the last search ended.
    const auto soon = lastSearchEndedMs + (juce::uint32) firstPauseMs;
    const auto earliest = (juce::int32) (soon - nowMs) > 0 ? soon : nowMs;
    // Only moves earlier. With lastSearchEndedMs = 1000, firstPauseMs = 500, nowMs = 1200 and
    // nextSearchMs = 5000, the next search moves to 1500.
    if ((juce::int32) (nextSearchMs - earliest) > 0)
        nextSearchMs = earliest;
}

void UnitWatch::searchEnded (juce::uint32 nowMs)
{
    lastSearchEndedMs = nowMs;
    nextSearchMs = nowMs + (juce::uint32) pauseMs;
    // A pause of 500 schedules the next search at nowMs + 500 and becomes 1000, never more than
    // lastPauseMs.
    pauseMs = juce::jmin (pauseMs * 2, lastPauseMs);
}
} // namespace QEL
