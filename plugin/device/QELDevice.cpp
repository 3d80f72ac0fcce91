#include "QELDevice.h"

#include "PanelScale.h"
#include "Renameable.h"

#include <utility>

namespace IDs = QEL::IDs;

//==============================================================================
QELDevice::QELDevice (const juce::String& deviceTagToUse)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      deviceTag (deviceTagToUse),
      parameterIdPrefix (wrapperType == wrapperType_LV2 ? "ctl" : "")
{
    pluginInitialised = false;
}

QELDevice::~QELDevice()
{
    stopCallbacksForTeardown();
}

void QELDevice::stopCallbacksForTeardown()
{
    stopTimer();
    masterReference.clear();

    if (parameterState != nullptr)
    {
        parameterState->state.removeListener (&statePublisher);
        parameterState->state.removeListener (&initialSyncMirror);
        for (int i = 0; i < getParameters().size(); ++i)
            parameterState->removeParameterListener (parameterIdOf (i), this);
    }
}

void QELDevice::InitialSyncMirror::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == IDs::PLUGIN_INIT && ! tree.getParent().isValid())
        flag = (bool) tree[IDs::PLUGIN_INIT];
}

void QELDevice::InitialSyncMirror::valueTreeRedirected (juce::ValueTree& tree)
{
    flag = (bool) tree[IDs::PLUGIN_INIT];
}

//==============================================================================
void QELDevice::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    audioBlockStarting();
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void QELDevice::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    audioBlockStarting();

    if (buffer.hasBeenCleared())
        return;

    const auto numInputs = getTotalNumInputChannels();
    for (auto channel = numInputs; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

bool QELDevice::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Audio only passes through: a mono track as well as a stereo one, the
    // same on both sides.
    const auto in = layouts.getMainInputChannelSet();
    return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo())
           && layouts.getMainOutputChannelSet() == in;
}

juce::AudioProcessorParameter* QELDevice::getBypassParameter() const
{
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return parameterState != nullptr ? parameterState->getParameter (parameterIdOf (0)) : nullptr;
}

void QELDevice::beginRecall()
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The unit is to take the host's positions, not the other way round. The
    // knob text in the tree is what some unit streamed back then, not what
    // any unit holds now.
    auto& state = parameterState->state;
    sessionLeads = true;
    state.setProperty (IDs::PLUGIN_INIT, false, nullptr);
    state.removeProperty (IDs::UDP_JSON_DATA_KNOBS, nullptr);
}

void QELDevice::toStoredParameterIds (juce::ValueTree& tree) const
{
    if (parameterIdPrefix.isEmpty())
        return;
    for (auto node : tree)
        if (node.hasType ("PARAM") && node["id"].toString().startsWith (parameterIdPrefix))
            node.setProperty ("id", node["id"].toString().substring (parameterIdPrefix.length()), nullptr);
}

void QELDevice::fromStoredParameterIds (juce::ValueTree& tree) const
{
    if (parameterIdPrefix.isEmpty())
        return;
    for (auto node : tree)
        if (node.hasType ("PARAM") && node["id"].toString().containsOnly ("0123456789") && node["id"].toString().isNotEmpty())
            node.setProperty ("id", parameterIdPrefix + node["id"].toString(), nullptr);
}

//==============================================================================
void QELDevice::StatePublisher::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { owner.publishStateSoon(); }
void QELDevice::StatePublisher::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { owner.publishStateSoon(); }
void QELDevice::StatePublisher::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { owner.publishStateSoon(); }
void QELDevice::StatePublisher::valueTreeRedirected (juce::ValueTree&) { owner.publishStateSoon(); }

void QELDevice::publishStateSoon()
{
    // One copy per message-loop turn, however many changes the turn brought.
    if (! statePublishPending.exchange (true))
        QEL::Threads::postToMessageThread (*this, [] (QELDevice& device) { device.publishState(); });
}

void QELDevice::publishState()
{
    QEL_ASSERT_MESSAGE_THREAD;
    statePublishPending = false;

    // A restore set on a host thread is newer than this tree: it publishes
    // itself once installed.
    if (restoresOnTheirWay.load() > 0)
        return;

    auto copy = parameterState->state.createCopy();
    const std::lock_guard<std::mutex> lock (publishedStateLock);
    publishedState = std::move (copy);
}

