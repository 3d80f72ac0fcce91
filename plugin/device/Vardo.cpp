#include "Vardo.h"

#include <thread>

#include "WrappedVardoEditor.h"

namespace QEL
{
namespace
{
    struct ControlRow
    {
        const char* id;
        const char* name;
        int x, y;
    };

    // Host order: the knobs, then the switches. IDs are the unit's own control numbers.
    constexpr ControlRow knobTable[] = {
        { "1", "Low Boost", 363, 71 },  { "3", "Low Freq", 647, 71 },  { "5", "High Freq", 925, 71 },
        { "7", "Hi Boost", 1205, 71 },  { "9", "Output", 1485, 71 },   { "2", "Threshold", 503, 251 },
        { "4", "Attack", 787, 251 },    { "6", "Release", 1067, 251 }, { "8", "Ratio", 1348, 251 },
    };

    constexpr ControlRow switchTable[] = {
        { "0", "Bypass", 215, 126 },
        { "10", "60 Hz", 215, 300 },
        { "11", "120 Hz", 316, 300 },
        { "12", "Routing", 1644, 300 },
    };

    constexpr int knobWidth = 194, knobHeight = 179;
    constexpr int switchSize = 80;

    // Some wrappers build and delete the device on a host thread while the
    // framework's message thread runs: hold that thread off meanwhile, so the
    // settings tree never sees two threads and nothing handed to the message
    // thread lands before the controller listens.
    std::unique_ptr<juce::MessageManagerLock> lockMessageThreadIfElsewhere()
    {
        if (juce::MessageManager::existsAndIsCurrentThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return {};
        return std::make_unique<juce::MessageManagerLock>();
    }

    bool isKnobId (int id) { return id >= 1 && id <= 9; }
    bool isSwitchId (int id) { return id == 0 || (id >= 10 && id <= 12); }

    // "0".."12" (after the id prefix) to 0..12 without allocating; -1 for anything else.
    int controlIndex (const juce::String& parameterID, const juce::String& prefix) noexcept
    {
        auto p = parameterID.getCharPointer();
        for (auto q = prefix.getCharPointer(); ! q.isEmpty(); ++q, ++p)
            if (*p != *q)
                return -1;

        int value = 0, digits = 0;
        for (; ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (c < '0' || c > '9' || ++digits > 2)
                return -1;
            value = value * 10 + (int) (c - '0');
        }
        return digits > 0 && value < Vardo::numControls ? value : -1;
    }
} // namespace

//==============================================================================
Vardo::Vardo()
    : QELDevice (deviceTagText)
{
    const auto messageThreadLock = lockMessageThreadIfElsewhere();
    QEL_ASSERT_MESSAGE_THREAD;

    // The weak reference's shared part is made on the message thread, before
    // anything can post to this controller.
    juce::WeakReference<Vardo> { this };

    knobBatchProcessor = std::make_unique<KnobBatchProcessor>();
    knobBatchProcessor->onBeforeFlush = [this] { moveRecordedChangesToBatch(); };
    deviceTagCopy = deviceTagText;

    buildControlTable();
    initializeAPVTS();
    for (int control = 0; control < numControls; ++control)
        parameterOfControl[(size_t) control] = parameterState->getParameter (parameterIdOf (control));
    forgetChangesBeforeContact();
    startInstanceLink();

    auto& state = getSettingsTree();
    state.setProperty (IDs::BRIGHTNESS_SCREEN_AND_LED, 0.5, nullptr);
    state.setProperty (IDs::DEVICE_NAME, deviceTagCopy, nullptr);

    getSettingsTree().addListener (this);
    editSession = std::make_unique<EditSession> (
        getParameterState(),
        [this] (int control) { return parameterIdOf (control); },
        [] (int control) { return controlName (control); },
        [this] (const std::vector<std::pair<int, float>>& values) { setControlsAsOneChange (values); });

    presetManager = std::make_unique<Service::PresetManager> (getParameterState());
    // Preset files hold the plain control numbers in every format, and no
    // A/B: a preset loads into the active setting, the other one stays. Nor
    // whether the editor shows its gain-reduction strip: that is the
    // session's view, not a sound.
    presetManager->toFileForm = [this] (juce::ValueTree& tree)
    {
        toStoredParameterIds (tree);
        tree.removeChild (tree.getChildWithName (IDs::AB_COMPARE), nullptr);
        tree.removeProperty (IDs::SHOW_GR_HISTORY, nullptr);
    };
    presetManager->fromFileForm = [this] (juce::ValueTree& tree)
    {
        fromStoredParameterIds (tree);
        tree.removeChild (tree.getChildWithName (IDs::AB_COMPARE), nullptr);
        const auto live = getSettingsTree().getChildWithName (IDs::AB_COMPARE);
        if (live.isValid())
            tree.appendChild (live.createCopy(), nullptr);
        tree.removeProperty (IDs::SHOW_GR_HISTORY, nullptr);
        if (getSettingsTree().hasProperty (IDs::SHOW_GR_HISTORY))
            tree.setProperty (IDs::SHOW_GR_HISTORY, getSettingsTree()[IDs::SHOW_GR_HISTORY], nullptr);
    };
    // A preset loaded is one step of the user's history.
    presetManager->onBeforePresetLoad = [this] (const juce::String& name) { editSession->beginGesture ("Load " + name); };
    presetManager->onPresetLoaded = [this]
    {
        editSession->endGesture();
        // A preset load is a recall: the unit takes the preset's positions,
        // now if it is verified, else once it is (even when found by a
        // search still under way).
        beginRecall();
        if (getSettingsTree()[IDs::DEVICE_IP].toString().trim().isNotEmpty())
            recallUnit();
    };
    devicePortValue = 0;
    devicePortValue.referTo (getSettingsTree().getPropertyAsValue (IDs::DEVICE_PORT, nullptr));

    // A host that only scans (create, ask, destroy) or restores a project
    // right away never starts it: nothing goes on the network for a scan.
    requestStartUpSearch (startUpDelayMs);
}

Vardo::~Vardo()
{
    const auto messageThreadLock = lockMessageThreadIfElsewhere();
    QEL_ASSERT_MESSAGE_THREAD;

    // The lock covers this body only: members and base classes go after it is
    // released, while the message thread may run calls queued for this
    // instance. So first nothing reaches it any more (posted calls, parameter
    // notifications, timers), then the threads that feed it stop, all here.
    // A hand move under way is dropped, not ended: a wrapper deleting its
    // processor may already have torn down what a gesture's end reaches.
    handTurns.forgetAll();
    handTurnTimer.stopTimer();
    handMaskToAudioThread = 0;

    masterReference.clear();
    stopCallbacksForTeardown();

    // The flush must not reach into a half-destroyed controller.
    knobBatchProcessor->onBeforeFlush = nullptr;
    stopTimer();

    // Nothing waits for the unit any more, and nothing the link found lands.
    deviceLink.reset();

    if (servesInstanceLink)
        getSettingsTree().setProperty (IDs::SERVER, false, nullptr);

    presetManager.reset();
    editSession.reset();
    getSettingsTree().removeListener (this);

    // The network objects go before the controller's own members.
    udpReceiver.reset();
    deviceFinder.reset();
    tcpIp.reset();
    broadcast.reset();
    safeAndLoad.reset();
    knobBatchProcessor.reset();

    // The parameter state's own timer and listeners go while the message
    // thread is still held off: a host that destroys instances on its own
    // thread (LV2) would otherwise let that timer run while they are torn down.
    parameterOfControl.fill (nullptr);
    parameterState.reset();
}

void Vardo::buildControlTable()
{
    for (const auto& row : knobTable)
        knobParameters.add (new KnobParameters { juce::ParameterID { parameterIdOf (juce::String (row.id).getIntValue()), 1 },
                                                 row.name,
                                                 0.0f,
                                                 255.0f,
                                                 0.0f,
                                                 { row.x, row.y, knobWidth, knobHeight } });

    for (const auto& row : switchTable)
        buttonParameters.add (new ButtonParameters { juce::ParameterID { parameterIdOf (juce::String (row.id).getIntValue()), 1 },
                                                     row.name,
                                                     false,
                                                     { row.x, row.y, switchSize, switchSize } });
}

void Vardo::startInstanceLink()
{
    // The process's unit directory met the instance link when it was made:
    // the first instance of the process that serves it says so.
    servesInstanceLink = udpReceiver->joinedFirstInServingProcess();
    if (servesInstanceLink)
        getSettingsTree().setProperty (IDs::SERVER, true, nullptr);
}

void Vardo::searchWhenUnbound()
{
    // A project that never met a unit: searched for as by a fresh instance,
    // and the unit found takes the session's positions.
    requestStartUpSearch (0);
}

void Vardo::requestStartUpSearch (int delayMs)
{
    deviceLink->request (
        startUpSearchName,
        [this] (DeviceLink::Context& link)
        {
            auto& state = link.tree;
            state.setProperty (IDs::SEARCHING_DEVICE_NUMBER, 1, nullptr);

            if (! link.finder.findDevice() || link.shouldStop())
                return;

            const auto found = link.broadcast.getLastAnswerIp();
            if (found.isNotEmpty())
            {
                state.setProperty (IDs::DEVICE_IP, found, nullptr);
                link.finder.getDevicePort (found); // kept nowhere yet: the port is bound later
                link.onMessageThread ([this] { updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true)); });
            }

            const auto address = state[IDs::DEVICE_IP].toString();
            if (link.finder.getSerialFromDevice (address) != "Error")
                state.setProperty (IDs::SERIAL, link.finder.getSerialFromDevice (address), nullptr);

            setIPAddressOnLink (link, state[IDs::DEVICE_IP].toString());
        },
        DeviceLink::Order::supersede,
        // Found or not, an instance without a unit keeps looking for one.
        [this] { unitWatch.lookForAnyUnit (juce::Time::getMillisecondCounter()); },
        delayMs);
}

