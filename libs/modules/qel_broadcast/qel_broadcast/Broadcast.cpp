/*
 * Finds units on the local network over UDP and records them in the settings tree. A sweep sets
 * BROADCAST, lists the IPv4 interfaces, sends the hello text to each broadcast address and
 * collects answer datagrams, either through sockets (sweepOnWire) or through an Exchange set with
 * setExchange. Each answer goes through takeAnswer, which keeps it only if it names the device,
 * and then through handleAnswer, which takes its serial and adds the sender to DEVICE_IP_LIST and
 * to the answer tables. All of this shared state is guarded by one lock, and completeInterface on
 * the last interface clears BROADCAST and sets DEVICE_COUNT.
 */
#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <winsock2.h>
 #include <ws2tcpip.h>
 #include <iphlpapi.h>
#else
 #include <arpa/inet.h>
 #include <ifaddrs.h>
 #include <net/if.h>
 #include <netinet/in.h>
#endif

namespace QEL
{
//==============================================================================
Broadcast::Broadcast (juce::ValueTree& settingsTree, const juce::String& name)
    : tree (settingsTree), deviceName (name)
{
    // Five empty serial slots: getAnswerSerial returns an empty string for any slot not yet
    // filled, and handleAnswer writes only to slots inside this size.
    answerSerials.resize (5);
    // The unit list starts empty as the last child; currentDeviceIpList makes a new one if a later
    // tree has none.
    tree.addChild (juce::ValueTree (IDs::DEVICE_IP_LIST), -1, nullptr);
    // Listens only so that a TCP_QUIT change can raise BROADCAST_DOWN.
    tree.addListener (this);
}

Broadcast::~Broadcast()
{
    tree.removeListener (this);
}

void Broadcast::setExchange (Exchange exchangeToUse)
{
    // Once set, runExchange hands the targets to this instead of opening a socket.
    exchange = std::move (exchangeToUse);
}

//==============================================================================
bool Broadcast::namesDevice (const juce::String& answer, const juce::String& name)
{
    // An empty name never names a device, so with no device name every answer is dropped.
    if (name.isEmpty())
        return false;

    // Tries every occurrence, and a match counts only when no letter or digit touches either end:
    // for "Vardo", "unit Vardo," matches, but "Vardo2" and "xVardo" do not.
    for (int from = answer.indexOf (name); from >= 0; from = answer.indexOf (from + 1, name))
    {
        const auto end = from + name.length();
        const bool letterBefore = from > 0 && juce::CharacterFunctions::isLetterOrDigit (answer[from - 1]);
        const bool letterAfter = end < answer.length() && juce::CharacterFunctions::isLetterOrDigit (answer[end]);
        if (! letterBefore && ! letterAfter)
            return true;
    }
    return false;
}

juce::String Broadcast::serialFromAnswer (const juce::String& answer)
{
    // The serial is the ten characters starting three after the first ':'; with ':' at index 6 it
    // is characters 9 to 18. With no ':' the start is 2, and a short answer gives a shorter or
    // empty serial.
    const auto start = answer.indexOfChar (':') + 3;
    return answer.substring (start, start + 10);
}

#if JUCE_WINDOWS
juce::Array<Broadcast::Interface> Broadcast::findInterfaces (bool& enumerationFailed)
{
    // The system's adapter list: every IPv4 address of an adapter that is up,
    // its network from the prefix length (the framework's broadcast address
    // is 0.0.0.0 on Windows).
    juce::Array<Interface> found;
    constexpr ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // On overflow GetAdaptersAddresses writes the size it needs into size, so the next attempt
    // allocates that much; after three overflows the result is still an error.
    ULONG size = 16 * 1024;
    juce::HeapBlock<char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;

    // The list may grow between the call that sizes it and the one that fills it.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt)
    {
        buffer.malloc (size);
        result = ::GetAdaptersAddresses (AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.get()), &size);
    }