juce::ValueTree QELDevice::stateForHost()
{
    // On the message thread the live tree is the truth; elsewhere the copy
    // the message thread last published (or the chunk a host just set).
    if (juce::MessageManager::existsAndIsCurrentThread())
        return parameterState->state.createCopy();

    const std::lock_guard<std::mutex> lock (publishedStateLock);
    return publishedState.createCopy();
}

void QELDevice::getStateInformation (juce::MemoryBlock& destData)
{
    if (parameterState == nullptr)
        return;

    // Hosts ask from any thread, some while their own UI thread waits for
    // them: this works on a private copy and never waits for the message
    // thread. The parameters are read where they live (atomics), so the
    // chunk has the values the host has just set.
    auto state = stateForHost();
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto node = state.getChildWithProperty ("id", ranged->paramID);
            if (node.isValid())
                node.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        }

    // The binding is kept while the unit is away: the address is where it was
    // last; whether it is waited for is this session's business.
    if (state[IDs::DEVICE_IP].toString().trim().isEmpty() && state[IDs::LAST_DEVICE_IP].toString().isNotEmpty())
        state.setProperty (IDs::DEVICE_IP, state[IDs::LAST_DEVICE_IP], nullptr);
    state.removeProperty (IDs::WAITING_FOR_UNIT, nullptr);

    toStoredParameterIds (state);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);

    juce::ValueTree settings ("QELState");
    const auto list = state.getChildWithName (IDs::DEVICE_IP_LIST);
    if (list.isValid() && list.getNumChildren() > 0)
    {
        settings.appendChild (list.createCopy(), nullptr);
        settings.setProperty (IDs::DEVICE_IP, state[IDs::DEVICE_IP], nullptr);
        settings.setProperty (IDs::SERIAL, state[IDs::SERIAL], nullptr);
    }

    const auto settingsXml = settings.createXml();
    const auto folderPath = state[IDs::APPDATA_PATH].toString();
    if (settingsXml == nullptr || ! juce::File::isAbsolutePath (folderPath))
        return;

    // Two host threads may save at once: one writer at a time.
    const std::lock_guard<std::mutex> lock (settingsFileLock);
    const juce::File folder (folderPath);
    if (folder.isDirectory() || folder.createDirectory().wasOk())
        settingsXml->writeTo (folder.getChildFile ("device_settings.xml"), {});
}

std::unique_ptr<juce::XmlElement> QELDevice::decodeChunk (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const uint8_t*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != 0x21324356) // "VC2!"
        return {};

    const auto stored = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (stored < 1)
        return {};

    const auto length = std::min (stored, sizeInBytes - 8);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto end = std::find (text, text + length, '\0');
    return QEL::parseOutsideXml (QEL::textFromUtf8Bytes (text, (size_t) (end - text)));
}

void QELDevice::setStateInformation (const void* data, int sizeInBytes)
{
    if (parameterState == nullptr)
        return;

    juce::ValueTree restored;
    if (auto xml = decodeChunk (data, sizeInBytes))
        // The tree's type is the device tag; read from the constant, not the
        // live tree, which the message thread may be replacing meanwhile.
        if (xml->getTagName().equalsIgnoreCase (deviceTag))
        {
            // A value that is no number would reach the host as one: the
            // parameter takes its default instead.
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                if (! std::isfinite (param->getDoubleAttribute ("value")))
                    param->removeAttribute ("value");

            // The chunk comes from a project file, perhaps made on another
            // machine: the device settings file stays in this user's folder.
            restored = juce::ValueTree::fromXml (*xml);
            restored.setProperty (IDs::APPDATA_PATH, ownAppDataPath, nullptr);
            fromStoredParameterIds (restored);
        }

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        installRestoredState (restored);
        return;
    }

    // Another thread (a host may wait for it on its UI thread): the
    // parameters take their values at once and a get from now on returns
    // this state; the tree is replaced, and the unit checked, on the message
    // thread.
    if (restored.isValid())
    {
        // Nothing goes to the unit until the message thread has checked the
        // unit the chunk names (installRestoredState).
        initialSyncPending = true;
        for (auto* parameter : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                const auto node = restored.getChildWithProperty ("id", ranged->paramID);
                if (node.isValid() && node.hasProperty ("value"))
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 ((float) (double) node["value"]));
            }

        ++restoresOnTheirWay;
        const std::lock_guard<std::mutex> lock (publishedStateLock);
        publishedState = restored.createCopy();
    }

    QEL::Threads::postToMessageThread (*this,
                                       [restored] (QELDevice& device)
                                       {
                                           if (restored.isValid())
                                               --device.restoresOnTheirWay;
                                           device.installRestoredState (restored);
                                       });
}

