/*
 * Runs queued jobs on one worker thread against a private copy of the settings tree, then replays
 * what they changed on the message thread. request and requestInBackground take a snapshot of the
 * tree and push a Pending onto the deque under requestLock. run takes the front one once its start
 * time is due, and runJob copies the snapshot into the context's tree, records every change
 * through a Recorder, then posts the record to apply. A generation counter, raised by supersede,
 * cancel and destruction, marks stale work: it is dropped when taken from the queue, when the job
 * ends, and before each replayed change.
 */
#include "DeviceLink.h"

namespace QEL
{
//==============================================================================
/** Writes down every change of the worker's tree while a job runs. Called on
    the worker, or on a broadcast job while the worker waits for it (those
    write under the sender's lock, one at a time). */
struct DeviceLink::Recorder : public juce::ValueTree::Listener
{
    // Holds a reference to runJob's vector; the Recorder lives only inside runJob's inner block,
    // which ends before the vector is posted.
    explicit Recorder (std::vector<Change>& changesToFill) : changes (changesToFill) {}

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        Change change;
        change.path = pathOf (node);
        change.property = property;
        // A property removal also arrives here; the node no longer having the property is what
        // tells it apart from a set.
        if (node.hasProperty (property))
        {
            change.kind = Change::Kind::property;
            change.value = node[property];
        }
        else
        {
            change.kind = Change::Kind::propertyRemoved;
        }
        changes.push_back (std::move (change));
    }

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        Change change;
        change.kind = Change::Kind::childAdded;
        change.path = pathOf (parent);
        // The index is taken after the add, so replaying addChild at it puts the copy at the same
        // place.
        change.index = parent.indexOf (child);
        // A deep copy, so later edits of the worker's tree don't alter the record; those edits are
        // recorded as changes of their own.
        change.child = child.createCopy();
        changes.push_back (std::move (change));
    }

    // The removed child is not kept: replay removes whatever sits at that index then.
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int index) override
    {
        Change change;
        change.kind = Change::Kind::childRemoved;
        change.path = pathOf (parent);
        change.index = index;
        changes.push_back (std::move (change));
    }

    std::vector<Change>& changes;
};

//==============================================================================
DeviceLink::Context::Context (const juce::String& deviceTag, DeviceLink& ownerToUse)
    : tree (juce::Identifier (deviceTag)),
      record (tree, deviceTag),
      http (record, tree),
      broadcast (tree, deviceTag),
      finder (http, broadcast, tree, record),
      owner (ownerToUse)
{
    // The worker's network objects only do the network work. Their reactions
    // to tree changes (remembering the address, the quit flags) stay with the
    // processor's own objects on the real tree, which see every replayed
    // change at its place in the order.
    tree.removeListener (&http);
    tree.removeListener (&broadcast);
    tree.removeListener (&finder);
    // The context's own broadcast sender sweeps with no serial and freeFirst.
    broadcast.setExchange (exchangeFor ({}, Pick::freeFirst));
}

Broadcast::Exchange DeviceLink::Context::exchangeFor (const juce::String& serial, Pick pick, int listenMs) const
{
    // Captures the link, not the context; the link owns the context and outlives it.
    auto* link = &owner;
    return [link, serial, pick, listenMs] (const juce::Array<uint32_t>& targets)
    {
        // sweepService is read at each sweep rather than at capture, so a service set before the
        // first request is the one used.
        if (link->sweepService)
            return link->sweepService (targets, serial, pick, listenMs);
        // Without a service the sweep goes straight on the wire, bounded by Broadcast::maxSweepMs.
        return Broadcast::sweepOnWire (targets, Deadline::afterMs (Broadcast::maxSweepMs));
    };
}

void DeviceLink::Context::onMessageThread (std::function<void()> function)
{
    // Outside a running job there is no record, so the function is dropped, not run.
    if (owner.recording == nullptr)
        return;

    Change change;
    change.kind = Change::Kind::call;
    change.function = std::move (function);
    // Queued in the same vector as the tree changes, so apply runs it after the writes recorded so
    // far and before later ones.
    owner.recording->push_back (std::move (change));
}

bool DeviceLink::Context::shouldStop() const noexcept
{
    // runningGeneration is the generation the job was queued under; any supersede or cancel raises
    // generation, so the two differ from then on.
    return owner.threadShouldExit() || owner.runningGeneration != owner.generation.load();
}

