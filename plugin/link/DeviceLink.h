#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <qel_broadcast/qel_broadcast.h>
#include <qel_debug/qel_debug.h>
#include <qel_device_finder/qel_device_finder.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

namespace QEL
{
//==============================================================================
/** The device link: the one worker per instance that runs everything that
    waits for the unit — the start-up search, the unit checks after a state
    restore and after an address change, the serial and port requests — so
    that no host thread and not the message thread ever waits for the network.

    A job runs on the worker against the worker's own copy of the settings
    tree (taken on the message thread when the job was asked for), through
    the worker's own HTTP client, broadcast sender and device finder. Every
    change the job makes to its copy is recorded, and the record is applied to
    the real settings tree on the message thread afterwards, in the order it
    was made: the same properties with the same values in the same order as if
    the job had run there, and the tree is only ever written on the message
    thread. A job can also queue message-thread work between its writes
    (Context::onMessageThread).

    A newer request supersedes an older one: a job that has not started is
    dropped, a running one is asked to stop (its network waits end within a
    few milliseconds) and its record is dropped. Destruction stops the worker
    the same way and waits for it; nothing runs afterwards.

    Threads: request, cancel, the constructor and the destructor on the
    message thread; jobs on the "Device Link" thread; records applied on the
    message thread. Owned by the device processor, which outlives it.
*/
class DeviceLink : private juce::Thread
{
public:
    /** How a sweep's answers are ordered for the one who asked. */
    enum class Pick
    {
        asAnswered, // as they came
        freeFirst,  // a unit no other instance holds first (and reserved for the asker)
        freeOnly    // only such a unit: nothing when every unit that answered is held
    };

    /** What a job works with, on the worker. */
    class Context
    {
    public:
        juce::ValueTree tree; // the worker's copy of the settings tree
        SafeAndLoad record;
        TcpIp http;
        Broadcast broadcast;
        DeviceFinder finder;

        /** Queues `function` for the message thread, after the writes made so far. */
        void onMessageThread (std::function<void()> function);

        /** True once this job has been superseded or the link is ending. */
        bool shouldStop() const noexcept;

        /** A sweep through the link's sweep service: looking for `serial`
            (empty: any unit; with a pick other than asAnswered, a unit no
            instance holds), its answers ordered as `pick` says. It ends for
            this job once that has answered; `listenMs` above 0 keeps
            listening (and saying hello again) that long for it. The
            context's own broadcast sender uses exchangeFor ({}, Pick::freeFirst). */
        Broadcast::Exchange exchangeFor (const juce::String& serial, Pick pick, int listenMs = 0) const;

    private:
        friend class DeviceLink;
        Context (const juce::String& deviceTag, DeviceLink& owner);

        DeviceLink& owner;
    };

    using Job = std::function<void (Context&)>;

    /** Puts sweeps on the wire or has them put there (see Context::exchangeFor). */
    using SweepService = std::function<Broadcast::Sweep (const juce::Array<uint32_t>& targets,
                                                         const juce::String& wantedSerial, Pick pick, int listenMs)>;

    DeviceLink (juce::ValueTree& settingsTree, const juce::String& deviceTag);
    ~DeviceLink() override;

    /** What a request does to the ones before it. */
    enum class Order
    {
        supersede, // a new intent (a restore, a new address): earlier requests are dropped
        follow     // a follow-up of the current one: runs after the requests before it
    };

    /** Runs `job` on the worker after `delayMs`, against the settings tree as
        it is now; its changes reach the tree on the message thread, then
        `whenApplied` runs there. */
    void request (const juce::String& name, Job job, Order order = Order::supersede,
                  std::function<void()> whenApplied = {}, int delayMs = 0);

    /** As request with Order::follow, for work the user did not ask for and
        need not wait for (looking for a unit that went quiet): it does not
        make the link busy, and any request that supersedes drops it. */
    void requestInBackground (const juce::String& name, Job job, std::function<void()> whenApplied = {});

    /** Where the jobs' sweeps go; set once, before the first request
        (message thread). Without one, each sweep goes on the wire itself. */
    void setSweepService (SweepService service) { sweepService = std::move (service); }

    /** Drops every request: queued, running (asked to stop) or not yet applied. */
    void cancel();

    /** True while a request is queued, running or waiting to be applied
        (message thread; tests wait on it). */
    bool isBusy() const noexcept { return outstanding.load() > 0; }

    /** True when nothing at all is queued, running or on its way back,
        background work included (message thread). */
    bool isIdle() const noexcept { return inFlight.load() == 0; }

    /** Listeners hear, on the message thread, that isBusy() may have changed;
        several changes may come as one call. Add and remove on the message
        thread. */
    void addBusyListener (juce::ChangeListener* listener) { busyChanges.addChangeListener (listener); }
    void removeBusyListener (juce::ChangeListener* listener) { busyChanges.removeChangeListener (listener); }

    /** The name of the last request whose changes were applied (message thread; tests). */
    const juce::String& getLastApplied() const noexcept { return lastApplied; }

    /** True while a job's changes are being applied to the tree (message
        thread): listeners tell replayed changes from new ones by it. */
    bool isApplying() const noexcept { return applying; }

    /** A node's place in its tree (child indices from the root), and the node
        at that place in another tree of the same shape (invalid if none). */
    static juce::Array<int> pathOf (const juce::ValueTree& node);
    static juce::ValueTree resolve (juce::ValueTree root, const juce::Array<int>& path);

private:
    //==============================================================================
    /** One change of the worker's tree, as the message thread replays it. */
    struct Change
    {
        enum class Kind
        {
            property,
            propertyRemoved,
            childAdded,
            childRemoved,
            call
        };

        Kind kind;
        juce::Array<int> path; // child indices from the root to the node (or the parent)
        juce::Identifier property;
        juce::var value;
        juce::ValueTree child;
        int index = -1;
        std::function<void()> function;
    };

    struct Recorder;

    struct Pending
    {
        uint64_t generation;
        juce::String name;
        Job job;
        std::function<void()> whenApplied;
        juce::ValueTree snapshot;
        juce::uint32 startAtMs;
        bool countsAsBusy = true;
    };

    void enqueue (Pending pending, Order order);
    void dropQueuedLocked();
    void finished (bool countedAsBusy); // one request is over, whichever way
    void run() override;
    void runJob (Pending& pending);
    void apply (uint64_t generation, const juce::String& name, std::vector<Change>& changes,
                const std::function<void()>& whenApplied);
    void busyMayHaveChanged(); // any thread; the listeners hear it on the message thread
    juce::ValueTree& tree;
    bool applying = false;
    SweepService sweepService; // set before the first request, read by the worker

    // From the message thread to the worker: the requests in order.
    std::mutex requestLock;
    std::deque<Pending> requestsFromMessageThread;
    std::atomic<uint64_t> generation { 0 };
    std::atomic<int> outstanding { 0 }; // queued, running or on the way back, and counted as busy
    std::atomic<int> inFlight { 0 };    // the same, background work included

    // The worker's own: its tree copy, network objects and the running job's record.
    std::unique_ptr<Context> context;
    std::vector<Change>* recording = nullptr;
    std::atomic<uint64_t> runningGeneration { 0 }; // read by the search's helper threads too

    juce::String lastApplied;
    juce::ChangeBroadcaster busyChanges; // message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeviceLink)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceLink)
};
} // namespace QEL