void QELDevice::installRestoredState (const juce::ValueTree& restored)
{
    QEL_ASSERT_MESSAGE_THREAD;

    const bool isRecall = restored.isValid();
    if (! isRecall)
    {
        // Nothing taken: the unit the tree names is checked, as after any restore.
        deviceLink->request ("restore check",
                             [this] (QEL::DeviceLink::Context& link)
                             {
                                 const auto reactions = createLinkReactions (link);
                                 if (link.http.checkSocketConnection() != -1 && link.finder.checkRightDevice (0) == 1)
                                 {
                                     link.tree.setProperty (IDs::PLUGIN_INIT, true, nullptr);
                                     return;
                                 }

                                 link.tree.setProperty (IDs::DEVICE_IP, " ", nullptr);
                                 link.tree.setProperty (IDs::DEVICE_PORT, 0, nullptr);
                             });
        return;
    }

    // The chunk names where the unit was; nothing is sent there, and nothing
    // heard from there is taken, until it has answered as the bound serial.
    auto held = restored.createCopy();
    const auto savedAddress = held[IDs::DEVICE_IP].toString().trim();
    if (savedAddress.isNotEmpty())
        held.setProperty (IDs::LAST_DEVICE_IP, savedAddress, nullptr);
    held.setProperty (IDs::DEVICE_IP, juce::String(), nullptr);
    held.removeProperty (IDs::WAITING_FOR_UNIT, nullptr);

    // Held while the parameters take the restored values.
    held.setProperty (IDs::PLUGIN_INIT, true, nullptr);
    parameterState->replaceState (held);
    auto& state = parameterState->state;
    state.setProperty (IDs::APPDATA_PATH, ownAppDataPath, nullptr);

    beginRecall();

    // An alert saved with the project was about a unit of back then.
    state.removeProperty (IDs::SERIAL_ALERT_WRONG_SERIAL, nullptr);
    stateRestored();
    publishState();

    const auto serial = state[IDs::SERIAL].toString().trim();
    const auto lastAddress = state[IDs::LAST_DEVICE_IP].toString().trim();
    const bool bound = serial.isNotEmpty() || lastAddress.isNotEmpty();

    // A restore supersedes whatever the link was doing (the start-up search
    // included). Found, the unit is bound again and takes the session's
    // positions (the controller recalls once DEVICE_IP is written).
    deviceLink->request ("restore check",
                         [serial, lastAddress, bound, tag = deviceTag] (QEL::DeviceLink::Context& link)
                         {
                             if (bound)
                                 if (auto found = QEL::UnitWatch::findBound (link, serial, lastAddress, tag))
                                 {
                                     QEL::UnitWatch::bindOnLink (link, *found);
                                     return;
                                 }

                             link.tree.setProperty (IDs::DEVICE_IP, " ", nullptr);
                             link.tree.setProperty (IDs::DEVICE_PORT, 0, nullptr);
                             if (bound)
                                 link.tree.setProperty (IDs::WAITING_FOR_UNIT, 1, nullptr);
                         },
                         QEL::DeviceLink::Order::supersede,
                         [this, bound]
                         {
                             if (! bound)
                                 searchWhenUnbound();
                             else if ((int) parameterState->state[IDs::WAITING_FOR_UNIT] != 0)
                                 unitWatch.searchEnded (juce::Time::getMillisecondCounter());
                         });
}