//==============================================================================
juce::AudioProcessorEditor* Vardo::createEditor()
{
    QEL_ASSERT_MESSAGE_THREAD;
    return new WrappedVardoEditor (*this, *imageManager, getParameterState(), gainHistory);
}

void Vardo::parameterChanged (const juce::String& parameterID, float newValue)
{
    // While the unit's positions are being taken over nothing goes back to it.
    // The flag is checked here, not left to listener order: the framework
    // calls the tree's listeners last-registered first.
    const bool fromUnit = applyingUnitPositions.load (std::memory_order_relaxed) && juce::MessageManager::existsAndIsCurrentThread();
    const auto index = controlIndex (parameterID, getParameterIdPrefix());
    if (index < 0 || fromUnit)
        return;

    if (isInitialSyncPending())
    {
        // Before this instance has met a unit: a real change makes the
        // session lead, so the unit met later takes it. A host writing back
        // the value a control already has changes nothing.
        if (std::abs (newValue - valuesBeforeContact[(size_t) index].load (std::memory_order_relaxed)) > sameValueTolerance)
            changedBeforeContact.store (true, std::memory_order_relaxed);
        return;
    }

    recordChange (index, newValue);
}

void Vardo::forgetChangesBeforeContact()
{
    QEL_ASSERT_MESSAGE_THREAD;
    for (int index = 0; index < numControls; ++index)
        if (auto* parameter = parameterState->getParameter (parameterIdOf (index)))
            valuesBeforeContact[(size_t) index].store (parameter->convertFrom0to1 (parameter->getValue()), std::memory_order_relaxed);
    changedBeforeContact.store (false, std::memory_order_relaxed);
}

