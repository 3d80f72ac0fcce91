#include "QELDevice.h"

#include "Renameable.h"

namespace IDs = QEL::IDs;

//==============================================================================
QELDevice::QELDevice (const juce::String& deviceTagToUse)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      deviceTag (deviceTagToUse)
{
    pluginInitialised = false;
}

QELDevice::~QELDevice()
{
    if (parameterState != nullptr)
    {
        parameterState->state.removeListener (&initialSyncMirror);
        for (int i = 0; i < getParameters().size(); ++i)
            parameterState->removeParameterListener (juce::String (i), this);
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
void QELDevice::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (buffer.hasBeenCleared())
        return;

    const auto numInputs = getTotalNumInputChannels();
    for (auto channel = numInputs; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

bool QELDevice::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorParameter* QELDevice::getBypassParameter() const
{
    return parameterState != nullptr ? parameterState->getParameter ("0") : nullptr;
}

//==============================================================================
void QELDevice::getStateInformation (juce::MemoryBlock& destData)
{
    if (parameterState == nullptr)
        return;

    // Hosts may ask from any thread; the settings tree belongs to the message thread.
    std::unique_ptr<juce::MessageManagerLock> lock;
    if (! juce::MessageManager::existsAndIsCurrentThread())
        lock = std::make_unique<juce::MessageManagerLock>();
    QEL_ASSERT_MESSAGE_THREAD;

    auto& state = parameterState->state;
    if (auto xml = parameterState->copyState().createXml())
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

    std::unique_ptr<juce::MessageManagerLock> lock;
    if (! juce::MessageManager::existsAndIsCurrentThread())
        lock = std::make_unique<juce::MessageManagerLock>();
    QEL_ASSERT_MESSAGE_THREAD;

    auto& state = parameterState->state;
    if (auto xml = decodeChunk (data, sizeInBytes))
        if (xml->getTagName().equalsIgnoreCase (state.getType().toString()))
        {
            // A value that is no number would reach the host as one: the
            // parameter takes its default instead.
            for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                if (! std::isfinite (param->getDoubleAttribute ("value")))
                    param->removeAttribute ("value");

            // The chunk comes from a project file, perhaps made on another
            // machine: the device settings file stays in this user's folder.
            const auto ownFolder = state[IDs::APPDATA_PATH];
            parameterState->replaceState (juce::ValueTree::fromXml (*xml));
            parameterState->state.setProperty (IDs::APPDATA_PATH, ownFolder, nullptr);
        }

    // Whatever the chunk held, the unit it names must answer and be the right one.
    if (tcpIp->checkSocketConnection() != -1 && deviceFinder->checkRightDevice (0) == 1)
    {
        pluginInitialised = true;
        return;
    }

    parameterState->state.setProperty (IDs::DEVICE_IP, " ", nullptr);
    parameterState->state.setProperty (IDs::DEVICE_PORT, 0, nullptr);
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
            knob->defaultValue));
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

    parameterState = std::make_unique<juce::AudioProcessorValueTreeState> (
        *this, nullptr, juce::Identifier (deviceTag), createParameterLayout());

    renameParameters();

    for (int i = 0; i < getParameters().size(); ++i)
        parameterState->addParameterListener (juce::String (i), this);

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
    udpReceiver = std::make_unique<QEL::UDPReceiver> (*parameterState);
}

void QELDevice::setIPAddress (const juce::String& address)
{
    QEL_ASSERT_MESSAGE_THREAD;
    auto& state = parameterState->state;

    if (address.isNotEmpty())
    {
        tcpIp->setIP (address);
        if (state.getChildWithName (IDs::DEVICE_IP_LIST).isValid())
            pluginInitialised = true;
    }

    currentAddress = address;
    if (currentAddress.isEmpty())
        return;

    tcpIp->setIP (currentAddress);
    if (tcpIp->checkSocketConnection() < 1)
    {
        state.setProperty (IDs::DEVICE_IP, juce::String(), nullptr);
        currentAddress = {};
        pluginInitialised = true;
        return;
    }

    state.setProperty (IDs::DEVICE_IP, address, nullptr);
    currentAddress = address;
    pluginInitialised = true;
}