//==============================================================================
void QELDevice::timerCallback()
{
    QEL_ASSERT_MESSAGE_THREAD;
    if (parameterState == nullptr || udpReceiver == nullptr || deviceLink == nullptr)
        return;

    const auto& state = parameterState->state;
    const bool verified = state[IDs::DEVICE_IP].toString().trim().isNotEmpty();
    const bool bound = state[IDs::SERIAL].toString().trim().isNotEmpty() || state[IDs::LAST_DEVICE_IP].toString().trim().isNotEmpty();
    const auto now = juce::Time::getMillisecondCounter();
    const auto heard = udpReceiver->getNumHeardFromLastAddress();
    unitWatch.heardFromLastAddress (now, heard);

    // Stood down for another computer, the unit's stream reaches this one
    // again: it is this computer's unit once more, and it is looked for as
    // after any loss.
    if ((int) state[IDs::WAITING_FOR_UNIT] == QEL::UnitWatch::displaced)
    {
        if (! heardWhenDisplaced.has_value())
            heardWhenDisplaced = heard;
        else if (heard != *heardWhenDisplaced)
        {
            QEL_LOG (40, "The unit streams to this computer again", deviceTag.toRawUTF8());
            heardWhenDisplaced.reset();
            parameterState->state.setProperty (IDs::WAITING_FOR_UNIT, 2, nullptr);
            unitWatch.searchNow (now);
        }
    }
    else
    {
        heardWhenDisplaced.reset();
    }

    switch (unitWatch.watch (now, udpReceiver->getNumDatagramsAccepted(), verified, bound,
                             (int) state[IDs::WAITING_FOR_UNIT], deviceLink->isIdle()))
    {
        case QEL::UnitWatch::Step::loseUnit: loseUnit(); break;
        case QEL::UnitWatch::Step::search: searchForBoundUnit(); break;
        case QEL::UnitWatch::Step::searchFree: searchForFreeUnit(); break;
        case QEL::UnitWatch::Step::nothing: break;
    }

    if (verified)
        rememberMetUnit();

    watchTick();
}

void QELDevice::loseUnit()
{
    QEL_ASSERT_MESSAGE_THREAD;
    auto& state = parameterState->state;
    QEL_LOG (40, "Unit silent, looking for it: " + state[IDs::SERIAL].toString(), deviceTag.toRawUTF8());

    // Not talked to, and not listened to, until it answers as its serial
    // again: another unit may take its address meanwhile.
    state.setProperty (IDs::WAITING_FOR_UNIT, 2, nullptr);
    unitWatch.searchNow (juce::Time::getMillisecondCounter());
    lossToCheck = true;
    const juce::ScopedValueSetter<bool> quiet (writingBinding, true);
    state.setProperty (IDs::DEVICE_IP, " ", nullptr);
}

void QELDevice::searchForBoundUnit()
{
    QEL_ASSERT_MESSAGE_THREAD;
    const auto& state = parameterState->state;

    // The first search after a loss tells a power cycle from another
    // computer that took the unit over (UnitWatch::lossChecked).
    const bool checkLoss = std::exchange (lossToCheck, false) && (int) state[IDs::WAITING_FOR_UNIT] == 2;
    const bool standDownIfReachable = checkLoss && unitWatch.wouldBeDisplaced (juce::Time::getMillisecondCounter());

    // The stream's count is read from the link's thread: an atomic, and the
    // link stops before the receiver goes.
    const auto* receiver = udpReceiver.get();
    const auto heardBefore = receiver->getNumHeardFromLastAddress();

    deviceLink->requestInBackground (
        "unit search",
        [this, serial = state[IDs::SERIAL].toString().trim(), lastAddress = state[IDs::LAST_DEVICE_IP].toString().trim(),
         tag = deviceTag, checkLoss, standDownIfReachable, receiver, heardBefore] (QEL::DeviceLink::Context& link)
        {
            using Watch = QEL::UnitWatch;
            if (! checkLoss)
            {
                if (auto found = Watch::findBound (link, serial, lastAddress, tag))
                    Watch::bindOnLink (link, *found);
                return;
            }

            // A plain connect first, as long as a page request would wait:
            // the unit's stream stays where it goes. Accepted at once, its
            // stream coming back by itself tells a flaky network. Up all
            // along and lost twice, it is not asked for its page at all.
            std::atomic<bool> streamBack { false };
            const auto search = Watch::searchBound (link, serial, lastAddress, tag, Watch::LastAddress::connectFirst,
                                                    [standDownIfReachable, receiver, heardBefore, &streamBack] (double connectMs)
                                                    {
                                                        if (connectMs < Watch::upAllAlongMs)
                                                            streamBack = Watch::streamComesBack ([receiver] { return receiver->getNumHeardFromLastAddress(); },
                                                                                                 heardBefore);
                                                        return ! Watch::standsDown (Watch::lossOf (connectMs, streamBack), standDownIfReachable);
                                                    });
            if (link.shouldStop())
                return;

            if (search.declined)
            {
                link.tree.setProperty (IDs::WAITING_FOR_UNIT, Watch::displaced, nullptr);
                link.onMessageThread ([this] { QEL_LOG (40, "The unit is in use by another computer", deviceTag.toRawUTF8()); });
                return;
            }

            // Found at another address first, it was not up all along at the last.
            const auto loss = Watch::lossOf (search.connectMs, streamBack);
            link.onMessageThread ([this, loss] { unitWatch.lossChecked (juce::Time::getMillisecondCounter(), loss); });

            if (search.found)
                Watch::bindOnLink (link, *search.found);
        },
        [this] { unitWatch.searchEnded (juce::Time::getMillisecondCounter()); });
}