bool Vardo::wasChangedBeforeContact() const noexcept
{
    return changedBeforeContact.load (std::memory_order_relaxed);
}

void Vardo::recordChange (int index, float value) noexcept
{
    recordedValues[(size_t) index].store (value, std::memory_order_relaxed);
    recordedMask.fetch_or (1u << index, std::memory_order_release);

    // Lock-free and allocation-free: the knob sender collects the record at
    // once, unless more of one change are still to come on the message thread.
    if (! (holdingWake.load (std::memory_order_relaxed) && juce::MessageManager::existsAndIsCurrentThread()))
        knobBatchProcessor->wake();
}

void Vardo::setControlsAsOneChange (const std::vector<std::pair<int, float>>& values)
{
    QEL_ASSERT_MESSAGE_THREAD;
    {
        holdingWake = true;
        const juce::ScopeGuard released { [this] { holdingWake = false; } };
        for (const auto& [control, value] : values)
            if (auto* parameter = parameterState->getParameter (parameterIdOf (control)))
            {
                handTurns.takenByEditor (control);
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
                parameter->endChangeGesture();
            }
    }
    knobBatchProcessor->wake();
}

juce::String Vardo::controlName (int control)
{
    const auto id = juce::String (control);
    for (const auto& row : knobTable)
        if (id == row.id)
            return row.name;
    for (const auto& row : switchTable)
        if (id == row.id)
            return row.name;
    return {};
}