//==============================================================================
DeviceLink::DeviceLink (juce::ValueTree& settingsTree, const juce::String& deviceTag)
    : juce::Thread ("Device Link"), tree (settingsTree)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The weak reference's shared part is made here, on the message thread,
    // so posting from the worker only ever reads it.
    juce::WeakReference<DeviceLink> { this };

    // Built before the thread starts, so run never sees a null context.
    context.reset (new Context (deviceTag, *this));
    startThread();
}

DeviceLink::~DeviceLink()
{
    QEL_ASSERT_MESSAGE_THREAD;
    {
        const std::lock_guard<std::mutex> lock (requestLock);
        // Raising the generation under the lock makes a running job's shouldStop true and makes
        // apply ignore any record already posted.
        ++generation;
        requestsFromMessageThread.clear();
    }
    signalThreadShouldExit();
    notify();
    // -1 waits without limit: the worker must be gone before its context is destroyed on the next
    // line.
    stopThread (-1);
    context.reset();
}

void DeviceLink::request (const juce::String& name, Job job, Order order, std::function<void()> whenApplied, int delayMs)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The snapshot is taken now, on the message thread, so the job sees the tree as it was when
    // asked for; a negative delayMs counts as 0.
    enqueue ({ 0, name, std::move (job), std::move (whenApplied), tree.createCopy(),
               juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, delayMs), true },
             order);
}

void DeviceLink::requestInBackground (const juce::String& name, Job job, std::function<void()> whenApplied)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // countsAsBusy is false: background work raises inFlight but not outstanding, so isBusy
    // ignores it.
    enqueue ({ 0, name, std::move (job), std::move (whenApplied), tree.createCopy(), juce::Time::getMillisecondCounter(), false },
             Order::follow);
}

void DeviceLink::enqueue (Pending pending, Order order)
{
    {
        const std::lock_guard<std::mutex> lock (requestLock);
        if (order == Order::supersede)
        {
            ++generation; // the running job stops, and nothing older lands
            // Queued requests are counted off here; the running one is counted off by finished,
            // either when it stops or when its stale record reaches apply.
            dropQueuedLocked();
        }

        // Read after any raise above, so a superseding request is never stale itself.
        pending.generation = generation.load();
        if (pending.countsAsBusy)
            ++outstanding;
        ++inFlight;
        requestsFromMessageThread.push_back (std::move (pending));
    }
    // Wakes run's wait so the new front of the queue is looked at.
    notify();
    busyMayHaveChanged();
}

void DeviceLink::dropQueuedLocked()
{
    // Caller holds requestLock; each queued request undoes what enqueue counted for it.
    for (const auto& queued : requestsFromMessageThread)
    {
        if (queued.countsAsBusy)
            --outstanding;
        --inFlight;
    }
    requestsFromMessageThread.clear();
}

// Called on the worker for work dropped there and on the message thread after apply; the counters
// are atomics for that reason.
void DeviceLink::finished (bool countedAsBusy)
{
    if (countedAsBusy)
        --outstanding;
    --inFlight;
    busyMayHaveChanged();
}

// Same as a superseding request with nothing new queued.
void DeviceLink::cancel()
{
    QEL_ASSERT_MESSAGE_THREAD;
    {
        const std::lock_guard<std::mutex> lock (requestLock);
        ++generation;
        dropQueuedLocked();
    }
    notify();
    busyMayHaveChanged();
}

void DeviceLink::busyMayHaveChanged()
{
    // Listeners are told on the message thread, since this is also called on the worker.
    Threads::runOnMessageThread (*this, [] (DeviceLink& link) { link.busyChanges.sendChangeMessage(); });
}

//==============================================================================
void DeviceLink::run()
{
    while (! threadShouldExit())
    {
        std::optional<Pending> next;
        // -1 waits until notified: an empty queue has no start time to wait for.
        int waitMs = -1;
        {
            const std::lock_guard<std::mutex> lock (requestLock);
            if (! requestsFromMessageThread.empty())
            {
                auto& first = requestsFromMessageThread.front();
                const auto now = juce::Time::getMillisecondCounter();
                // The signed difference of the wrapping millisecond counter keeps the test right
                // across wrap-around: startAtMs 5 and now 0xFFFFFFFE give 7, still to wait.
                if ((int) (first.startAtMs - now) <= 0)
                {
                    // Only the front is tested, so a delayed request also holds back the ones
                    // queued after it.
                    next = std::move (first);
                    requestsFromMessageThread.pop_front();
                }
                else
                {
                    waitMs = (int) (first.startAtMs - now);
                }
            }
        }

        if (! next.has_value())
        {
            // notify from enqueue, cancel or the destructor ends the wait early; either way the
            // loop looks at the queue again.
            wait (waitMs);
            continue;
        }

        // A request superseded while it waited is counted off without running.
        if (next->generation == generation.load())
            runJob (*next);
        else
            finished (next->countsAsBusy);
    }
}