void QELDevice::takeBackUnit()
{
    QEL_ASSERT_MESSAGE_THREAD;
    auto& state = parameterState->state;
    if ((int) state[IDs::WAITING_FOR_UNIT] != QEL::UnitWatch::displaced)
        return;

    QEL_LOG (40, "Taking the unit back: " + state[IDs::SERIAL].toString(), deviceTag.toRawUTF8());
    const auto now = juce::Time::getMillisecondCounter();
    unitWatch.tookBack (now);
    state.setProperty (IDs::WAITING_FOR_UNIT, 2, nullptr);
    unitWatch.searchNow (now);
    if (deviceLink->isIdle())
        searchForBoundUnit();
}

void QELDevice::searchForFreeUnit()
{
    QEL_ASSERT_MESSAGE_THREAD;
    // Not busy: the status line keeps saying the instance works offline.
    deviceLink->requestInBackground (
        "unit search",
        [tag = deviceTag] (QEL::DeviceLink::Context& link)
        {
            if (auto found = QEL::UnitWatch::findFree (link, tag))
                QEL::UnitWatch::bindOnLink (link, *found);
        },
        [this] { unitWatch.searchEnded (juce::Time::getMillisecondCounter()); });
}

void QELDevice::rememberMetUnit()
{
    QEL_ASSERT_MESSAGE_THREAD;
    const auto now = juce::Time::getMillisecondCounter();
    if (seenUnitWrite != nullptr)
    {
        const auto outcome = seenUnitWrite->outcome.load();
        if (outcome == QEL::SeenUnitsWriter::Write::pending)
            return;

        // Marked as remembered only once written (or not one to keep): a
        // write that failed is tried again after a pause.
        if (outcome == QEL::SeenUnitsWriter::Write::failed)
            seenUnitRetryMs = now + (juce::uint32) seenUnitRetryPauseMs;
        else
        {
            rememberedSerial = seenUnitWrite->serial;
            rememberedAddress = seenUnitWrite->address;
        }
        seenUnitWrite.reset();
    }

    const auto& state = parameterState->state;
    const auto serial = state[IDs::SERIAL].toString().trim();
    const auto address = state[IDs::DEVICE_IP].toString().trim();
    if (serial.isEmpty() || (serial == rememberedSerial && address == rememberedAddress))
        return;
    if (! juce::File::isAbsolutePath (ownAppDataPath) || (juce::int32) (now - seenUnitRetryMs) < 0)
        return;

    // Once per unit and address met, however long it streams.
    if (seenUnitsWriter == nullptr)
        seenUnitsWriter = QEL::SeenUnitsWriter::forThisProcess();
    seenUnitWrite = seenUnitsWriter->write (juce::File (ownAppDataPath), serial, address);
}

std::vector<QEL::SeenUnits::Unit> QELDevice::getSeenUnits() const
{
    QEL_ASSERT_MESSAGE_THREAD;
    if (! juce::File::isAbsolutePath (ownAppDataPath))
        return {};
    return QEL::SeenUnits (juce::File (ownAppDataPath)).load();
}

void QELDevice::waitForUnit (const juce::String& serial, const juce::String& lastAddress)
{
    QEL_ASSERT_MESSAGE_THREAD;
    QEL_LOG (40, "Waiting ahead for unit " + serial, deviceTag.toRawUTF8());

    // Whatever the link was doing was for the unit left behind.
    deviceLink->cancel();
    currentAddress = {};

    auto& state = parameterState->state;
    beginRecall();
    state.removeProperty (IDs::SERIAL_ALERT_WRONG_SERIAL, nullptr);
    state.setProperty (IDs::SERIAL, serial, nullptr);
    state.setProperty (IDs::LAST_DEVICE_IP, lastAddress, nullptr);
    state.setProperty (IDs::WAITING_FOR_UNIT, 1, nullptr);
    {
        // Nothing goes to the address left, and no check follows.
        const juce::ScopedValueSetter<bool> quiet (writingBinding, true);
        state.setProperty (IDs::DEVICE_IP, " ", nullptr);
    }
    unitWatch.searchNow (juce::Time::getMillisecondCounter());
}

