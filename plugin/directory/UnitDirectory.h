#pragma once

#include <juce_core/juce_core.h>
#include <qel_broadcast/qel_broadcast.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace QEL
{
class LinkConnection;

//==============================================================================
/** Where an instance's stream datagrams are handed over. */
class StreamSink
{
public:
    virtual ~StreamSink() = default;

    /** A datagram on the member's stream port from its unit's address or the
        unit's last address. Called on a stream thread or the link thread,
        never after the member has left. Must not wait and must not call back
        into the directory. */
    virtual void takeStreamDatagram (const char* data, int size, const juce::String& sender) = 0;
};

//==============================================================================
/** The computer's directory of units and of the instances bound to them.

    One object per process, shared by every instance in it. Across processes
    the directories meet on the instance link (127.0.0.1:10000, the
    framework's message framing): the process that holds the link's port
    serves, the others are its guests. The serving process

    - puts every sweep on the wire: a sweep asked for while one runs, or that
      finds one ended less than recentSweepMs ago which answers what it looks
      for, is given that one's answers;
    - holds every stream port and hands each datagram to the instances, in
      its own process or a guest's, bound to its sender;
    - keeps who is bound to which serial, and reserves a unit for a fresh
      instance so that instances searching together take different units.

    When the serving process goes, a guest takes the link's port over within
    a few hundred milliseconds and the others join it; until then each works
    alone. A port held by a program that does not speak the link leaves
    every process alone (its own sweeps and ports, as without a directory).

    Threads: join, leave and update on the message thread; sweep and
    preferFree on the device link's thread (they wait); the queries from any
    thread. The link thread accepts or keeps the connection; one reader
    thread per connection; one thread per stream port; a small pool runs
    sweeps. Everything shared is under `lock`; sinks are called under
    `dispatchLock` only, so leave() returning means no call is under way.
    Owned jointly by the instances (forThisProcess); the last one to go
    stops every thread.
*/
class UnitDirectory
{
public:
    static constexpr int linkPort = 10000;
    static constexpr const char* linkAddress = "127.0.0.1";
    static constexpr const char* greetingToServer = "Hello, World!";
    static constexpr const char* greetingToClient = "Hello, Server!";
    static constexpr int maxGuests = 32;
    static constexpr int recentSweepMs = 500;
    static constexpr int reservationMs = 5000;
    /** After the first answer of a unit nobody holds, a fresh instance's
        sweep listens this much longer, so units answering together are seen
        together (in the lab they answer within 2 ms of each other). */
    static constexpr int freeGraceMs = 50;
    /** A listener that waits longer than one answer window says hello again
        this often, so a unit switched on meanwhile hears one. */
    static constexpr int helloAgainMs = 250;

    /** What the one who asks for a sweep waits for: its sweep ends as soon
        as that has answered, whatever else is still on the wire. */
    struct SweepWant
    {
        juce::String serial;  // this unit answered
        bool freeUnit = false; // a unit no instance holds answered, and freeGraceMs passed
        /** 0: one answer window (the units silent for Broadcast::answerWaitMs);
            more: listen this long for the serial, saying hello again. */
        int listenMs = 0;
    };

    enum class Role
    {
        serving, // holds the link's port, the stream ports and the sweeps
        guest,   // connected to the serving process
        alone    // neither (for a moment, or while a stranger holds the port)
    };

    /** The process's directory, made on first use (message thread). */
    static std::shared_ptr<UnitDirectory> forThisProcess (const juce::String& deviceName);
    ~UnitDirectory();

    struct Binding
    {
        juce::String serial, address, lastAddress;
        int port = 0;

        bool operator== (const Binding& o) const
        {
            return serial == o.serial && address == o.address && lastAddress == o.lastAddress && port == o.port;
        }
    };

    /** A new member; `firstInServingProcess` is true for the first member
        of a directory that serves (the instance-link's SERVER). */
    int join (StreamSink& sink, bool& firstInServingProcess);
    void leave (int member);
    void update (int member, const Binding& binding);

    /** Runs or joins a sweep (see above), and returns as soon as what the
        caller wants has answered: the sweep on the wire ends when no one
        waits for it any longer. Honours the caller's NetworkStop. */
    Broadcast::Sweep sweep (const juce::Array<uint32_t>& targets, const SweepWant& want);

    /** Puts first the first answer of a unit no other instance is bound to
        or has reserved, and reserves it for `member`; leaves the order alone
        when every unit is taken. Returns the serial put first, or nothing. */
    juce::String preferFree (int member, Broadcast::Answers& answers);

    /** Other instances, in any process, bound to this member's serial. */
    int countOthersOnUnit (int member) const;

    struct KnownUnit
    {
        juce::String serial, address;
        bool boundElsewhere = false;
    };

    /** Every unit heard of on this computer, by serial, newest address. */
    std::vector<KnownUnit> knownUnits (int member) const;

    Role getRole() const;
    /** True while this process reads the port. */
    bool holdsStreamPort (int port) const;
    /** Sweeps this process put on the wire (tests, benchmarks). */
    uint64_t getSweepsOnWire() const;
    /** Guests connected now (serving; tests). */
    int getNumGuests() const;

private:
    class StreamPort;
    class LinkThread;

    struct Member
    {
        StreamSink* sink = nullptr;
        Binding binding;
    };

    struct Claim
    {
        juce::String key, serial, address;
    };

    struct Reservation
    {
        juce::String key;
        juce::uint32 untilMs = 0;
    };

    struct Guest
    {
        std::shared_ptr<LinkConnection> connection;
        bool greeted = false;
        juce::uint32 acceptedMs = 0;
        std::map<int, Binding> members;
    };

    struct Pending
    {
        bool done = false;
        Broadcast::Sweep sweep;
        juce::String serial;
    };

    /** One caller waiting on the sweep on the wire (under lock). */
    struct SweepWaiter
    {
        SweepWant want;
        juce::uint32 joinedMs = 0;
        juce::uint32 firstFreeMs = 0; // when a unit nobody holds first answered; 0: not yet
        bool done = false;
        Broadcast::Sweep result;
    };

    explicit UnitDirectory (const juce::String& deviceName);

    // Link upkeep (link thread; the first decision on the caller's thread).
    void decideRole();
    bool tryToServe();
    bool tryToJoin();
    void linkThreadStep();
    void acceptGuests();
    void reapGuests();

    // Frames.
    void handleFrameFromGuest (int guestId, const juce::MemoryBlock& frame);
    void handleFrameFromServer (const juce::MemoryBlock& frame);
    void sendToServer (const juce::MemoryBlock& frame);
    void sendToGuest (int guestId, const juce::MemoryBlock& frame);
    /** How the server names a guest's member in the claims table. */
    static juce::String guestKey (int guestId, int member);
    void sendMembersToServer();
    void sendClaimsToGuests();
    juce::MemoryBlock claimsFrame();

    // Under lock.
    std::vector<Claim> allClaimsLocked() const;
    juce::String keyOf (int member) const;
    juce::String chooseFreeLocked (const juce::String& key, const juce::StringArray& serials);
    void noteKnownLocked (const juce::String& serial, const juce::String& address);
    void dropReservationsOfLocked (const juce::String& key);

    // Sweeps.
    Broadcast::Sweep sweepHere (const juce::Array<uint32_t>& targets, const SweepWant& want);
    Broadcast::Sweep askServerToSweep (const juce::Array<uint32_t>& targets, const SweepWant& want, bool& asked);
    void startSweepOnWireLocked (const juce::Array<uint32_t>& targets);
    /** The wire's steering: settles the waiters whose want answered or whose
        window passed (pool thread, takes the lock). */
    Broadcast::Steer steerSweep (const Broadcast::Answers& answers, std::vector<juce::String>& serials, int lastAnswerMs,
                                 juce::uint32 startedMs);
    bool isFreeLocked (const juce::String& serial) const;
    bool sweepAnswers (const Broadcast::Sweep& sweep, const juce::String& serial) const;
    juce::String serialOf (const Broadcast::Answer& answer) const;

    // Stream ports.
    void refreshPorts();
    void dispatch (int port, const char* data, int size, uint32_t sender);
    void dispatchLocally (int port, const char* data, int size, const juce::String& sender);

    const juce::String deviceName;

    mutable std::mutex lock;
    std::condition_variable changed; // sweeps ended, replies arrived
    Role role = Role::alone;
    bool exiting = false;
    // The same, read without the lock: a wait that holds the lock asks it.
    std::atomic<bool> stopping { false };

    std::map<int, Member> members;
    int nextMemberId = 1;
    bool firstMemberJoined = false;

    // Serving.
    Socket listener;
    std::map<int, Guest> guests;
    int nextGuestId = 1;
    std::map<juce::String, Reservation> reservations; // by serial

    // Guest.
    std::shared_ptr<LinkConnection> server;
    bool serverGreeted = false;
    int ownGuestId = 0;
    std::vector<Claim> claimsFromServer;
    std::map<int, Pending> pending;
    int nextRequest = 1;
    uint32_t joinRetryMs = 100;

    // Everyone.
    std::map<juce::String, juce::String> known; // serial -> address
    bool sweepRunning = false;
    uint64_t sweepGeneration = 0;
    Broadcast::Sweep lastSweep;
    juce::uint32 lastSweepEndedMs = 0;
    std::vector<std::shared_ptr<SweepWaiter>> sweepWaiters;
    juce::uint32 lastHelloMs = 0;
    uint64_t sweepsOnWire = 0;

    std::map<int, std::unique_ptr<StreamPort>> ports;
    mutable std::mutex portsLock; // held while ports open and close (never with `lock` held inside)
    std::mutex dispatchLock;

    std::unique_ptr<LinkThread> linkThread;
    std::unique_ptr<juce::ThreadPool> pool;     // guests' sweep requests
    std::unique_ptr<juce::ThreadPool> wirePool; // the sweep on the wire

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UnitDirectory)
};
} // namespace QEL