void Vardo::stateRestored()
{
    editSession->restored();
}

void Vardo::editorTakesControl (const juce::String& parameterID)
{
    QEL_ASSERT_MESSAGE_THREAD;
    handTurns.takenByEditor (controlIndex (parameterID, getParameterIdPrefix()));
    scheduleHandTurnEnd();
}

//==============================================================================
juce::RangedAudioParameter* Vardo::HostParameters::find (int control) const
{
    return control >= 0 && control < numControls ? owner.parameterOfControl[(size_t) control] : nullptr;
}

float Vardo::HostParameters::getValue (int control) const
{
    auto* parameter = find (control);
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

void Vardo::HostParameters::beginGesture (int control)
{
    if (auto* parameter = find (control))
        parameter->beginChangeGesture();
}

void Vardo::HostParameters::setValue (int control, float normalised)
{
    if (control < 0 || control >= numControls)
        return;
    if (owner.hostRunsBlocks())
    {
        owner.handValuesToAudioThread[(size_t) control].store (normalised, std::memory_order_relaxed);
        owner.handMaskToAudioThread.fetch_or (1u << control, std::memory_order_release);
        return;
    }
    if (auto* parameter = find (control))
        parameter->setValueNotifyingHost (normalised);
}

void Vardo::HostParameters::endGesture (int control)
{
    owner.deliverHandValueNow (control);
    if (auto* parameter = find (control))
        parameter->endChangeGesture();
}

bool Vardo::hostRunsBlocks() const noexcept
{
    if (! blocksSeenFromAudioThread.load (std::memory_order_acquire))
        return false;
    const auto since = juce::Time::getMillisecondCounter() - lastBlockMsFromAudioThread.load (std::memory_order_relaxed);
    return since < audioRunningMs;
}

void Vardo::deliverHandValueNow (int control)
{
    if (control < 0 || control >= numControls)
        return;
    // Taken from the audio thread's share, or already taken by it: exactly one delivers.
    const auto bit = 1u << control;
    if ((handMaskToAudioThread.fetch_and (~bit) & bit) != 0)
    {
        if (auto* parameter = parameterOfControl[(size_t) control])
            parameter->setValueNotifyingHost (handValuesToAudioThread[(size_t) control].load (std::memory_order_relaxed));
        return;
    }

    // The audio thread took it and may be handing it to the host right now:
    // the gesture's end must not overtake it. That hand-over is a few calls
    // into the host; it is waited out, never for more than a few ms.
    const auto until = juce::Time::getMillisecondCounter() + 5;
    while (handValuesOnAudioThread.load() && juce::Time::getMillisecondCounter() < until)
        std::this_thread::yield();
}

void Vardo::audioBlockStarting() noexcept
{
    lastBlockMsFromAudioThread.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    blocksSeenFromAudioThread.store (true, std::memory_order_release);

    // Marked before the values are taken, so a gesture's end on the message
    // thread that finds its value gone also finds it on its way.
    handValuesOnAudioThread.store (true);
    auto mask = handMaskToAudioThread.exchange (0);
    for (int control = 0; mask != 0; ++control, mask >>= 1)
        if ((mask & 1u) != 0)
            if (auto* parameter = parameterOfControl[(size_t) control])
                parameter->setValueNotifyingHost (handValuesToAudioThread[(size_t) control].load (std::memory_order_relaxed));
    handValuesOnAudioThread.store (false);
}

void Vardo::HandTurnTimer::timerCallback()
{
    owner.handTurns.tick (juce::Time::getMillisecondCounter());
    owner.scheduleHandTurnEnd();
}

void Vardo::scheduleHandTurnEnd()
{
    // Woken when the next move has rested long enough, asleep while none is under way.
    if (const auto due = handTurns.nextEndMs())
        handTurnTimer.startTimer (juce::jmax (1, (int) (juce::int32) (*due - juce::Time::getMillisecondCounter())));
    else
        handTurnTimer.stopTimer();
}

void Vardo::endHandTurns()
{
    handTurns.endAll();
    handTurnTimer.stopTimer();
}

void Vardo::sendAllPositionsToUnit()
{
    QEL_ASSERT_MESSAGE_THREAD;
    for (int index = 0; index < numControls; ++index)
        if (auto* parameter = parameterState->getParameter (parameterIdOf (index)))
            recordChange (index, parameter->convertFrom0to1 (parameter->getValue()));
}

void Vardo::moveRecordedChangesToBatch()
{
    // On the knob sender's thread: reads only the record's atomics. The
    // sender's copy of the unit address is kept current by the DEVICE_IP listener.
    const auto mask = recordedMask.exchange (0, std::memory_order_acquire);
    if (mask == 0)
        return;

    for (int index = 0; index < numControls; ++index)
        if ((mask & (1u << index)) != 0)
            knobBatchProcessor->queueKnobValue (juce::String (index),
                                                juce::String (recordedValues[(size_t) index].load (std::memory_order_relaxed)));
}

float Vardo::getBrightness() const
{
    return static_cast<float> (static_cast<double> (parameterState->state[IDs::BRIGHTNESS_SCREEN_AND_LED]));
}

void Vardo::setBrightness (float newBrightness)
{
    QEL_ASSERT_MESSAGE_THREAD;
    parameterState->state.setProperty (IDs::BRIGHTNESS_SCREEN_AND_LED, static_cast<double> (newBrightness), nullptr);
}

//==============================================================================
//==============================================================================
/** The controller's reactions to the tree as the device link runs them: on
    the link's copy of the tree, so that writes a reaction makes trigger the
    next reaction at once, in the order they always had. Worker thread. */
struct Vardo::LinkReactions : public juce::ValueTree::Listener
{
    LinkReactions (Vardo& ownerToUse, DeviceLink::Context& linkToUse) : owner (ownerToUse), link (linkToUse)
    {
        link.tree.addListener (this);
    }

    ~LinkReactions() override { link.tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override
    {
        if (isNetworkReaction (node, property))
            owner.reactOnLink (link, node, property);
    }

    Vardo& owner;
    DeviceLink::Context& link;
};

std::unique_ptr<juce::ValueTree::Listener> Vardo::createLinkReactions (DeviceLink::Context& link)
{
    return std::make_unique<LinkReactions> (*this, link);
}

bool Vardo::isNetworkReaction (const juce::ValueTree& node, const juce::Identifier& property)
{
    return (property == IDs::BROADCAST && ! (bool) node[IDs::BROADCAST])
           || (property == IDs::DEVICE_IP && ! node.getParent().hasType (IDs::DEVICE_IP_LIST))
           || property == IDs::UDP_CONNECTED;
}

void Vardo::reactOnLink (DeviceLink::Context& link, juce::ValueTree& node, const juce::Identifier& property)
{
    auto& state = link.tree;

    if (property == IDs::BROADCAST && ! (bool) node[IDs::BROADCAST])
    {
        const auto port = link.finder.getDevicePort (state[IDs::DEVICE_IP].toString());
        if (port > 0)
            state.setProperty (IDs::DEVICE_PORT, port, nullptr);
    }

    if (property == IDs::DEVICE_IP && ! node.getParent().hasType (IDs::DEVICE_IP_LIST))
    {
        const auto address = node[IDs::DEVICE_IP].toString();
        if (address.trim().isNotEmpty())
        {
            link.http.setIP (address);
            if (link.http.checkSocketConnection() > 0)
            {
                const auto check = link.finder.loadAndCheck();
                if (check > 0)
                {
                    state.setProperty (IDs::DEVICE_PORT, link.finder.getDevicePort (address), nullptr);
                    if ((int) state[IDs::DEVICE_PORT] <= 0)
                        state.setProperty (IDs::DEVICE_IP, juce::String(), nullptr);
                }
                else if (check != -1)
                {
                    state.setProperty (IDs::DEVICE_IP, juce::String(), nullptr);
                    setIPAddressOnLink (link, {});
                }
                state.setProperty (IDs::PLUGIN_INIT, true, nullptr);
            }
        }
    }

    if (property == IDs::UDP_CONNECTED)
    {
        bool reachable = false;
        for (int i = 0; i < 3 && ! reachable && ! link.shouldStop(); ++i)
            reachable = link.http.checkSocketConnection() > 0;
        if (! reachable)
        {
            setIPAddressOnLink (link, {});
            return;
        }

        const auto address = node[IDs::DEVICE_IP].toString();
        if (address.isNotEmpty() && address != state[IDs::DEVICE_IP].toString() && ! link.broadcast.containsIP (address))
        {
            juce::ValueTree entry (IDs::DEVICE_IP);
            entry.setProperty (IDs::DEVICE_IP, address, nullptr);
            entry.setProperty (IDs::SERIAL, link.finder.getSerialFromDevice (address), nullptr);
            state.getOrCreateChildWithName (IDs::DEVICE_IP_LIST, nullptr).appendChild (entry, nullptr);
        }
    }
}

void Vardo::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    QEL_ASSERT_MESSAGE_THREAD;

    // Reactions that wait for the unit run on the device link. While the link
    // applies what a job did, they already ran inside the job (or, for the
    // start-up search, were not due).
    if (isNetworkReaction (tree, property) && ! deviceLink->isApplying() && ! writingBinding)
    {
        // A new address is a new intent; the others follow what is under way.
        const auto order = property == IDs::DEVICE_IP ? DeviceLink::Order::supersede : DeviceLink::Order::follow;
        const auto path = DeviceLink::pathOf (tree);
        deviceLink->request (
            "reaction to " + property.toString(),
            [this, path, property] (DeviceLink::Context& link)
            {
                auto node = DeviceLink::resolve (link.tree, path);
                if (! node.isValid())
                    return;
                const auto reactions = createLinkReactions (link);
                reactOnLink (link, node, property);
            },
            order);
    }

    if (property == IDs::DEVICE_IP && tree == getSettingsTree())
    {
        // The knob sender's own copy of the address, kept from here so it
        // never reads the tree. Changes recorded for the previous address are
        // dropped with the sender's pending ones, in step.
        knobBatchProcessor->setDeviceAddress (tree[IDs::DEVICE_IP].toString().trim(),
                                              [this] { recordedMask.store (0, std::memory_order_relaxed); });

        // A move on the unit left behind ends with it. The knob text in the
        // tree is the previous unit's, and so are the gain readings.
        endHandTurns();
        gainHistory.clear();
        tree.removeProperty (IDs::UDP_JSON_DATA_KNOBS, nullptr);
        if (tree[IDs::DEVICE_IP].toString().trim().isNotEmpty())
            meetUnit();
    }

    if (property == IDs::UDP_JSON_DATA_KNOBS)
    {
        updateAPVTSFromJSON (tree[IDs::UDP_JSON_DATA_KNOBS].toString(), tree[IDs::DEVICE_IP].toString());
        startGainHistory();
    }

    if (property == IDs::COMP && tree == getSettingsTree())
        recordGainReduction();

    if (property == IDs::UDP_JSON_DATA_COMP)
        updateAPVTSFromJSON (tree[IDs::UDP_JSON_DATA_COMP].toString(), tree[IDs::DEVICE_IP].toString());

    if (property == IDs::PLUGIN_INIT && (bool) tree[IDs::PLUGIN_INIT])
        updateAPVTSFromJSON (tree[IDs::UDP_JSON_DATA_KNOBS].toString(), tree[IDs::DEVICE_IP].toString());
}

void Vardo::meetUnit()
{
    unitWatch.unitBound (juce::Time::getMillisecondCounter());

    // Controls changed before any unit was met hold a session: the unit
    // takes it, as after a restore.
    if (! sessionLeads && changedBeforeContact.load (std::memory_order_relaxed))
        sessionLeads = true;

    if (! sessionLeads)
    {
        // A unit not met in this session: its positions are taken over from
        // its own datagrams, and nothing goes to it meanwhile. Set here, not
        // left to whoever wrote the address: a flag set before the address
        // changed would be spent on the previous unit's text.
        recallSettling = false;
        getSettingsTree().setProperty (IDs::PLUGIN_INIT, true, nullptr);
        return;
    }

    // The session leads: the unit takes its positions. Once whatever wrote
    // the address is done (a search may write several before it settles),
    // so only the unit it ends at is sent anything. Until then its stream
    // says what it held before and is not taken.
    recallSettling = true;
    recallSentMs = 0;
    if (! contactPending)
    {
        contactPending = true;
        Threads::postToMessageThread (*this, [] (Vardo& self) { self.settleContact(); });
    }
}

void Vardo::settleContact()
{
    QEL_ASSERT_MESSAGE_THREAD;
    contactPending = false;

    auto& state = getSettingsTree();
    const auto address = state[IDs::DEVICE_IP].toString().trim();
    if (address.isEmpty() || ! sessionLeads)
    {
        recallSettling = false;
        return;
    }

    state.setProperty (IDs::LAST_DEVICE_IP, address, nullptr);
    beginRecall();
    recallUnit();
}

void Vardo::recallUnit()
{
    QEL_ASSERT_MESSAGE_THREAD;
    deliveredBeforeRecall = knobBatchProcessor->getNumRequestsDelivered();
    sendAllPositionsToUnit();
    recallSettling = true;
    recallSentMs = juce::Time::getMillisecondCounter();
    recallSettledAtMs = 0;
}

void Vardo::watchTick()
{
    if (skippedDuringRecall && ! isRecallSettling())
    {
        skippedDuringRecall = false;
        const auto& state = getSettingsTree();
        updateAPVTSFromJSON (state[IDs::UDP_JSON_DATA_KNOBS].toString(), state[IDs::DEVICE_IP].toString());
    }
}

bool Vardo::isRecallSettling()
{
    if (! recallSettling)
        return false;
    if (recallSentMs == 0)
        return true; // decided, not sent yet

    // Landed once a request sent after it has been taken, and the datagrams
    // the unit sent before that have arrived.
    const auto now = juce::Time::getMillisecondCounter();
    if (recallSettledAtMs == 0 && knobBatchProcessor->getNumRequestsDelivered() > deliveredBeforeRecall)
        recallSettledAtMs = now + (juce::uint32) recallGraceMs;

    const bool settled = recallSettledAtMs != 0 && (juce::int32) (now - recallSettledAtMs) >= 0;
    if (settled || (juce::int32) (now - recallSentMs) > recallLongestMs)
        recallSettling = false;
    return recallSettling;
}

void Vardo::valueTreeRedirected (juce::ValueTree& tree)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The session is replaced: no hand move goes on into it. A restore looks
    // for its unit again: what was read is stale. A preset load keeps the
    // session's unit and its readings.
    endHandTurns();
    if (tree[IDs::DEVICE_IP].toString().trim().isEmpty())
        gainHistory.clear();
    knobBatchProcessor->setDeviceAddress (tree[IDs::DEVICE_IP].toString().trim(),
                                          [this] { recordedMask.store (0, std::memory_order_relaxed); });
    pluginInitialised.referTo (tree.getPropertyAsValue (IDs::PLUGIN_INIT, nullptr));
    devicePortValue.referTo (tree.getPropertyAsValue (IDs::DEVICE_PORT, nullptr));
}