void QELDevice::letUnitLead()
{
    QEL_ASSERT_MESSAGE_THREAD;
    sessionLeads = false;
    forgetChangesBeforeContact();
}

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout QELDevice::createParameterLayout() const
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < getNumKnobs(); ++i)
    {
        const auto* knob = getKnobParameters (i);
        layout.add (std::make_unique<Renameable<juce::AudioParameterFloat>> (
            knob->parameterID,
            knob->name,
            juce::NormalisableRange<float> (knob->minValue, knob->maxValue, 0.01f, 1.0f),
            knob->defaultValue,
            // Hosts show and take the value as the panel reads it; the value itself stays raw.
            juce::AudioParameterFloatAttributes()
                .withStringFromValueFunction ([] (float raw, int maximumLength)
                                              {
                                                  const auto text = QEL::PanelScale::text (raw);
                                                  return maximumLength > 0 ? text.substring (0, maximumLength) : text;
                                              })
                .withValueFromStringFunction ([] (const juce::String& text) { return QEL::PanelScale::rawFromText (text); })));
    }

    for (int i = 0; i < getNumButtons(); ++i)
    {
        const auto* button = getButtonParameters (i);
        layout.add (std::make_unique<Renameable<juce::AudioParameterBool>> (button->parameterID,
                                                                            button->name,
                                                                            button->defaultValue));
    }

    return layout;
}

void QELDevice::renameParameters()
{
    const auto rename = [this] (const juce::ParameterID& id, const juce::String& name, auto* kind)
    {
        using Parameter = std::remove_pointer_t<decltype (kind)>;
        if (auto* p = dynamic_cast<Renameable<Parameter>*> (parameterState->getParameter (id.getParamID())))
        {
            p->setName (name);
            updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
        }
    };

    for (int i = 0; i < getNumKnobs(); ++i)
        rename (getKnobParameters (i)->parameterID, getKnobParameters (i)->name, (juce::AudioParameterFloat*) nullptr);

    for (int i = 0; i < getNumButtons(); ++i)
        rename (getButtonParameters (i)->parameterID, getButtonParameters (i)->name, (juce::AudioParameterBool*) nullptr);
}

void QELDevice::initializeAPVTS()
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The weak reference's shared part is made here, on the message thread,
    // before anything can post to this processor.
    juce::WeakReference<QELDevice> { this };

    parameterState = std::make_unique<juce::AudioProcessorValueTreeState> (
        *this, nullptr, juce::Identifier (deviceTag), createParameterLayout());

    renameParameters();

    for (int i = 0; i < getParameters().size(); ++i)
        parameterState->addParameterListener (parameterIdOf (i), this);

    auto& state = parameterState->state;
    state.addListener (&initialSyncMirror);
    state.setProperty (IDs::PORT, 21, nullptr);
    state.setProperty (IDs::DEVICE_NAME, deviceTag, nullptr);
    state.setProperty (IDs::PLUGIN_INIT, true, nullptr);
    state.setProperty (IDs::MOUSE_DRAG, false, nullptr);
    state.setProperty (IDs::APPDATA_PATH,
                       juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                           .getChildFile ("Morvane")
                           .getChildFile (state[IDs::DEVICE_NAME].toString())
                           .getFullPathName(),
                       nullptr);

    pluginInitialised.referTo (state.getPropertyAsValue (IDs::PLUGIN_INIT, nullptr));
    pluginInitialised = true;

    const auto deviceName = state[IDs::DEVICE_NAME].toString();
    safeAndLoad = std::make_unique<QEL::SafeAndLoad> (state, deviceName);
    broadcast = std::make_unique<QEL::Broadcast> (state, deviceName);
    tcpIp = std::make_unique<QEL::TcpIp> (*safeAndLoad, state);
    deviceFinder = std::make_unique<QEL::DeviceFinder> (*tcpIp, *broadcast, state, *safeAndLoad);
    unitDirectory = QEL::UnitDirectory::forThisProcess (deviceName);
    udpReceiver = std::make_unique<QEL::UDPReceiver> (*parameterState, unitDirectory);
    deviceLink = std::make_unique<QEL::DeviceLink> (state, deviceName);

    // One sweep on the wire serves every instance on the computer searching
    // at that moment; a fresh instance is given a unit no other one holds.
    deviceLink->setSweepService ([directory = unitDirectory, member = udpReceiver->getMember()] (
                                     const juce::Array<uint32_t>& targets, const juce::String& wantedSerial, QEL::DeviceLink::Pick pick,
                                     int listenMs)
                                 {
                                     using Pick = QEL::DeviceLink::Pick;
                                     QEL::UnitDirectory::SweepWant want;
                                     want.serial = wantedSerial;
                                     want.freeUnit = wantedSerial.isEmpty() && pick != Pick::asAnswered;
                                     want.listenMs = listenMs;
                                     auto sweep = directory->sweep (targets, want);
                                     if (pick != Pick::asAnswered)
                                     {
                                         const auto chosen = directory->preferFree (member, sweep.answers);
                                         // Only the unit reserved for this instance: the first of its answers.
                                         if (pick == Pick::freeOnly && chosen.isEmpty())
                                         {
                                             sweep.answers.clear();
                                             sweep.outcome = -6;
                                         }
                                         else if (pick == Pick::freeOnly)
                                             sweep.answers.resize (1);
                                     }
                                     return sweep;
                                 });

    ownAppDataPath = state[IDs::APPDATA_PATH].toString();
    state.addListener (&statePublisher);
    publishState();

    startTimer (watchIntervalMs);
}

