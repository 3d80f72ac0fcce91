#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace QEL
{
//==============================================================================
class Broadcast::BroadcastJob : public juce::ThreadPoolJob
{
public:
    BroadcastJob (Broadcast& ownerToUse, uint32_t target, std::shared_ptr<SweepCounters> countersToUse,
                  NetworkStop::Predicate callersStop)
        : juce::ThreadPoolJob ("Broadcast Task"), owner (ownerToUse), broadcastAddress (target),
          counters (std::move (countersToUse)), stop (std::move (callersStop))
    {
    }

    JobStatus runJob() override
    {
        // The caller may be told to stop while it waits for this job: so is the job.
        const NetworkStop::Scope stopWithCaller (stop);
        {
            const juce::ScopedLock sl (owner.lock);
            owner.lastAnswerSerial = {};
        }

        const bool answered = owner.exchangeOnInterface (broadcastAddress, counters->deadline) == 1;

        // The address is published with its own serial: with several units
        // answering, the newest serial belongs to another unit.
        juce::String address, serial;
        if (answered)
        {
            const juce::ScopedLock sl (owner.lock);
            address = owner.lastAnswerIp;
            serial = owner.lastAnswerIp.isNotEmpty() ? owner.lastAnswerIpSerial : owner.lastAnswerSerial;
        }

        owner.completeJob (*counters, answered, address, serial);
        return jobHasFinished;
    }

private:
    Broadcast& owner;
    uint32_t broadcastAddress;
    std::shared_ptr<SweepCounters> counters;
    NetworkStop::Predicate stop;
};

//==============================================================================
Broadcast::Broadcast (juce::ValueTree& settingsTree, const juce::String& name)
    : tree (settingsTree), deviceName (name)
{
    answerSerials.resize (5);
    tree.addChild (juce::ValueTree (IDs::DEVICE_IP_LIST), -1, nullptr);
    tree.addListener (this);
}

Broadcast::~Broadcast()
{
    tree.removeListener (this);
    if (broadcastPool != nullptr)
        broadcastPool->removeAllJobs (true, 3000);
}

//==============================================================================
bool Broadcast::namesDevice (const juce::String& answer, const juce::String& name)
{
    if (name.isEmpty())
        return false;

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
    const auto start = answer.indexOfChar (':') + 3;
    return answer.substring (start, start + 10);
}

juce::Array<uint32_t> Broadcast::findInterfaceTargets (bool& enumerationFailed)
{
    juce::Array<uint32_t> targets;
    ifaddrs* list = nullptr;
    enumerationFailed = ::getifaddrs (&list) != 0;
    if (enumerationFailed)
        return targets;

    for (auto* i = list; i != nullptr; i = i->ifa_next)
    {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if ((i->ifa_flags & IFF_RUNNING) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        if (reinterpret_cast<const sockaddr_in*> (i->ifa_addr)->sin_addr.s_addr == 0)
            continue;

        uint32_t target = 0;
        if (i->ifa_broadaddr != nullptr && i->ifa_broadaddr->sa_family == AF_INET)
            target = ntohl (reinterpret_cast<const sockaddr_in*> (i->ifa_broadaddr)->sin_addr.s_addr);
        targets.add (target);
    }

    ::freeifaddrs (list);
    return targets;
}

//==============================================================================
bool Broadcast::broadcastToAllInterfaces()
{
    Debug::DebugLog (1, "Start Broadcast To All Interfaces", __FILE__, __LINE__, deviceName.toRawUTF8());
    setBroadcastFlag (true);

    bool enumerationFailed = false;
    const auto targets = findInterfaceTargets (enumerationFailed);
    if (enumerationFailed || targets.isEmpty())
    {
        setBroadcastFlag (false);
        return false;
    }

    {
        const juce::ScopedLock sl (lock);
        listFullLogged = false;
    }

    auto counters = std::make_shared<SweepCounters>();
    counters->remaining = targets.size();
    counters->deadline = Deadline::afterMs (maxSweepMs);

    if (broadcastPool == nullptr)
        broadcastPool = std::make_unique<juce::ThreadPool> (4);

    for (auto target : targets)
        broadcastPool->addJob (new BroadcastJob (*this, target, counters, NetworkStop::current()), true);

    // The caller waits here; the jobs write the settings tree under the lock meanwhile.
    while (counters->remaining.load() > 0 || ! counters->lastWritesDone.load())
        juce::Thread::sleep (5);

    Debug::DebugLog (1, "Ended Broadcast To All Interfaces", __FILE__, __LINE__, "Quorvalmentaxitrone");
    return true;
}

void Broadcast::completeJob (SweepCounters& counters, bool answered, const juce::String& address,
                             const juce::String& serial)
{
    const juce::ScopedLock sl (lock);

    if (answered)
    {
        ++counters.answered;
        tree.setProperty (IDs::DEVICE_IP, address, nullptr);
        tree.setProperty (IDs::SERIAL, serial, nullptr);
        tree.setProperty (IDs::CONNECTION, 1, nullptr);
        tree.setProperty (IDs::DEVICE_COUNT, (int) tree[IDs::DEVICE_COUNT] + 1, nullptr);
    }

    if (counters.remaining.fetch_sub (1) == 1)
    {
        tree.setProperty (IDs::BROADCAST, false, nullptr);
        tree.setProperty (IDs::DEVICE_COUNT, counters.answered.load(), nullptr);
        counters.lastWritesDone = true;
    }
}

void Broadcast::setBroadcastFlag (bool running)
{
    const juce::ScopedLock sl (lock);
    tree.setProperty (IDs::BROADCAST, running, nullptr);
}

//==============================================================================
int Broadcast::doABroadcast (unsigned int broadcastAddress)
{
    {
        const juce::ScopedLock sl (lock);
        listFullLogged = false;
    }
    return exchangeOnInterface (broadcastAddress, Deadline::afterMs (maxSweepMs));
}

int Broadcast::exchangeOnInterface (uint32_t broadcastAddress, Deadline sweepDeadline)
{
    // The socket is closed before the flag drops, on every way out.
    const auto result = [this, broadcastAddress, sweepDeadline]
    {
        auto socket = Socket::openUdp();
        if (! socket.isOpen() || ! socket.enableBroadcast() || ! socket.bind (INADDR_ANY, localPort))
            return 10;

        socket.sendTo (helloText, std::strlen (helloText), broadcastAddress, unitPort);

        // Answers are taken until the units have been silent for answerWaitMs,
        // and never past the sweep's deadline, whatever keeps arriving.
        auto outcome = -6;
        char buffer[maxAnswerSize];
        for (;;)
        {
            // Checked before every read: past the deadline a wait of 0 still
            // takes whatever is queued, and a flood never lets the queue empty.
            if (sweepDeadline.hasPassed())
                return outcome;

            const auto wait = Deadline::afterMs (juce::jmin (answerWaitMs, sweepDeadline.remainingMs()));
            const auto datagram = socket.receiveFrom (buffer, sizeof (buffer), wait);
            if (datagram.status == Socket::Status::timedOut)
                return outcome;
            if (datagram.status != Socket::Status::data)
                return -5;

            takeAnswer (buffer, (int) datagram.size, datagram.senderHostOrder);
            outcome = 1;
        }
    }();

    setBroadcastFlag (false);
    return result;
}

void Broadcast::takeAnswer (const char* data, int size, uint32_t senderHostOrder)
{
    const auto answer = textFromUtf8Bytes (data, size > 0 ? (size_t) size : 0);
    if (namesDevice (answer, deviceName))
        handleAnswer (answer, formatDottedQuad (senderHostOrder));
}

void Broadcast::handleAnswer (const juce::String& answer, const juce::String& address)
{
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
    const juce::ScopedLock sl (lock);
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
    if (changed == tree && property == IDs::TCP_QUIT)
        tree.setProperty (IDs::BROADCAST_DOWN, true, nullptr);
}
} // namespace QEL