//==============================================================================
void Vardo::updateAPVTSFromJSON (const juce::String& json, const juce::String& sourceAddress)
{
    auto& state = getSettingsTree();
    if (json.isEmpty() || sourceAddress != state[IDs::DEVICE_IP].toString())
        return;

    juce::var parsed;
    if (parseOutsideJson (json, parsed).failed() || ! parsed.isObject())
        return;

    // Positions taken over in a sync never go back to the unit; a control
    // that follows a hand override afterwards is queued back like any change.
    applyingUnitPositions = (bool) pluginInitialised.getValue();
    const juce::ScopeGuard applied { [this] { applyingUnitPositions = false; } };

    // What the unit held before a recall lands is not the session's. What
    // it streams meanwhile is looked at again once the recall has landed.
    const auto settling = isRecallSettling();
    skippedDuringRecall = skippedDuringRecall || settling;
    const auto* entries = settling ? nullptr : parsed["knobs"].getArray();
    if (entries != nullptr && ! entries->isEmpty())
    {
        for (int i = 0; i < entries->size(); ++i)
        {
            const auto& entry = entries->getReference (i);
            const auto* values = entry.getArray();

            // An entry must carry the value and the override flag (positions 0 and 4).
            if (values == nullptr || values->size() < 5)
                return;

            const auto value = (float) (double) values->getReference (0);
            const auto overridden = (bool) values->getReference (4);
            const auto id = parameterIdOf (i);
            const bool found = state.getChildWithProperty ("id", id).isValid();
            const bool syncing = (bool) pluginInitialised.getValue();
            const bool apply = found && (overridden || syncing);

            if (apply && i <= 13)
            {
                if (auto* parameter = parameterState->getParameter (id))
                {
                    // A switch is on or off, whatever number the unit sends.
                    const auto normalised = isKnobId (i) ? parameter->convertTo0to1 (value)
                                                         : (isSwitchId (i) ? (value >= 0.5f ? 1.0f : 0.0f) : parameter->getValue());
                    if (syncing)
                    {
                        // Taking the unit over is no hand move.
                        handTurns.released (i);
                        parameter->beginChangeGesture();
                        parameter->setValueNotifyingHost (normalised);
                        parameter->endChangeGesture();
                    }
                    else
                    {
                        // Under the hand: one gesture for the whole move.
                        handTurns.follow (i, isSwitchId (i), normalised, juce::Time::getMillisecondCounter());
                    }
                }
            }
            else if (! overridden)
            {
                handTurns.released (i);
            }

            postOverrideFlag (i, overridden);
        }

        // Taken over: from now on the session leads, and the unit, when it
        // comes back, takes the host's positions.
        if ((bool) pluginInitialised.getValue())
        {
            sessionLeads = true;
            getSettingsTree().setProperty (IDs::LAST_DEVICE_IP, sourceAddress, nullptr);
        }
        pluginInitialised = false;
        scheduleHandTurnEnd();
    }

    const auto comp = parsed["comp"];
    if (comp.isInt() || comp.isInt64())
        state.setProperty (IDs::COMP, comp, nullptr);
}