int QELDevice::countOtherInstancesOnUnit() const
{
    return udpReceiver != nullptr ? unitDirectory->countOthersOnUnit (udpReceiver->getMember()) : 0;
}

std::vector<QEL::UnitDirectory::KnownUnit> QELDevice::getKnownUnits() const
{
    return udpReceiver != nullptr ? unitDirectory->knownUnits (udpReceiver->getMember()) : std::vector<QEL::UnitDirectory::KnownUnit> {};
}

void QELDevice::setIPAddress (const juce::String& address)
{
    QEL_ASSERT_MESSAGE_THREAD;

    currentAddress = address;
    if (currentAddress.isEmpty())
        return;

    tcpIp->setIP (currentAddress);

    // The chosen address itself is asked, not the unit the tree names now
    // (which may be switched off). The serial that answers decides: the
    // bound unit at a new place keeps the session; another unit is new.
    deviceLink->request ("address probe",
                         [this, address, boundSerial = parameterState->state[IDs::SERIAL].toString().trim(),
                          tag = deviceTag] (QEL::DeviceLink::Context& link)
                         {
                             const auto found = QEL::UnitWatch::askAt (link, address, {}, tag);
                             if (! found.has_value())
                             {
                                 if (link.shouldStop())
                                     return;
                                 link.tree.setProperty (IDs::WAITING_FOR_UNIT, 0, nullptr);
                                 link.tree.setProperty (IDs::DEVICE_IP, juce::String(), nullptr);
                                 link.onMessageThread ([this] { currentAddress = {}; });
                                 link.tree.setProperty (IDs::PLUGIN_INIT, true, nullptr);
                                 return;
                             }

                             if (found->serial != boundSerial)
                                 link.onMessageThread ([this] { letUnitLead(); });
                             QEL::UnitWatch::bindOnLink (link, *found);
                             link.onMessageThread ([this, a = found->address] { currentAddress = a; });
                         },
                         QEL::DeviceLink::Order::supersede,
                         [this] { unitWatch.lookForAnyUnit (juce::Time::getMillisecondCounter()); });
}

void QELDevice::setIPAddressOnLink (QEL::DeviceLink::Context& link, const juce::String& address)
{
    link.onMessageThread ([this, address] { currentAddress = address; });
    if (address.isEmpty())
        return;

    link.http.setIP (address);
    probeAddress (link, address);
}

void QELDevice::probeAddress (QEL::DeviceLink::Context& link, const juce::String& address)
{
    // The probe goes to the unit the tree names now, as it always has.
    if (link.http.checkSocketConnection() < 1)
    {
        link.tree.setProperty (IDs::DEVICE_IP, juce::String(), nullptr);
        link.onMessageThread ([this] { currentAddress = {}; });
        link.tree.setProperty (IDs::PLUGIN_INIT, true, nullptr);
        return;
    }

    link.tree.setProperty (IDs::DEVICE_IP, address, nullptr);
    link.onMessageThread ([this, address] { currentAddress = address; });
    link.tree.setProperty (IDs::PLUGIN_INIT, true, nullptr);
}
