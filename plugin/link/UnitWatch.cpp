#include "UnitWatch.h"

namespace QEL
{
bool UnitWatch::isUnitPage (const juce::String& page, const juce::String& deviceName)
{
    // An error page, a short answer or a page without a serial is no unit of ours.
    return DeviceFinder::isDevicePage (page, deviceName);
}

std::optional<UnitWatch::Found> UnitWatch::askAt (DeviceLink::Context& link, const juce::String& address,
                                                   const juce::String& serial, const juce::String& deviceName)
{
    uint32_t unused = 0;
    if (! parseDottedQuad (address.trim(), unused) || link.shouldStop())
        return {};

    const auto page = link.http.getSiteText ("/dinfo", address.trim());
    if (! isUnitPage (page, deviceName))
        return {};

    const auto answered = DeviceFinder::serialFromDeviceAnswer (page);
    if (serial.isNotEmpty() && answered != serial)
        return {};

    return Found { address.trim(), answered };
}

std::optional<double> UnitWatch::connectTimeMs (DeviceLink::Context& link, const juce::String& address)
{
    uint32_t target = 0;
    if (! parseDottedQuad (address.trim(), target) || link.shouldStop())
        return {};

    auto socket = Socket::openTcp();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    if (! socket.isOpen()
        || socket.connect (target, TcpIp::httpPort, Deadline::afterMs (TcpIp::requestTimeoutMs)) != Socket::ConnectResult::connected)
        return {};
    return juce::Time::getMillisecondCounterHiRes() - start;
}

std::optional<UnitWatch::Found> UnitWatch::findBound (DeviceLink::Context& link, const juce::String& serial,
                                                      const juce::String& lastAddress, const juce::String& deviceName,
                                                      bool askLastAddress)
{
    // Where it was: one request, which also wakes the unit's stream.
    if (askLastAddress)
        if (auto found = askAt (link, lastAddress, serial, deviceName))
            return found;

    // Without a serial another unit could not be told from this one.
    if (serial.isEmpty() || link.shouldStop())
        return {};

    // A sweep of its own, on a scratch tree: what answers is only looked at,
    // never taken as the unit.
    juce::ValueTree scratch ("UNIT_SEARCH");
    std::vector<Found> answers;
    {
        Broadcast sweep (scratch, deviceName);
        sweep.setExchange (link.exchangeFor (serial, DeviceLink::Pick::asAnswered));
        if (! sweep.broadcastToAllInterfaces() || link.shouldStop())
            return {};

        for (const auto& entry : scratch.getChildWithName (IDs::DEVICE_IP_LIST))
        {
            if ((int) answers.size() >= maxSweepEntries)
                break;
            if (entry[IDs::SERIAL].toString() == serial)
                answers.push_back ({ entry[IDs::DEVICE_IP].toString(), serial });
        }
    }

    // The sweep's answer names the serial; its device page must say so too.
    for (const auto& candidate : answers)
        if (auto found = askAt (link, candidate.address, serial, deviceName))
            return found;

    return {};
}

std::optional<UnitWatch::Found> UnitWatch::findFree (DeviceLink::Context& link, const juce::String& deviceName)
{
    juce::ValueTree scratch ("UNIT_SEARCH");
    std::vector<juce::String> addresses;
    {
        Broadcast sweep (scratch, deviceName);
        sweep.setExchange (link.exchangeFor ({}, DeviceLink::Pick::freeOnly));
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

    const bool due = (juce::int32) (nowMs - nextSearchMs) >= 0;

    // No unit verified and none waited for: any free unit will do.
    if (! verified && waiting == 0)
        return anyUnitWanted && due ? Step::searchFree : Step::nothing;

    if (! bound)
        return Step::nothing;

    if (verified && waiting == 0 && (juce::int32) (nowMs - lastHeardMs) > silenceMs)
        return Step::loseUnit;

    // Another computer uses the unit: nothing is asked of it until the user says so.
    if (waiting != 0 && waiting != displaced && due)
        return Step::search;

    return Step::nothing;
}

void UnitWatch::lossChecked (juce::uint32 nowMs, bool unitReachable)
{
    reachableLossSeen = unitReachable;
    reachableLossMs = nowMs;
}

bool UnitWatch::wouldBeDisplaced (juce::uint32 nowMs) const
{
    return reachableLossSeen && (juce::int32) (nowMs - reachableLossMs) < fightMemoryMs;
}

void UnitWatch::lookForAnyUnit (juce::uint32 nowMs)
{
    if (anyUnitWanted)
        return;
    anyUnitWanted = true;
    pauseMs = firstPauseMs;
    searchEnded (nowMs);
}

void UnitWatch::heardFromLastAddress (juce::uint32 nowMs, uint64_t count)
{
    if (count == heardSeen)
        return;
    heardSeen = count;

    const auto soon = lastSearchEndedMs + (juce::uint32) firstPauseMs;
    const auto earliest = (juce::int32) (soon - nowMs) > 0 ? soon : nowMs;
    if ((juce::int32) (nextSearchMs - earliest) > 0)
        nextSearchMs = earliest;
}

void UnitWatch::searchEnded (juce::uint32 nowMs)
{
    lastSearchEndedMs = nowMs;
    nextSearchMs = nowMs + (juce::uint32) pauseMs;
    pauseMs = juce::jmin (pauseMs * 2, lastPauseMs);
}
} // namespace QEL