void Vardo::recordGainReduction()
{
    // Only the unit's readings: a reading kept in the tree without a unit
    // (a project saved with one) is nobody's now.
    const auto& state = getSettingsTree();
    if (state[IDs::DEVICE_IP].toString().trim().isNotEmpty())
        gainHistory.add ((float) static_cast<double> (state[IDs::COMP]));
}

void Vardo::startGainHistory()
{
    // The first state of a unit just met (its knob text was cleared, so it
    // always notifies) starts the history. Its reading may equal the one the
    // tree holds already, which notifies nobody: the reading in force is
    // taken once the datagram's other document, the reading, is in too.
    if (! gainHistory.isEmpty() || getSettingsTree()[IDs::UDP_JSON_DATA_KNOBS].toString().isEmpty())
        return;
    Threads::postToMessageThread (*this,
                                  [] (Vardo& self)
                                  {
                                      const auto& state = self.getSettingsTree();
                                      if (self.gainHistory.isEmpty() && state.hasProperty (IDs::COMP))
                                          self.recordGainReduction();
                                  });
}

void Vardo::postOverrideFlag (int index, bool overridden)
{
    Threads::postToMessageThread (*this, [index, overridden] (Vardo& self) { self.applyOverrideFlag (index, overridden); });
}

void Vardo::applyOverrideFlag (int index, bool overridden)
{
    QEL_ASSERT_MESSAGE_THREAD;
    auto node = getSettingsTree().getChildWithProperty ("id", parameterIdOf (index));
    if (! node.isValid())
        return;

    auto flag = node.getChildWithName (IDs::MANUAL_OVERRIDE);
    if (flag.isValid())
    {
        flag.setProperty (IDs::MANUAL_OVERRIDE, overridden, nullptr);
        return;
    }

    juce::ValueTree created (IDs::MANUAL_OVERRIDE);
    created.setProperty (IDs::MANUAL_OVERRIDE, overridden, nullptr);
    node.appendChild (created, nullptr);
}
} // namespace QEL
