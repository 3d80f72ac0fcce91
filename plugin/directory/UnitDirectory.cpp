/*
 * Shares units and stream traffic among the plugin instances in the processes on this computer.
 * Each process keeps one directory. The first process to bind the link port on loopback serves,
 * and the rest join it as guests over LinkConnection. A link thread accepts and reaps guests, or
 * watches the server and, once it goes, retries joining or serving. Guests report their members'
 * bindings, and the server answers with all claims and known units, runs sweeps and reservations
 * for everyone, and binds every stream port, forwarding matching datagrams over the link. lock
 * guards the shared state, refreshPorts takes portsLock before it, and dispatchLock serialises
 * hand-overs to sinks.
 */
#include "UnitDirectory.h"
#include "LinkConnection.h"

#include <qel_debug/qel_debug.h>

#include <algorithm>
#include <set>

namespace QEL
{
namespace
{
    // The link binds and connects on the loopback interface only, so it joins processes of this
    // computer.
    constexpr uint32_t loopbackAddress = 0x7f000001;
    // Caps every count read by Reader::count, so a frame claiming a huge count fails instead of
    // driving a long loop or a large allocation.
    constexpr int maxEntries = 4096; // members, claims, answers in one frame

    // The first byte of every frame after the greeting; a receiver ignores a kind it does not
    // handle.
    enum Kind : char
    {
        welcome = 'W',      // server -> guest: the guest's number
        membersOf = 'M',    // guest -> server: every member of the guest
        claimsAll = 'C',    // server -> guests: who is bound to what, units known
        sweepAsk = 'S',     // guest -> server
        sweepAnswer = 's',  // server -> guest
        reserveAsk = 'R',   // guest -> server
        reserveAnswer = 'r',
        datagram = 'D'      // server -> guest: a stream datagram for one of its members
    };

    juce::uint32 nowMs() { return juce::Time::getMillisecondCounter(); }

    // Exact match: same length and same bytes, so a longer frame that starts with the greeting
    // does not count.
    bool isGreeting (const juce::MemoryBlock& frame, const char* text)
    {
        return frame.getSize() == std::strlen (text) && std::memcmp (frame.getData(), text, frame.getSize()) == 0;
    }

    // The text's bytes without the terminating zero, as isGreeting compares them.
    juce::MemoryBlock textFrame (const char* text) { return { text, std::strlen (text) }; }

    // Trimmed so that stored addresses compare equal to the formatDottedQuad text used in dispatch
    // and dispatchLocally.
    juce::String cleanAddress (const juce::String& a) { return a.trim(); }

    // Reading what another process sent: every count and size is checked.
    struct Reader
    {
        // Reads the frame in place, without a copy; ok turns false at the first bad value and
        // stays false, and every caller checks it before using what was read.
        explicit Reader (const juce::MemoryBlock& frame) : in (frame, false) {}

        bool ok = true;
        juce::MemoryInputStream in;

        int count()
        {
            // A negative or oversized count marks the frame bad and returns 0, so the caller's
            // loop does not run.
            const auto n = in.readInt();
            if (n < 0 || n > maxEntries)
                ok = false;
            return ok ? n : 0;
        }

        juce::String text()
        {
            if (in.isExhausted())
                ok = false;
            return in.readString();
        }

        int number()
        {
            // Fewer than 4 bytes left marks the frame bad; the read still happens, but its value
            // counts for nothing once ok is false.
            if (in.getNumBytesRemaining() < 4)
                ok = false;
            return in.readInt();
        }

        std::string bytes()
        {
            const auto size = number();
            // The length is checked against what is left, so a frame never makes this allocate
            // more than its own size; for example a length of 10 with 6 bytes left fails and
            // yields nothing.
            if (size < 0 || size > in.getNumBytesRemaining())
            {
                ok = false;
                return {};
            }
            std::string b ((size_t) size, '\0');
            in.read (b.data(), size);
            return b;
        }
    };
} // namespace

//==============================================================================
/** One stream port, read on a thread of its own. */
class UnitDirectory::StreamPort : private juce::Thread
{
public:
    StreamPort (UnitDirectory& ownerToUse, int portToUse)
        : juce::Thread ("Stream Port " + juce::String (portToUse)), owner (ownerToUse), port (portToUse)
    {
        socket = Socket::openUdp();
        // As the receiver always did: a program of another kind on the port does not lock us out.
        socket.enablePortReuse();
        // Bound on every local address at the member's port. When the bind fails no thread runs
        // and isBound stays false, so refreshPorts drops this port and builds a new attempt.
        bound = socket.bind (0, port);
        if (bound)
            startThread();
    }

    ~StreamPort() override
    {
        signalThreadShouldExit();
        socket.shutdown(); // wakes the reader now
        stopThread (3000);
    }

    bool isBound() const noexcept { return bound; }

private:
    void run() override
    {
        juce::HeapBlock<char> buffer (65536);
        while (! threadShouldExit())
        {
            // At most 100 ms per receive, so the exit flag is checked even without traffic; each
            // datagram goes to the owner on this thread.
            const auto d = socket.receiveFrom (buffer, 65535, Deadline::afterMs (100));
            if (d.status == Socket::Status::data)
                owner.dispatch (port, buffer, (int) d.size, d.senderHostOrder);
            else if (d.status == Socket::Status::failed)
                wait (1); // a broken socket must not spin a core
        }
    }

    UnitDirectory& owner;
    const int port;
    Socket socket;
    bool bound = false;
};

//==============================================================================
class UnitDirectory::LinkThread : public juce::Thread
{
public:
    // Runs linkThreadStep until told to stop; every step waits only a bounded time (an accept, a
    // pause or a join attempt), so the stop is noticed soon.
    explicit LinkThread (UnitDirectory& ownerToUse) : juce::Thread ("Unit Directory"), owner (ownerToUse) {}