void DeviceLink::runJob (Pending& pending)
{
    // Set before the job runs, so shouldStop compares against this request's generation.
    runningGeneration = pending.generation;
    // Resets the worker's copy to the snapshot before the recorder is added, so the reset itself
    // is not recorded.
    context->tree.copyPropertiesAndChildrenFrom (pending.snapshot, nullptr);

    auto changes = std::make_shared<std::vector<Change>>();
    {
        Recorder recorder (*changes);
        // Lets onMessageThread append into the same vector while the job runs.
        recording = changes.get();
        context->tree.addListener (&recorder);
        const NetworkStop::Scope stopWhenSuperseded ([this] { return context->shouldStop(); });

        pending.job (*context);

        // The listener goes before the block ends, so no later write of the worker's tree lands in
        // this record.
        context->tree.removeListener (&recorder);
        recording = nullptr;
    }

    // A stopped or superseded job is counted off here; its record is dropped and nothing is
    // posted.
    if (context->shouldStop())
    {
        finished (pending.countsAsBusy);
        return;
    }

    // The record travels as a shared pointer; finished runs through the ScopeGuard even when apply
    // returns early.
    Threads::postToMessageThread (*this,
                                  [generationDone = pending.generation,
                                   name = pending.name,
                                   changes,
                                   whenApplied = std::move (pending.whenApplied),
                                   counts = pending.countsAsBusy] (DeviceLink& link)
                                  {
                                      // However this ends, this request is over.
                                      const juce::ScopeGuard done { [&link, counts] { link.finished (counts); } };
                                      link.apply (generationDone, name, *changes, whenApplied);
                                  });
}

void DeviceLink::apply (uint64_t generationDone, const juce::String& name, std::vector<Change>& changes,
                        const std::function<void()>& whenApplied)
{
    QEL_ASSERT_MESSAGE_THREAD;

    // Superseded while it was on its way: a newer request decides.
    if (generationDone != generation.load())
        return;

    // applying stays true through the whole replay, calls and listeners included, and gets its old
    // value back on every exit.
    const juce::ScopedValueSetter<bool> markApplying (applying, true);

    for (auto& change : changes)
    {
        // A change made by a listener below may supersede the rest.
        if (generationDone != generation.load())
            return;

        if (change.kind == Change::Kind::call)
        {
            if (change.function != nullptr)
                change.function();
            continue;
        }

        auto node = resolve (tree, change.path);
        if (! node.isValid())
            continue; // the tree was reshaped meanwhile: the node is gone

        switch (change.kind)
        {
            case Change::Kind::property:
                node.setProperty (change.property, change.value, nullptr);
                break;
            case Change::Kind::propertyRemoved:
                node.removeProperty (change.property, nullptr);
                break;
            case Change::Kind::childAdded:
                // Copied again so the record's own child never enters the real tree and a second
                // replay would still have it.
                node.addChild (change.child.createCopy(), change.index, nullptr);
                break;
            case Change::Kind::childRemoved:
                // An index past the node's children is skipped, as the real tree may differ from
                // the job's snapshot.
                if (change.index < node.getNumChildren())
                    node.removeChild (change.index, nullptr);
                break;
            case Change::Kind::call:
                break;
        }
    }

    // Set only when the whole record ran; an early return above leaves it unchanged.
    lastApplied = name;

    if (whenApplied != nullptr)
        whenApplied();
}

//==============================================================================
juce::Array<int> DeviceLink::pathOf (const juce::ValueTree& node)
{
    // Walks up to the root, inserting each index at the front: the second child of the root's
    // first child gives [0, 1], and the root gives an empty path.
    juce::Array<int> path;
    for (auto n = node; n.getParent().isValid(); n = n.getParent())
        path.insert (0, n.getParent().indexOf (n));
    return path;
}

juce::ValueTree DeviceLink::resolve (juce::ValueTree root, const juce::Array<int>& path)
{
    auto node = root;
    for (auto index : path)
    {
        // A negative or out-of-range index yields an invalid tree, never another node.
        if (! node.isValid() || index < 0 || index >= node.getNumChildren())
            return {};
        node = node.getChild (index);
    }
    return node;
}
} // namespace QEL