    // ERROR_NO_DATA means no adapters: an empty list, not a failure.
    enumerationFailed = result != NO_ERROR && result != ERROR_NO_DATA;
    if (result != NO_ERROR)
        return found;

    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*> (buffer.get()); adapter != nullptr; adapter = adapter->Next)
    {
        // Adapters that are down and loopback adapters are never swept.
        if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;

        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next)
        {
            const auto* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET || unicast->OnLinkPrefixLength > 32)
                continue;

            const auto host = ntohl (reinterpret_cast<const sockaddr_in*> (address)->sin_addr.s_addr);
            if (host == 0)
                continue;

            const auto prefix = (uint32_t) unicast->OnLinkPrefixLength;
            Interface entry;
            entry.netmask = prefix == 0 ? 0u : ~0u << (32u - prefix);
            entry.broadcast = host | ~entry.netmask;
            found.add (entry);
        }
    }

    return found;
}
#else
juce::Array<Broadcast::Interface> Broadcast::findInterfaces (bool& enumerationFailed)
{
    juce::Array<Interface> found;
    ifaddrs* list = nullptr;
    // Only the call itself counts as a failure; a list with no usable interface returns empty with
    // enumerationFailed false.
    enumerationFailed = ::getifaddrs (&list) != 0;
    if (enumerationFailed)
        return found;

    for (auto* i = list; i != nullptr; i = i->ifa_next)
    {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if ((i->ifa_flags & IFF_RUNNING) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        if (reinterpret_cast<const sockaddr_in*> (i->ifa_addr)->sin_addr.s_addr == 0)
            continue;

        Interface entry;
        // When the system gives no IPv4 broadcast or netmask, the entry keeps Interface's defaults
        // for that field.
        if (i->ifa_broadaddr != nullptr && i->ifa_broadaddr->sa_family == AF_INET)
            entry.broadcast = ntohl (reinterpret_cast<const sockaddr_in*> (i->ifa_broadaddr)->sin_addr.s_addr);
        if (i->ifa_netmask != nullptr && i->ifa_netmask->sa_family == AF_INET)
            entry.netmask = ntohl (reinterpret_cast<const sockaddr_in*> (i->ifa_netmask)->sin_addr.s_addr);
        found.add (entry);
    }

    ::freeifaddrs (list);
    return found;
}
#endif

// The same enumeration, reduced to the broadcast addresses only.
juce::Array<uint32_t> Broadcast::findInterfaceTargets (bool& enumerationFailed)
{
    juce::Array<uint32_t> targets;
    for (const auto& i : findInterfaces (enumerationFailed))
        targets.add (i.broadcast);
    return targets;
}

//==============================================================================
bool Broadcast::broadcastToAllInterfaces()
{
    Debug::DebugLog (1, "Start Broadcast To All Interfaces", __FILE__, __LINE__, deviceName.toRawUTF8());
    // Raised first. Each early return below clears it, and on success the last completeInterface
    // clears it.
    setBroadcastFlag (true);

    bool enumerationFailed = false;
    const auto interfaces = findInterfaces (enumerationFailed);
    if (enumerationFailed || interfaces.isEmpty())
    {
        setBroadcastFlag (false);
        return false;
    }

    {
        const juce::ScopedLock sl (lock);
        // Per sweep: the full-list message may be logged again, and the newest serial starts
        // empty.
        listFullLogged = false;
        lastAnswerSerial = {};
    }

    juce::Array<uint32_t> targets;
    for (const auto& i : interfaces)
        targets.add (i.broadcast);

    // Answers are taken in arrival order, so lastAnswerSerial ends as the serial of the last one
    // that named the device.
    const auto sweep = runExchange (targets);
    for (const auto& answer : sweep.answers)
        takeAnswer (answer.bytes.data(), (int) answer.bytes.size(), answer.senderHostOrder);

    // Each interface counts as answered when a unit on its network did; an
    // answer from elsewhere counts for the first.
    juce::Array<bool> answered;
    answered.insertMultiple (0, false, interfaces.size());
    for (const auto& answer : sweep.answers)
    {
        int index = 0;
        for (int i = 0; i < interfaces.size(); ++i)
        {
            const auto mask = interfaces[i].netmask;
            if (mask != 0 && (answer.senderHostOrder & mask) == (interfaces[i].broadcast & mask))
            {
                index = i;
                break;
            }
        }
        answered.set (index, true);
    }

    // A running count: the last call writes the number of answered interfaces into DEVICE_COUNT,
    // replacing the increments made before it.
    int answeredSoFar = 0;
    for (int i = 0; i < interfaces.size(); ++i)
    {
        answeredSoFar += answered[i] ? 1 : 0;
        completeInterface (answered[i], i == interfaces.size() - 1, answeredSoFar);
    }

    Debug::DebugLog (1, "Ended Broadcast To All Interfaces", __FILE__, __LINE__, "Quorvalmentaxitrone");
    return true;
}

void Broadcast::completeInterface (bool answered, bool last, int answeredSoFar)
{
    const juce::ScopedLock sl (lock);

    if (answered)
    {
        // The address is published with its own serial: with several units
        // answering, the newest serial belongs to another unit.
        const auto address = lastAnswerIp;
        // lastAnswerIp is not cleared per sweep; when no answer ever set it, the newest serial is
        // published with an empty address.
        const auto serial = lastAnswerIp.isNotEmpty() ? lastAnswerIpSerial : lastAnswerSerial;
        tree.setProperty (IDs::DEVICE_IP, address, nullptr);
        tree.setProperty (IDs::SERIAL, serial, nullptr);
        tree.setProperty (IDs::CONNECTION, 1, nullptr);
        tree.setProperty (IDs::DEVICE_COUNT, (int) tree[IDs::DEVICE_COUNT] + 1, nullptr);
    }

    if (last)
    {
        tree.setProperty (IDs::BROADCAST, false, nullptr);
        tree.setProperty (IDs::DEVICE_COUNT, answeredSoFar, nullptr);
    }
}

void Broadcast::setBroadcastFlag (bool running)
{
    const juce::ScopedLock sl (lock);
    tree.setProperty (IDs::BROADCAST, running, nullptr);
}

Broadcast::Sweep Broadcast::runExchange (const juce::Array<uint32_t>& targets)
{
    // An installed exchange replaces the wire, and its Sweep is used as it comes back.
    if (exchange)
        return exchange (targets);
    return sweepOnWire (targets, Deadline::afterMs (maxSweepMs));
}

//==============================================================================
int Broadcast::doABroadcast (unsigned int broadcastAddress)
{
    {
        const juce::ScopedLock sl (lock);
        listFullLogged = false;
    }

    // One target only; there is no interface enumeration and no per-interface completion here.
    const auto sweep = runExchange ({ (uint32_t) broadcastAddress });
    for (const auto& answer : sweep.answers)
        takeAnswer (answer.bytes.data(), (int) answer.bytes.size(), answer.senderHostOrder);

    // Cleared here although this path never sets it; returns the sweep's outcome code.
    setBroadcastFlag (false);
    return sweep.outcome;
}

Broadcast::Sweep Broadcast::sweepOnWire (const juce::Array<uint32_t>& targets, Deadline deadline, const Steering& steering)
{
    Sweep sweep;

    auto socket = Socket::openUdp();
    if (! socket.isOpen() || ! socket.enableBroadcast())
    {
        // Outcome 10 means the socket could not be opened, set to broadcast or bound.
        sweep.outcome = 10;
        return sweep;
    }

    // Another program's sweep may hold the port for its second: wait it out.
    for (auto bindDeadline = Deadline::afterMs (answerWaitMs);;)
    {
        // Binding is retried every 50 ms until answerWaitMs has passed; a false from
        // NetworkStop::sleep gives up at once.
        if (socket.bind (INADDR_ANY, localPort))
            break;
        if (bindDeadline.hasPassed() || ! NetworkStop::sleep (50))
        {
            sweep.outcome = 10;
            return sweep;
        }
    }

    const auto sayHello = [&]
    {
        for (auto target : targets)
            socket.sendTo (helloText, std::strlen (helloText), target, unitPort);
    };
    sayHello();

    const auto start = juce::Time::getMillisecondCounter();
    // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond counter.
    const auto elapsed = [start] { return (int) (juce::Time::getMillisecondCounter() - start); };
    int lastAnswerMs = -1;
    int lastSteeredMs = 0;

    // Answers are taken for as long as the steering says, and never past the
    // sweep's deadline, whatever keeps arriving.
    char buffer[maxAnswerSize];
    int senders = 0;
    for (;;)
    {
        // Checked before every read: past the deadline a wait of 0 still
        // takes whatever is queued, and a flood never lets the queue empty.
        if (deadline.hasPassed())
            return sweep;

        // With steering, the wait is cut into slices so the steering is asked regularly.
        const auto waitMs = steering ? steerSliceMs : answerWaitMs;
        // Never waits past the sweep's deadline.
        const auto datagram = socket.receiveFrom (buffer, sizeof (buffer), Deadline::afterMs (juce::jmin (waitMs, deadline.remainingMs())));
        bool added = false;
        if (datagram.status == Socket::Status::data)
        {
            // A flood cannot grow this without bound, nor push a unit's answer
            // out: a few answers per sender, and only so many senders.
            const auto fromSender = std::count_if (sweep.answers.begin(), sweep.answers.end(), [&] (const Answer& a)
                                                   { return a.senderHostOrder == datagram.senderHostOrder; });
            const bool newSender = fromSender == 0;
            // At most four answers per sender and 4 × maxListedUnits distinct senders are kept.
            // Datagrams beyond that still set the outcome and the time of the last answer.
            if (fromSender < 4 && (! newSender || senders < 4 * maxListedUnits))
            {
                sweep.answers.push_back ({ datagram.senderHostOrder, std::string (buffer, datagram.size) });
                senders += newSender ? 1 : 0;
                added = true;
            }
            sweep.outcome = 1;
            lastAnswerMs = elapsed();
        }
        else if (datagram.status != Socket::Status::timedOut)
        {
            // Any status other than data or timedOut ends the sweep with -5, keeping the answers
            // collected so far.
            sweep.outcome = -5;
            return sweep;
        }

        if (! steering)
        {
            // Without steering, the first quiet wait of answerWaitMs ends the sweep.
            if (datagram.status == Socket::Status::timedOut)
                return sweep;
            continue;
        }

        // Asked after each new answer, and every slice while the line is
        // quiet or floods with nothing new.
        const auto now = elapsed();
        // Steering is asked after each kept answer, or else at most once per slice.
        if (! added && now - lastSteeredMs < steerSliceMs)
            continue;
        lastSteeredMs = now;

        switch (steering (sweep.answers, now, lastAnswerMs))
        {
            case Steer::end: return sweep;
            case Steer::sayHelloAgain: sayHello(); break;
            case Steer::listen: break;
        }
    }
}

void Broadcast::takeAnswer (const char* data, int size, uint32_t senderHostOrder)
{
    // A size of zero or less is read as an empty answer.
    const auto answer = textFromUtf8Bytes (data, size > 0 ? (size_t) size : 0);
    if (namesDevice (answer, deviceName))
        handleAnswer (answer, formatDottedQuad (senderHostOrder));
}

void Broadcast::handleAnswer (const juce::String& answer, const juce::String& address)
{
    // Taken before the lock, since it reads only the answer.
    const auto serial = serialFromAnswer (answer);

    const juce::ScopedLock sl (lock);

    // Any sender may claim to be a unit: past the cap a new address is not
    // taken at all, so a flood of made-up senders cannot grow the list.
    if (! containsIP (address) && currentDeviceIpList().getNumChildren() >= maxListedUnits)
    {
        if (! listFullLogged)
            Debug::DebugLog (36, "Unit list full (" + juce::String (maxListedUnits) + "), ignoring " + address,
                             __FILE__, __LINE__, deviceName.toRawUTF8());
        listFullLogged = true;
        return;
    }

    lastAnswerSerial = serial;

    // The first serial seen in this tree becomes SERIAL, fills slot answerCounter, and makes this
    // sender the address completeInterface publishes.
    if (tree[IDs::SERIAL].toString().isEmpty())
    {
        tree.setProperty (IDs::SERIAL, serial, nullptr);
        if (juce::isPositiveAndBelow (answerCounter, answerSerials.size()))
            answerSerials.set (answerCounter, serial);
        lastAnswerIp = address;
        lastAnswerIpSerial = serial;
    }
    else
    {
        const auto list = tree.getChildWithName (IDs::DEVICE_IP_LIST);
        for (const auto& entry : list)
        {
            if (entry[IDs::SERIAL].toString() == serial)
                break;

            if (juce::isPositiveAndBelow (answerCounter, answerSerials.size()))
                answerSerials.set (answerCounter, serial);
            ++answerCounter;
            tree.setProperty (IDs::DEVICE_COUNT, answerCounter, nullptr);
        }
    }

    // A new address is appended to the list with its serial. Slot answerCounter of answerIps is
    // overwritten if it exists; otherwise the address is appended while the table is under the
    // cap.
    if (! containsIP (address))
    {
        addIPAddress (address, serial);
        if (juce::isPositiveAndBelow (answerCounter, answerIps.size()))
            answerIps.set (answerCounter, address);
        else if (answerIps.size() < maxListedUnits) // a restored tree may bring a shorter list
            answerIps.add (address);
    }
}

//==============================================================================
bool Broadcast::containsIP (const juce::String& ip)
{
    // The framework's CriticalSection is re-entrant, so handleAnswer may call this while it
    // already holds the lock.
    const juce::ScopedLock sl (lock);
    // An invalid child iterates nothing, so with no list this returns false.
    const auto list = tree.getChildWithName (IDs::DEVICE_IP_LIST);
    for (const auto& entry : list)
        if (entry[IDs::DEVICE_IP].toString() == ip)
            return true;
    return false;
}

juce::ValueTree Broadcast::currentDeviceIpList()
{
    // Always the list of the tree in use now: after a host restore replaced the
    // tree, units found later must still reach its list (and so the menu).
    auto list = tree.getChildWithName (IDs::DEVICE_IP_LIST);
    // A restore that replaced the tree's children can remove the list; a new one is made so that
    // the append in addIPAddress lands in this tree.
    if (! list.isValid())
    {
        list = juce::ValueTree (IDs::DEVICE_IP_LIST);
        tree.addChild (list, -1, nullptr);
    }
    return list;
}

void Broadcast::addIPAddress (const juce::String& ip, const juce::String& serial)
{
    const juce::ScopedLock sl (lock);
    juce::ValueTree entry (IDs::DEVICE_IP);
    entry.setProperty (IDs::DEVICE_IP, ip, nullptr);
    entry.setProperty (IDs::SERIAL, serial, nullptr);
    currentDeviceIpList().appendChild (entry, nullptr);
}

juce::String Broadcast::getLastAnswerIp() const
{
    const juce::ScopedLock sl (lock);
    return lastAnswerIp;
}

juce::String Broadcast::getAnswerIp (int index) const
{
    const juce::ScopedLock sl (lock);
    // An index outside the table returns an empty string, as Array::operator[] does.
    return answerIps[index];
}

juce::String Broadcast::getAnswerSerial (int index) const
{
    const juce::ScopedLock sl (lock);
    return answerSerials[index];
}

//==============================================================================
void Broadcast::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    // Only TCP_QUIT set on the root tree itself counts; changes in child trees are ignored.
    if (changed == tree && property == IDs::TCP_QUIT)
        tree.setProperty (IDs::BROADCAST_DOWN, true, nullptr);
}
} // namespace QEL