    void run() override
    {
        while (! threadShouldExit())
            owner.linkThreadStep();
    }

private:
    UnitDirectory& owner;
};

//==============================================================================
std::shared_ptr<UnitDirectory> UnitDirectory::forThisProcess (const juce::String& deviceName)
{
    static std::mutex creation;
    // A weak pointer: the directory lives while some caller holds it, and the first call after the
    // last release builds a new one that decides its role afresh. A later call's deviceName is
    // ignored while one exists.
    static std::weak_ptr<UnitDirectory> current;

    const std::lock_guard<std::mutex> g (creation);
    if (auto existing = current.lock())
        return existing;

    std::shared_ptr<UnitDirectory> made (new UnitDirectory (deviceName));
    current = made;
    return made;
}

UnitDirectory::UnitDirectory (const juce::String& name) : deviceName (name)
{
    // Runs the sweeps that guests ask for, so their link readers are not held while a sweep waits.
    pool = std::make_unique<juce::ThreadPool> (2);
    // The sweep on the wire has a thread of its own: the pool's may all be
    // guests' askers waiting for it.
    wirePool = std::make_unique<juce::ThreadPool> (1);
    // Decided before the link thread starts, so the role is settled when the constructor returns;
    // joining can take about two seconds (one for the connect, one for the greeting).
    decideRole();
    linkThread = std::make_unique<LinkThread> (*this);
    linkThread->startThread();
}

UnitDirectory::~UnitDirectory()
{
    // Set first, so the NetworkStop scopes of running pool jobs see the stop and cut their sweeps
    // short.
    stopping = true;
    linkThread->signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> g (lock);
        // Under the lock, so tryToServe cannot install a listener after this, and every waiting
        // loop on changed sees exiting at its next slice.
        exiting = true;
        listener.shutdown(); // a waiting accept returns now
    }
    changed.notify_all();

    linkThread->stopThread (4000);
    // Waits up to 4 s for each pool's running jobs, which see stopping and end early.
    pool->removeAllJobs (true, 4000);
    wirePool->removeAllJobs (true, 4000);

    // Readers may be waiting for the lock in their handlers: stopped outside it.
    std::map<int, Guest> oldGuests;
    std::shared_ptr<LinkConnection> oldServer;
    {
        const std::lock_guard<std::mutex> g (lock);
        oldGuests.swap (guests);
        oldServer = std::move (server);
    }
    oldGuests.clear();
    oldServer.reset();

    {
        const std::lock_guard<std::mutex> p (portsLock);
        // Destroying each StreamPort stops its reader, so dispatch is not entered after this.
        ports.clear();
    }
    listener.close();
}

//==============================================================================
void UnitDirectory::decideRole()
{
    // Joining comes first, so a new process finds a server already running; it serves only when no
    // instance answers on the link port.
    if (! tryToJoin())
        tryToServe();
}

bool UnitDirectory::tryToServe()
{
    auto socket = Socket::openTcp();
    socket.enablePortReuse(); // connections of a server that just went may still wind down
    // A failed bind or listen leaves the process alone; linkThreadStep tries again later.
    if (! socket.bind (loopbackAddress, linkPort) || ! socket.listen (128))
        return false;

    {
        const std::lock_guard<std::mutex> g (lock);
        // No new role is taken once the destructor has begun.
        if (exiting)
            return false;
        listener = std::move (socket);
        role = Role::serving;
        // Winning a role resets the retry pause to its shortest.
        joinRetryMs = 100;
    }
    Debug::DebugLog (40, "Instance link: this process serves", __FILE__, __LINE__, deviceName.toRawUTF8());
    // Now serving: binds the ports of this process's members and, as guests report, of theirs.
    refreshPorts();
    return true;
}

bool UnitDirectory::tryToJoin()
{
    auto socket = Socket::openTcp();
    if (socket.connect (loopbackAddress, linkPort, Deadline::afterMs (1000)) != Socket::ConnectResult::connected)
        return false;

    {
        const std::lock_guard<std::mutex> g (lock);
        // Reset before the connection starts, so its first frame is taken as the server's
        // greeting.
        serverGreeted = false;
        ownGuestId = 0;
    }

    auto connection = std::make_shared<LinkConnection> (std::move (socket),
                                                    [this] (const juce::MemoryBlock& f) { handleFrameFromServer (f); });
    // The handler is set before the reader starts, and our greeting goes out after that, so the
    // server's reply cannot be missed.
    connection->start();
    connection->send (textFrame (greetingToServer));

    // A program that accepts but does not greet is no instance of ours.
    {
        std::unique_lock<std::mutex> l (lock);
        // Waits in 10 ms slices for at most a second. handleFrameFromServer notifies changed when
        // the greeting comes, and a closed connection ends the wait early.
        const auto until = nowMs() + 1000;
        while (! serverGreeted && ! exiting && ! connection->isClosed() && nowMs() < until)
            changed.wait_for (l, std::chrono::milliseconds (10));

        if (! serverGreeted || exiting)
        {
            // Unlocked before the connection is destroyed: its reader may be waiting for this lock
            // inside its handler.
            l.unlock();
            connection.reset();
            return false;
        }

        server = connection;
        role = Role::guest;
        joinRetryMs = 100;
    }

    // Members go to the server at once, and again when the welcome brings this guest's number.
    sendMembersToServer();
    // As a guest the wanted set is empty, so this closes every stream port: the server now
    // receives for this process.
    refreshPorts();
    return true;
}

void UnitDirectory::linkThreadStep()
{
    auto* thread = juce::Thread::getCurrentThread();
    const auto current = getRole();

    if (current == Role::serving)
    {
        // Waits at most 100 ms for a new guest, then drops closed or silent guests.
        acceptGuests();
        reapGuests();
        return;
    }

    if (current == Role::guest)
    {
        std::shared_ptr<LinkConnection> lost;
        {
            const std::lock_guard<std::mutex> g (lock);
            // Only the role change happens under the lock; the lost connection is destroyed below,
            // outside it.
            if (server != nullptr && server->isClosed())
            {
                lost = std::move (server);
                serverGreeted = false;
                // Cleared with the role change; a later server sends its own claims.
                claimsFromServer.clear();
                role = Role::alone;
            }
        }
        // Wakes callers waiting on the server (askServerToSweep, preferFree), which see the role
        // change and fall back to this process.
        changed.notify_all();

        if (lost == nullptr)
        {
            thread->wait (100);
            return;
        }

        lost.reset();
        Debug::DebugLog (40, "Instance link: the serving process went", __FILE__, __LINE__, deviceName.toRawUTF8());
        refreshPorts(); // alone meanwhile: listen for our own units
        // Guests of one server all notice at once: a short random pause lets one of them take over first.
        thread->wait (juce::Random::getSystemRandom().nextInt (100));
        return;
    }

    if (thread->threadShouldExit())
        return;
    // Alone: try joining first, then serving; either success resets the pause.
    if (tryToJoin() || tryToServe())
        return;

    uint32_t pause = 0;
    {
        const std::lock_guard<std::mutex> g (lock);
        pause = joinRetryMs;
        // The pause doubles up to 2 s: 100, 200, 400, 800, 1600, then 2000 ms between failed
        // rounds.
        joinRetryMs = juce::jmin<uint32_t> (2000, joinRetryMs * 2);
    }
    thread->wait ((int) pause);
}

void UnitDirectory::acceptGuests()
{
    // Waits at most 100 ms, so the link thread also gets to reap guests and look for its stop.
    auto socket = listener.accept (Deadline::afterMs (100));
    if (! socket.isOpen())
        return;

    int id = 0;
    {
        const std::lock_guard<std::mutex> g (lock);
        if ((int) guests.size() >= maxGuests)
            return; // closed as it goes out of scope
        id = nextGuestId++;
    }

    auto connection = std::make_shared<LinkConnection> (std::move (socket),
                                                    [this, id] (const juce::MemoryBlock& f) { handleFrameFromGuest (id, f); });
    {
        // Recorded before the reader starts, so handleFrameFromGuest finds the guest for its very
        // first frame.
        const std::lock_guard<std::mutex> g (lock);
        auto& guest = guests[id];
        guest.connection = connection;
        guest.acceptedMs = nowMs();
    }
    connection->send (textFrame (greetingToClient));
    connection->start();
}

void UnitDirectory::reapGuests()
{
    std::vector<std::shared_ptr<LinkConnection>> gone;
    bool hadMembers = false;
    {
        const std::lock_guard<std::mutex> g (lock);
        for (auto it = guests.begin(); it != guests.end();)
        {
            auto& guest = it->second;
            // A peer that has not said hello within 2 s is not an instance.
            const bool silent = ! guest.greeted && nowMs() - guest.acceptedMs > 2000;
            // Unsigned subtraction, so the 2 s test holds across counter wrap-around;
            // handleFrameFromGuest backdates acceptedMs to make a wrong greeter silent here at
            // once.
            if (guest.connection->isClosed() || silent)
            {
                hadMembers = hadMembers || ! guest.members.empty();
                for (const auto& m : guest.members)
                    dropReservationsOfLocked (guestKey (it->first, m.first));
                // Moved out, and destroyed only after the lock is released.
                gone.push_back (std::move (guest.connection));
                it = guests.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    if (gone.empty())
        return;
    gone.clear();
    // Ports and claims only change when the guest had members.
    if (hadMembers)
    {
        refreshPorts();
        sendClaimsToGuests();
    }
}

//==============================================================================
void UnitDirectory::handleFrameFromGuest (int guestId, const juce::MemoryBlock& frame)
{
    std::shared_ptr<LinkConnection> connection;
    {
        const std::lock_guard<std::mutex> g (lock);
        const auto it = guests.find (guestId);
        // A frame from a guest already reaped is ignored.
        if (it == guests.end() || it->second.connection == nullptr)
            return;
        connection = it->second.connection;

        if (! it->second.greeted)
        {
            if (! isGreeting (frame, greetingToServer))
            {
                // Not an instance: hung up on at the next look.
                it->second.acceptedMs = nowMs() - 10000;
                return;
            }
            it->second.greeted = true;
        }
        else
        {
            // Used as a flag from here on: non-null only after a first greeting, so the welcome is
            // sent outside the lock.
            connection = nullptr; // taken again below, per kind
        }
    }

    if (connection != nullptr)
    {
        juce::MemoryOutputStream out;
        // The welcome carries the guest's number, which it uses for its own keys; then every
        // greeted guest, this one included, gets the current claims.
        out.writeByte (welcome);
        out.writeInt (guestId);
        connection->send (out.getMemoryBlock());
        sendClaimsToGuests();
        return;
    }

    Reader in (frame);
    const auto kind = (char) in.in.readByte();

    if (kind == membersOf)
    {
        // Parsed whole before the lock is taken, so a bad frame changes nothing.
        std::map<int, Binding> reported;
        const auto n = in.count();
        for (int i = 0; i < n && in.ok; ++i)
        {
            const auto id = in.number();
            Binding b;
            b.serial = in.text();
            b.address = cleanAddress (in.text());
            b.lastAddress = cleanAddress (in.text());
            b.port = in.number();
            reported[id] = b;
        }
        if (! in.ok)
            return;

        {
            const std::lock_guard<std::mutex> g (lock);
            const auto it = guests.find (guestId);
            if (it == guests.end())
                return;
            for (const auto& [id, b] : reported)
            {
                // A member that is now bound no longer needs a reservation.
                if (b.serial.isNotEmpty())
                    dropReservationsOfLocked (guestKey (guestId, id));
                if (b.serial.isNotEmpty() && b.address.isNotEmpty())
                    noteKnownLocked (b.serial, b.address);
            }
            // The report replaces the guest's members wholesale, so members missing from it are
            // gone.
            it->second.members = std::move (reported);
        }
        refreshPorts();
        sendClaimsToGuests();
    }
    else if (kind == sweepAsk)
    {
        const auto request = in.number();
        const auto wanted = in.text();
        juce::Array<uint32_t> targets;
        const auto n = in.count();
        for (int i = 0; i < n && in.ok; ++i)
            targets.add ((uint32_t) in.number());
        if (! in.ok)
            return;
        SweepWant want;
        want.serial = wanted;
        // freeUnit and listenMs follow the targets; a frame that ends after the targets asks with
        // their defaults. listenMs is clamped to 0..maxSweepMs.
        if (in.in.getNumBytesRemaining() >= 8)
        {
            want.freeUnit = in.number() != 0;
            want.listenMs = juce::jlimit (0, Broadcast::maxSweepMs, in.number());
        }

        // Runs on the pool so this guest's reader stays free; the answer carries the request
        // number the guest waits on.
        pool->addJob ([this, guestId, request, want, targets]
                      {
                          // Lets the sweep end early once the directory is stopping.
                          const NetworkStop::Scope stop ([this] { return stopping.load(); });
                          const auto sweep = sweepHere (targets, want);

                          juce::MemoryOutputStream out;
                          out.writeByte (sweepAnswer);
                          out.writeInt (request);
                          out.writeInt (sweep.outcome);
                          out.writeInt ((int) sweep.answers.size());
                          for (const auto& a : sweep.answers)
                          {
                              out.writeInt ((int) a.senderHostOrder);
                              out.writeInt ((int) a.bytes.size());
                              out.write (a.bytes.data(), a.bytes.size());
                          }

                          // If the guest has gone meanwhile, the answer is dropped.
                          sendToGuest (guestId, out.getMemoryBlock());
                      });
    }
    else if (kind == reserveAsk)
    {
        const auto request = in.number();
        const auto member = in.number();
        juce::StringArray serials;
        const auto n = in.count();
        for (int i = 0; i < n && in.ok; ++i)
            serials.add (in.text());
        if (! in.ok)
            return;

        juce::String chosen;
        {
            const std::lock_guard<std::mutex> g (lock);
            // Keyed by guest and member, as the guest's own keyOf forms it; an empty answer means
            // no listed serial was free.
            chosen = chooseFreeLocked (guestKey (guestId, member), serials);
        }

        juce::MemoryOutputStream out;
        out.writeByte (reserveAnswer);
        out.writeInt (request);
        out.writeString (chosen);
        sendToGuest (guestId, out.getMemoryBlock());
    }
}

void UnitDirectory::sendToGuest (int guestId, const juce::MemoryBlock& frame)
{
    std::shared_ptr<LinkConnection> to;
    {
        const std::lock_guard<std::mutex> g (lock);
        if (const auto it = guests.find (guestId); it != guests.end())
            to = it->second.connection;
    }
    if (to != nullptr)
        to->send (frame);
}

juce::String UnitDirectory::guestKey (int guestId, int member)
{
    // Guest members are keyed as "g" plus the guest number, a colon and the member, e.g. guest 3
    // member 7 gives "g3:7". keyOf keys a serving or lone process's members with "0:" instead, so
    // the two never collide.
    return "g" + juce::String (guestId) + ":" + juce::String (member);
}

void UnitDirectory::handleFrameFromServer (const juce::MemoryBlock& frame)
{
    {
        const std::lock_guard<std::mutex> g (lock);
        if (! serverGreeted)
        {
            // The first frame alone decides the greeting; tryToJoin waits on changed for this.
            serverGreeted = isGreeting (frame, greetingToClient);
            changed.notify_all();
            return;
        }
    }

    Reader in (frame);
    const auto kind = (char) in.in.readByte();

    if (kind == welcome)
    {
        const auto id = in.number();
        {
            const std::lock_guard<std::mutex> g (lock);
            // Needed by keyOf and allClaimsLocked to tell this guest's own claims from others';
            // members are sent again now that it is known.
            ownGuestId = id;
        }
        sendMembersToServer();
    }
    else if (kind == claimsAll)
    {
        std::vector<Claim> claims;
        const auto n = in.count();
        for (int i = 0; i < n && in.ok; ++i)
        {
            Claim c;
            c.key = in.text();
            c.serial = in.text();
            c.address = in.text();
            claims.push_back (c);
        }
        std::vector<std::pair<juce::String, juce::String>> units;
        const auto k = in.count();
        for (int i = 0; i < k && in.ok; ++i)
        {
            const auto serial = in.text();
            const auto address = in.text();
            units.emplace_back (serial, address);
        }
        if (! in.ok)
            return;

        const std::lock_guard<std::mutex> g (lock);
        // Claims are replaced whole; known units are merged under the same bounds as local ones.
        claimsFromServer = std::move (claims);
        for (const auto& [serial, address] : units)
            noteKnownLocked (serial, address);
    }
    else if (kind == sweepAnswer || kind == reserveAnswer)
    {
        const auto request = in.number();
        Broadcast::Sweep sweep;
        juce::String serial;
        if (kind == sweepAnswer)
        {
            sweep.outcome = in.number();
            const auto n = in.count();
            for (int i = 0; i < n && in.ok; ++i)
            {
                Broadcast::Answer a;
                a.senderHostOrder = (uint32_t) in.number();
                a.bytes = in.bytes();
                sweep.answers.push_back (std::move (a));
            }
        }
        else
        {
            serial = in.text();
        }
        if (! in.ok)
            return;

        {
            const std::lock_guard<std::mutex> g (lock);
            const auto it = pending.find (request);
            // The asker has given up (it timed out or the role changed), so a late answer is
            // dropped.
            if (it == pending.end())
                return;
            it->second.done = true;
            it->second.sweep = std::move (sweep);
            it->second.serial = serial;
        }
        changed.notify_all();
    }
    else if (kind == datagram)
    {
        const auto port = in.number();
        const auto sender = (uint32_t) in.number();
        const auto bytes = in.bytes();
        // Delivered only while still a guest; a process that is alone or serving receives on its
        // own ports.
        if (in.ok && getRole() == Role::guest)
            dispatchLocally (port, bytes.data(), (int) bytes.size(), formatDottedQuad (sender));
    }
}

void UnitDirectory::sendToServer (const juce::MemoryBlock& frame)
{
    std::shared_ptr<LinkConnection> to;
    {
        const std::lock_guard<std::mutex> g (lock);
        if (role == Role::guest || server != nullptr)
            to = server;
    }
    if (to != nullptr)
        to->send (frame);
}

void UnitDirectory::sendMembersToServer()
{
    juce::MemoryOutputStream out;
    {
        // Built under the lock and sent after it: a send may wait up to its timeout for a slow
        // peer, which would stall every user of the lock.
        const std::lock_guard<std::mutex> g (lock);
        if (server == nullptr)
            return;
        out.writeByte (membersOf);
        out.writeInt ((int) members.size());
        for (const auto& [id, m] : members)
        {
            out.writeInt (id);
            out.writeString (m.binding.serial);
            out.writeString (m.binding.address);
            out.writeString (m.binding.lastAddress);
            out.writeInt (m.binding.port);
        }
    }
    sendToServer (out.getMemoryBlock());
}

juce::MemoryBlock UnitDirectory::claimsFrame()
{
    // Called with lock held; the frame holds the claims, then the known units, each list preceded
    // by its count.
    const auto claims = allClaimsLocked();
    juce::MemoryOutputStream out;
    out.writeByte (claimsAll);
    out.writeInt ((int) claims.size());
    for (const auto& c : claims)
    {
        out.writeString (c.key);
        out.writeString (c.serial);
        out.writeString (c.address);
    }
    out.writeInt ((int) known.size());
    for (const auto& [serial, address] : known)
    {
        out.writeString (serial);
        out.writeString (address);
    }
    return out.getMemoryBlock();
}

void UnitDirectory::sendClaimsToGuests()
{
    juce::MemoryBlock frame;
    std::vector<std::shared_ptr<LinkConnection>> to;
    {
        const std::lock_guard<std::mutex> g (lock);
        // Only a server sends claims, and only greeted guests receive them.
        if (role != Role::serving || guests.empty())
            return;
        frame = claimsFrame();
        for (const auto& [id, guest] : guests)
            if (guest.greeted)
                to.push_back (guest.connection);
    }
    for (auto& c : to)
        c->send (frame);
}

//==============================================================================
int UnitDirectory::join (StreamSink& sink, bool& firstInServingProcess)
{
    int id = 0;
    {
        const std::lock_guard<std::mutex> g (lock);
        id = nextMemberId++;
        // Kept as a raw pointer; dispatchLocally may call it until leave() has returned.
        members[id].sink = &sink;
        // True only for the first member ever to join this directory, and only when the process
        // serves at that moment.
        firstInServingProcess = role == Role::serving && ! firstMemberJoined;
        firstMemberJoined = true;
    }
    sendMembersToServer();
    return id;
}

void UnitDirectory::leave (int member)
{
    {
        const std::lock_guard<std::mutex> g (lock);
        members.erase (member);
        dropReservationsOfLocked (keyOf (member));
    }
    // A hand-over under way finishes before the member's sink may go.
    {
        // An empty critical section: taking dispatchLock waits out any dispatchLocally still
        // calling sinks it collected before the erase above.
        const std::lock_guard<std::mutex> d (dispatchLock);
    }
    refreshPorts();
    sendMembersToServer();
    sendClaimsToGuests();
}

void UnitDirectory::update (int member, const Binding& bindingIn)
{
    auto binding = bindingIn;
    binding.address = cleanAddress (binding.address);
    binding.lastAddress = cleanAddress (binding.lastAddress);
    {
        const std::lock_guard<std::mutex> g (lock);
        const auto it = members.find (member);
        // An unchanged binding (compared after trimming) causes no refresh and no traffic.
        if (it == members.end() || it->second.binding == binding)
            return;
        it->second.binding = binding;
        if (binding.serial.isNotEmpty())
            dropReservationsOfLocked (keyOf (member));
        if (binding.serial.isNotEmpty() && binding.address.isNotEmpty())
            noteKnownLocked (binding.serial, binding.address);
    }
    refreshPorts();
    sendMembersToServer();
    sendClaimsToGuests();
}

//==============================================================================
juce::String UnitDirectory::keyOf (int member) const
{
    // Reads role and ownGuestId, so the caller holds lock; a guest uses the number the server gave
    // it, so its keys match the server's.
    if (role == Role::guest)
        return guestKey (ownGuestId, member);
    return "0:" + juce::String (member);
}

std::vector<UnitDirectory::Claim> UnitDirectory::allClaimsLocked() const
{
    std::vector<Claim> claims;
    for (const auto& [id, m] : members)
        if (m.binding.serial.isNotEmpty())
            claims.push_back ({ keyOf (id), m.binding.serial, m.binding.address });

    if (role == Role::serving)
    {
        for (const auto& [gid, guest] : guests)
            for (const auto& [id, b] : guest.members)
                if (b.serial.isNotEmpty())
                    claims.push_back ({ guestKey (gid, id), b.serial, b.address });
    }
    else if (role == Role::guest)
    {
        // The prefix of this guest's keys, e.g. "g3:" for guest 3; the trailing colon keeps
        // "g31:7" from matching. The server's copies of this guest's claims are skipped, since
        // members above gives the current ones.
        const auto own = guestKey (ownGuestId, 0).upToLastOccurrenceOf (":", true, false);
        for (const auto& c : claimsFromServer)
            if (! c.key.startsWith (own))
                claims.push_back (c);
    }
    return claims;
}

juce::String UnitDirectory::chooseFreeLocked (const juce::String& key, const juce::StringArray& serials)
{
    std::set<juce::String> taken;
    // A serial claimed by another key, or under another key's unexpired reservation, is taken; the
    // caller's own claim and reservation never block it.
    for (const auto& c : allClaimsLocked())
        if (c.key != key)
            taken.insert (c.serial);

    const auto now = nowMs();
    // Signed difference of unsigned times, so expiry is judged correctly across counter
    // wrap-around.
    for (const auto& [serial, r] : reservations)
        if (r.key != key && (int) (r.untilMs - now) > 0)
            taken.insert (serial);

    // The first free serial in the caller's order wins and replaces any earlier reservation of
    // this key for reservationMs; when none is free nothing changes and the result is empty.
    for (const auto& serial : serials)
    {
        if (serial.isEmpty() || taken.count (serial) != 0)
            continue;
        dropReservationsOfLocked (key);
        reservations[serial] = { key, now + (juce::uint32) reservationMs };
        return serial;
    }
    return {};
}

void UnitDirectory::dropReservationsOfLocked (const juce::String& key)
{
    for (auto it = reservations.begin(); it != reservations.end();)
        it = it->second.key == key ? reservations.erase (it) : std::next (it);
}

void UnitDirectory::noteKnownLocked (const juce::String& serial, const juce::String& address)
{
    if (serial.isEmpty() || address.isEmpty())
        return;
    // Bounded like the unit list: any sender may claim to be a unit.
    if (known.count (serial) == 0 && (int) known.size() >= Broadcast::maxListedUnits)
        return;
    // A unit holds one address; an address one unit.
    for (auto it = known.begin(); it != known.end();)
        it = (it->second == address && it->first != serial) ? known.erase (it) : std::next (it);
    // Example: with serial A known at address X, noting B at X erases A and adds B; noting A at a
    // new address Y just updates A.
    known[serial] = address;
}

int UnitDirectory::countOthersOnUnit (int member) const
{
    const std::lock_guard<std::mutex> g (lock);
    const auto it = members.find (member);
    if (it == members.end() || it->second.binding.serial.isEmpty())
        return 0;

    const auto key = keyOf (member);
    int n = 0;
    // Counts claims of other keys on the same serial; in a guest these include members of other
    // processes as the server reported them.
    for (const auto& c : allClaimsLocked())
        n += (c.key != key && c.serial == it->second.binding.serial) ? 1 : 0;
    return n;
}

std::vector<UnitDirectory::KnownUnit> UnitDirectory::knownUnits (int member) const
{
    const std::lock_guard<std::mutex> g (lock);
    const auto key = keyOf (member);
    const auto claims = allClaimsLocked();

    std::vector<KnownUnit> units;
    for (const auto& [serial, address] : known)
    {
        KnownUnit u { serial, address, false };
        // Bound elsewhere when any other key claims this serial.
        for (const auto& c : claims)
            u.boundElsewhere = u.boundElsewhere || (c.key != key && c.serial == serial);
        units.push_back (u);
    }
    return units;
}

UnitDirectory::Role UnitDirectory::getRole() const
{
    const std::lock_guard<std::mutex> g (lock);
    return role;
}

bool UnitDirectory::holdsStreamPort (int port) const
{
    const std::lock_guard<std::mutex> p (portsLock);
    const auto it = ports.find (port);
    return it != ports.end() && it->second->isBound();
}

uint64_t UnitDirectory::getSweepsOnWire() const
{
    const std::lock_guard<std::mutex> g (lock);
    return sweepsOnWire;
}

int UnitDirectory::getNumGuests() const
{
    const std::lock_guard<std::mutex> g (lock);
    int n = 0;
    for (const auto& [id, guest] : guests)
        n += guest.greeted ? 1 : 0;
    return n;
}

//==============================================================================
juce::String UnitDirectory::serialOf (const Broadcast::Answer& answer) const
{
    const auto text = textFromUtf8Bytes (answer.bytes.data(), answer.bytes.size());
    // An answer from a device of another name yields an empty serial, so it never matches a wanted
    // or free unit.
    if (! Broadcast::namesDevice (text, deviceName))
        return {};
    return Broadcast::serialFromAnswer (text);
}

bool UnitDirectory::sweepAnswers (const Broadcast::Sweep& s, const juce::String& serial) const
{
    return std::any_of (s.answers.begin(), s.answers.end(), [&] (const Broadcast::Answer& a) { return serialOf (a) == serial; });
}

Broadcast::Sweep UnitDirectory::sweep (const juce::Array<uint32_t>& targets, const SweepWant& want)
{
    // A guest lets the server sweep; when the server could not be asked or did not answer, asked
    // is false and this process sweeps itself.
    if (getRole() == Role::guest)
    {
        bool asked = false;
        auto fromServer = askServerToSweep (targets, want, asked);
        if (asked)
            return fromServer;
    }
    return sweepHere (targets, want);
}

bool UnitDirectory::isFreeLocked (const juce::String& serial) const
{
    if (serial.isEmpty())
        return false;
    // Unlike chooseFreeLocked, every claim counts here, this process's own included; an expired
    // reservation does not.
    for (const auto& c : allClaimsLocked())
        if (c.serial == serial)
            return false;
    const auto it = reservations.find (serial);
    return it == reservations.end() || (int) (it->second.untilMs - nowMs()) <= 0;
}

void UnitDirectory::startSweepOnWireLocked (const juce::Array<uint32_t>& targets)
{
    // Set under the lock before the job is queued, so sweepHere never starts a second sweep;
    // wirePool runs one job at a time.
    sweepRunning = true;
    lastHelloMs = nowMs();
    wirePool->addJob ([this, targets]
                  {
                      const NetworkStop::Scope stop ([this] { return stopping.load(); });
                      std::vector<juce::String> serials; // of the answers so far, decoded once each
                      const auto startedMs = nowMs();
                      int firstAnswerMs = -1;
                      auto result = Broadcast::sweepOnWire (targets, Deadline::afterMs (Broadcast::maxSweepMs),
                                                            [this, &serials, &firstAnswerMs, startedMs] (const Broadcast::Answers& answers, int elapsedMs, int lastAnswerMs)
                                                            {
                                                                if (firstAnswerMs < 0 && ! answers.empty())
                                                                    firstAnswerMs = elapsedMs;
                                                                const auto steer = steerSweep (answers, serials, lastAnswerMs, startedMs);
                                                                // Units that answer together are all kept, so that
                                                                // whoever asks next for another of them is served
                                                                // by this sweep.
                                                                if (steer == Broadcast::Steer::end && firstAnswerMs >= 0 && elapsedMs - firstAnswerMs < freeGraceMs)
                                                                    return Broadcast::Steer::listen;
                                                                return steer;
                                                            });
                      {
                          const std::lock_guard<std::mutex> g (lock);
                          for (const auto& a : result.answers)
                              noteKnownLocked (serialOf (a), formatDottedQuad (a.senderHostOrder));
                          lastSweep = std::move (result);
                          lastSweepEndedMs = nowMs();
                          sweepRunning = false;
                          ++sweepGeneration;
                          ++sweepsOnWire;

                          // Whoever still waits (the deadline came, or it joined
                          // as the sweep ended) gets what came once its own
                          // window has passed; otherwise it starts the next one.
                          // A sweep that failed (no socket, no port, a receive
                          // error) is everyone's answer: a new one would fail
                          // the same way at once, and the waiters would spin.
                          const bool failed = lastSweep.outcome != 1 && lastSweep.outcome != -6;
                          // A waiter still open finishes here when the sweep failed, or when
                          // max(listenMs, answerWaitMs) has passed since it joined; the rest stay,
                          // and their sweepHere loop starts the next sweep now that sweepRunning
                          // is false.
                          for (auto& w : sweepWaiters)
                              if (! w->done && (failed || (int) (lastSweepEndedMs - w->joinedMs) >= juce::jmax (w->want.listenMs, Broadcast::answerWaitMs)))
                              {
                                  w->done = true;
                                  w->result = lastSweep;
                              }
                      }
                      changed.notify_all();
                      // Known units may have changed, and the claims frame carries them to the
                      // guests.
                      sendClaimsToGuests();
                  });
}

Broadcast::Steer UnitDirectory::steerSweep (const Broadcast::Answers& answers, std::vector<juce::String>& serials,
                                            int lastAnswerMs, juce::uint32 startedMs)
{
    // Decodes only the answers added since the last call; serials lives for the one sweep.
    while (serials.size() < answers.size())
        serials.push_back (serialOf (answers[serials.size()]));

    bool settled = false, waiting = false, helloWanted = false;
    {
        const std::lock_guard<std::mutex> g (lock);
        const auto now = nowMs();
        // 0 stands for no answer yet.
        const auto lastAnswerAt = lastAnswerMs >= 0 ? startedMs + (juce::uint32) lastAnswerMs : 0u;

        // True when some answering unit is neither claimed nor reserved.
        bool freeAnswered = false;
        for (const auto& serial : serials)
            if (isFreeLocked (serial))
            {
                freeAnswered = true;
                break;
            }

        for (auto& w : sweepWaiters)
        {
            if (w->done)
                continue;

            bool satisfied = false;
            if (w->want.serial.isNotEmpty())
                satisfied = std::find (serials.begin(), serials.end(), w->want.serial) != serials.end();
            else if (w->want.freeUnit && freeAnswered)
            {
                // Example: a free unit first seen at time T satisfies the waiter at T +
                // freeGraceMs, giving other units time to answer as well.
                if (w->firstFreeMs == 0)
                    w->firstFreeMs = now;
                satisfied = (int) (now - w->firstFreeMs) >= freeGraceMs;
            }

            // The plain window counts from the waiter's own arrival, or from
            // the last answer it has seen.
            const auto since = lastAnswerAt != 0 && (juce::int32) (lastAnswerAt - w->joinedMs) > 0 ? lastAnswerAt : w->joinedMs;
            // A waiter with listenMs listens that long from joining; otherwise it ends after
            // answerWaitMs with no new answer, counted from its join or from a later answer.
            const bool over = w->want.listenMs > 0 ? (int) (now - w->joinedMs) >= w->want.listenMs
                                                   : (int) (now - since) >= Broadcast::answerWaitMs;
            if (satisfied || over)
            {
                w->done = true;
                // A finished waiter takes the answers so far, with outcome 1 when there are any
                // and -6 when there are none.
                w->result.outcome = answers.empty() ? -6 : 1;
                w->result.answers = answers;
                settled = true;
                continue;
            }

            waiting = true;
            // A hello is sent again only for waiters listening longer than the plain window, and
            // at most once per helloAgainMs.
            helloWanted = helloWanted || w->want.listenMs > Broadcast::answerWaitMs;
        }

        if (helloWanted && (int) (now - lastHelloMs) >= helloAgainMs)
            lastHelloMs = now;
        else
            helloWanted = false;
    }

    if (settled)
        changed.notify_all();
    // With no waiter left, the sweep on the wire ends.
    if (! waiting)
        return Broadcast::Steer::end;
    return helloWanted ? Broadcast::Steer::sayHelloAgain : Broadcast::Steer::listen;
}

Broadcast::Sweep UnitDirectory::sweepHere (const juce::Array<uint32_t>& targets, const SweepWant& want)
{
    std::unique_lock<std::mutex> l (lock);

    if (! sweepRunning)
    {
        // A sweep that ended early may have missed a late unit: it serves only
        // when it answers what this caller wants.
        const bool recent = lastSweepEndedMs != 0 && nowMs() - lastSweepEndedMs <= (juce::uint32) recentSweepMs;
        const auto answersWant = [&]
        {
            if (want.serial.isNotEmpty())
                return sweepAnswers (lastSweep, want.serial);
            if (want.freeUnit)
                return std::any_of (lastSweep.answers.begin(), lastSweep.answers.end(),
                                    [&] (const Broadcast::Answer& a) { return isFreeLocked (serialOf (a)); });
            return true;
        };
        if (recent && lastSweep.outcome == 1 && answersWant())
            return lastSweep;
    }

    auto waiter = std::make_shared<SweepWaiter>();
    waiter->want = want;
    waiter->joinedMs = nowMs();
    sweepWaiters.push_back (waiter);
    // Removes this waiter by identity; runs on every exit path with the lock held.
    const auto leave = [this, &waiter] { sweepWaiters.erase (std::find (sweepWaiters.begin(), sweepWaiters.end(), waiter)); };

    // Whoever started it, every caller waits on the one on the wire, until
    // what it wants has answered or its window has passed.
    while (! waiter->done)
    {
        // On exit or a stop request an empty Sweep is returned.
        if (exiting || NetworkStop::requested())
        {
            leave();
            return {};
        }
        // Starts a sweep when none runs: for the first waiter, or for one still waiting after the
        // last sweep ended.
        if (! sweepRunning)
            startSweepOnWireLocked (targets);
        // Short waits so stops are noticed; steerSweep and the end of the sweep notify changed.
        changed.wait_for (l, std::chrono::milliseconds (NetworkStop::sliceMs));
    }

    leave();
    return std::move (waiter->result);
}

Broadcast::Sweep UnitDirectory::askServerToSweep (const juce::Array<uint32_t>& targets, const SweepWant& want, bool& asked)
{
    asked = false;
    int request = 0;
    std::shared_ptr<LinkConnection> to;
    {
        const std::lock_guard<std::mutex> g (lock);
        if (role != Role::guest || server == nullptr)
            return {};
        request = nextRequest++;
        // The pending entry exists before the send, so an answer that arrives at once is kept.
        pending[request];
        to = server;
    }

    juce::MemoryOutputStream out;
    out.writeByte (sweepAsk);
    out.writeInt (request);
    out.writeString (want.serial);
    out.writeInt (targets.size());
    for (auto t : targets)
        out.writeInt ((int) t);
    // After the targets, so a server that does not know them reads the rest.
    out.writeInt (want.freeUnit ? 1 : 0);
    out.writeInt (want.listenMs);

    const bool sent = to->send (out.getMemoryBlock());
    std::unique_lock<std::mutex> l (lock);
    if (! sent)
    {
        pending.erase (request);
        return {};
    }

    asked = true;
    // The server's sweep may last maxSweepMs or the wanted listenMs, plus 1.5 s for the link.
    const auto until = nowMs() + (juce::uint32) juce::jmax (Broadcast::maxSweepMs, want.listenMs) + 1500;
    for (;;)
    {
        // Returns the existing entry; only this function erases it.
        auto& p = pending[request];
        if (p.done)
        {
            auto result = std::move (p.sweep);
            pending.erase (request);
            return result;
        }
        // Stopping: asked stays true, so sweep() returns this empty result instead of sweeping
        // here.
        if (exiting || NetworkStop::requested())
        {
            pending.erase (request);
            return {};
        }
        if (role != Role::guest || nowMs() > until)
        {
            // The server went or did not answer: the caller sweeps itself.
            pending.erase (request);
            asked = false;
            return {};
        }
        changed.wait_for (l, std::chrono::milliseconds (NetworkStop::sliceMs));
    }
}

juce::String UnitDirectory::preferFree (int member, Broadcast::Answers& answers)
{
    // The distinct serials of this device, in answer order; a guest asks the server to choose, any
    // other role chooses here.
    juce::StringArray serials;
    for (const auto& a : answers)
        serials.addIfNotAlreadyThere (serialOf (a));
    serials.removeEmptyStrings();
    if (serials.isEmpty())
        return {};

    juce::String chosen;
    bool decided = false;

    std::shared_ptr<LinkConnection> to;
    int request = 0;
    {
        const std::lock_guard<std::mutex> g (lock);
        if (role == Role::guest && server != nullptr)
        {
            to = server;
            request = nextRequest++;
            pending[request];
        }
        else
        {
            chosen = chooseFreeLocked (keyOf (member), serials);
            decided = true;
        }
    }

    if (! decided)
    {
        juce::MemoryOutputStream out;
        out.writeByte (reserveAsk);
        out.writeInt (request);
        out.writeInt (member);
        out.writeInt (serials.size());
        for (const auto& s : serials)
            out.writeString (s);
        const bool sent = to->send (out.getMemoryBlock());

        std::unique_lock<std::mutex> l (lock);
        const auto until = nowMs() + 1000;
        // Waits up to a second for the server's choice, leaving early when the send failed, the
        // role changed or a stop came.
        while (sent && ! pending[request].done && role == Role::guest && ! exiting && nowMs() < until
               && ! NetworkStop::requested())
            changed.wait_for (l, std::chrono::milliseconds (NetworkStop::sliceMs));

        if (sent && pending[request].done)
            chosen = pending[request].serial;
        else
            chosen = chooseFreeLocked (keyOf (member), serials); // what this process knows
        pending.erase (request);
    }

    if (chosen.isNotEmpty())
        std::stable_partition (answers.begin(), answers.end(), [&] (const Broadcast::Answer& a) { return serialOf (a) == chosen; });
    return chosen;
}

//==============================================================================
void UnitDirectory::refreshPorts()
{
    const std::lock_guard<std::mutex> p (portsLock);

    std::set<int> wanted;
    {
        const std::lock_guard<std::mutex> g (lock);
        // A guest or a stopping directory wants no ports, so all of them close.
        if (! exiting && role != Role::guest)
        {
            for (const auto& [id, m] : members)
                if (m.binding.port > 0 && m.binding.port <= 65535)
                    wanted.insert (m.binding.port);
            if (role == Role::serving)
                for (const auto& [gid, guest] : guests)
                    for (const auto& [id, b] : guest.members)
                        if (b.port > 0 && b.port <= 65535)
                            wanted.insert (b.port);
        }
    }

    for (auto it = ports.begin(); it != ports.end();)
        it = (wanted.count (it->first) == 0 || ! it->second->isBound()) ? ports.erase (it) : std::next (it);

    for (auto port : wanted)
        if (ports.count (port) == 0)
            ports[port] = std::make_unique<StreamPort> (*this, port);
}

void UnitDirectory::dispatch (int port, const char* data, int size, uint32_t sender)
{
    // Runs on a StreamPort's thread.
    const auto from = formatDottedQuad (sender);

    std::vector<std::shared_ptr<LinkConnection>> to;
    {
        const std::lock_guard<std::mutex> g (lock);
        if (role == Role::serving)
            for (const auto& [gid, guest] : guests)
                for (const auto& [id, b] : guest.members)
                    if (b.port == port && (b.address == from || b.lastAddress == from))
                    {
                        to.push_back (guest.connection);
                        break;
                    }
    }

    if (! to.empty())
    {
        juce::MemoryOutputStream out;
        out.writeByte (datagram);
        out.writeInt (port);
        out.writeInt ((int) sender);
        out.writeInt (size);
        out.write (data, (size_t) size);
        const auto frame = out.getMemoryBlock();
        for (auto& c : to)
            c->send (frame, 50);
    }

    // Members of this process get the datagram as well.
    dispatchLocally (port, data, size, from);
}

void UnitDirectory::dispatchLocally (int port, const char* data, int size, const juce::String& sender)
{
    // Held while the sinks run, so leave() can wait for a hand-over to end; lock is held only
    // while the sinks are collected.
    const std::lock_guard<std::mutex> d (dispatchLock);

    std::vector<StreamSink*> sinks;
    {
        const std::lock_guard<std::mutex> g (lock);
        for (const auto& [id, m] : members)
            if (m.binding.port == port && (m.binding.address == sender || m.binding.lastAddress == sender))
                sinks.push_back (m.sink);
    }

    for (auto* sink : sinks)
        sink->takeStreamDatagram (data, size, sender);
}
} // namespace QEL
