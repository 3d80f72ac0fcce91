#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <qel_broadcast/qel_broadcast.h>
#include <qel_device_finder/qel_device_finder.h>
#include <qel_ids/qel_ids.h>
#include <qel_preset_panel/qel_preset_panel.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include "ButtonParameters.h"
#include "KnobParameters.h"
#include "DeviceLink.h"
#include "UDPReceiver.h"
#include "SeenUnitsWriter.h"
#include "UnitWatch.h"

#include <mutex>
#include <optional>

namespace QEL
{
class EditSession;
}

//==============================================================================
/** The audio processor the host sees, for any remote-controlled outboard unit.

    Passes audio through unchanged, owns the host parameters and the settings
    tree (the parameter state's `state`), and builds the objects that talk to
    the unit. A concrete device supplies its control table, its editor and its
    reactions to parameter and settings changes.

    Threads: constructed, destroyed and set up on the message thread;
    processBlock on the host's audio thread (no lock, no allocation, touches
    only the buffer); the host may ask for names and answers from any thread.
    Owned by the host through the plug-in wrapper.
*/
class QELDevice : public juce::Timer,
                  public juce::AudioProcessor,
                  public juce::AudioProcessorValueTreeState::Listener,
                  public juce::Value::Listener
{
public:
    explicit QELDevice (const juce::String& deviceTagToUse);
    ~QELDevice() override;

    //==============================================================================
    /** Watches the bound unit (message thread): lost after a silence, looked
        for while it is away. */
    void timerCallback() override;
    static constexpr int watchIntervalMs = 100;

    bool hasEditor() const override = 0;
    juce::AudioProcessorEditor* createEditor() override = 0;

    virtual const KnobParameters* getKnobParameters (int index) const = 0;
    virtual const ButtonParameters* getButtonParameters (int index) const = 0;
    virtual int getNumKnobs() const = 0;
    virtual int getNumButtons() const = 0;
    virtual int getNumMeterImages() const = 0;
    virtual void setDualMono (bool shouldBeDualMono) = 0;
    virtual void setBypass (bool shouldBeBypassed) = 0;

    /** Parameter-state listener: may run on the host's audio thread. */
    void parameterChanged (const juce::String& parameterID, float newValue) override = 0;
    void valueChanged (juce::Value&) override {}

    //==============================================================================
    const juce::String getName() const override { return deviceTag; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return deviceTag; }
    void changeProgramName (int, const juce::String&) override {}

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Mono or stereo, the same both ways: the mix passes through unchanged. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Host chunk: the settings tree as the framework's XML block ("VC2!"),
        with the parameters' current values; also rewrites device_settings.xml.
        Any thread, never waiting for the message thread: off it, the copy of
        the tree the message thread last published (or the chunk just set). */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Installs a host chunk of this device (anything else is ignored), then
        has the device link look for the unit it is bound to (its serial,
        where it was last). Found, the unit takes the chunk's positions; absent
        or another unit, DEVICE_IP stays " " and DEVICE_PORT 0, the binding is
        kept and the unit is waited for. Any thread, never waiting: off the
        message thread the parameters take the chunk's values at once and the
        tree is replaced on the message thread. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The XML of a host chunk, or nothing for a short, foreign or broken one. */
    static std::unique_ptr<juce::XmlElement> decodeChunk (const void* data, int sizeInBytes);

    /** The user's history and A/B of this instance, where the device keeps one (message thread). */
    virtual QEL::EditSession* findEditSession() { return nullptr; }

    /** At the start of every block, bypassed or not (audio thread: no lock,
        no allocation). */
    virtual void audioBlockStarting() noexcept {}

    /** The editor is about to begin a gesture of its own on this parameter
        (message thread). */
    virtual void editorTakesControl (const juce::String& /*parameterID*/) {}

    virtual float getBrightness() const = 0;
    virtual void setBrightness (float newBrightness) = 0;
    virtual Service::PresetManager* getPresetManager() = 0;

    //==============================================================================
    /** Creates the parameter state, writes the start properties and builds the
        network objects. Called once by the concrete device's constructor, after
        its control table is complete. Message thread. */
    void initializeAPVTS();

    /** The user chose `address`: remembered, asked for its device page and,
        when one of our units answers there, bound to it by the serial it
        gives (the bound unit at a new place is recalled; another unit is
        taken over). Anything else empties DEVICE_IP. An empty address only
        forgets the current one. Message thread; the check runs on the device
        link. Virtual so a test can watch the hand-overs. */
    virtual void setIPAddress (const juce::String& address);

    /** The host parameter id of the unit's control number `control` (0..12):
        the number itself, except in an LV2 instance. LV2 names a parameter by
        its id inside a URI, where a leading digit becomes '_', so "1", "10"
        and "11" would name one parameter; there the ids carry a prefix.
        Chunks and presets hold the plain numbers in every format. Any thread. */
    juce::String parameterIdOf (int control) const { return parameterIdPrefix + juce::String (control); }
    const juce::String& getParameterIdPrefix() const noexcept { return parameterIdPrefix; }

    /** Rewrites the ids of the PARAM nodes of a tree from this instance's
        form to the stored form (plain numbers), or back. */
    void toStoredParameterIds (juce::ValueTree& tree) const;
    void fromStoredParameterIds (juce::ValueTree& tree) const;

    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return *parameterState; }
    juce::ValueTree& getSettingsTree() noexcept { return parameterState->state; }
    const juce::String& getDeviceTag() const noexcept { return deviceTag; }

    QEL::TcpIp* getHttpClient() noexcept { return tcpIp.get(); }
    QEL::Broadcast* getBroadcast() noexcept { return broadcast.get(); }
    QEL::DeviceFinder* getDeviceFinder() noexcept { return deviceFinder.get(); }
    QEL::UDPReceiver* getUdpReceiver() noexcept { return udpReceiver.get(); }
    QEL::DeviceLink* getDeviceLink() noexcept { return deviceLink.get(); }
    QEL::UnitDirectory& getUnitDirectory() noexcept { return *unitDirectory; }

    /** Other instances on this computer bound to this instance's unit (any thread). */
    int countOtherInstancesOnUnit() const;

    /** Every unit found on this computer, marked when another instance holds it (any thread). */
    std::vector<QEL::UnitDirectory::KnownUnit> getKnownUnits() const;

    /** The units this computer has met in any run, the one met last first (message thread). */
    std::vector<QEL::SeenUnits::Unit> getSeenUnits() const;

    /** Binds this instance ahead to the unit `serial`, absent now, last seen
        at `lastAddress`: the session leads, and the unit is looked for as a
        unit that went away and recalled when it appears ("Waiting for unit
        <serial>"). Whatever unit this instance talked to is left. Message thread. */
    void waitForUnit (const juce::String& serial, const juce::String& lastAddress);

    /** Another computer uses the unit (WAITING_FOR_UNIT 3): asks the unit
        again, and the session is recalled onto it. The other computer then
        stands down in the same way. Message thread. */
    void takeBackUnit();

    /** The host's bypass switches the unit's own "Bypass" control; not in
        LV2, whose wrapper writes the host's enable switch into it on every
        block (loading the plug-in would switch the unit's Bypass off). */
    juce::AudioProcessorParameter* getBypassParameter() const override;

protected:
    std::unique_ptr<juce::AudioProcessorValueTreeState> parameterState;
    bool dualMono = false;
    bool bypass = false;
    std::unique_ptr<QEL::DeviceFinder> deviceFinder;
    std::unique_ptr<QEL::SafeAndLoad> safeAndLoad;
    std::unique_ptr<QEL::TcpIp> tcpIp;
    std::unique_ptr<QEL::Broadcast> broadcast;
    std::shared_ptr<QEL::UnitDirectory> unitDirectory; // the computer's, shared by this process's instances
    std::unique_ptr<QEL::UDPReceiver> udpReceiver;

    // Runs everything that waits for the unit; the objects above serve the
    // message thread's own reactions (remembering the address) only.
    std::unique_ptr<QEL::DeviceLink> deviceLink;

    juce::Value pluginInitialised; // bound to PLUGIN_INIT

    /** The device's own reactions to changes of the link's copy of the tree,
        attached for the length of a job, so a job's writes set them off in the
        order they always had. None by default. Worker thread. */
    virtual std::unique_ptr<juce::ValueTree::Listener> createLinkReactions (QEL::DeviceLink::Context&) { return {}; }

    /** Sends every control's current value to the unit: a recall (project
        restore, preset load) makes the unit take the host's positions.
        Message thread. */
    virtual void sendAllPositionsToUnit() = 0;

    /** The first step of a concrete device's destruction, while the message
        thread is held off: nothing posted for this processor runs any more,
        no parameter notification and no tree change reaches its listeners,
        and its timer stops. Everything after it may be torn down in any order. */
    void stopCallbacksForTeardown();

    /** A project restore or preset load is a recall: no take-over of the
        unit's positions, and the stored knob text is dropped. From then on the
        session leads: every later meeting with the bound unit is a recall.
        Message thread. */
    void beginRecall();

    /** True while the host's parameters are the truth and the bound unit, on
        (re)appearing, takes them (message thread). False for a fresh instance
        until it has taken its unit over, and after the user chose another unit. */
    bool sessionLeads = false;

    /** True while this processor itself writes DEVICE_IP (the unit lost): no
        network reaction follows (message thread). */
    bool writingBinding = false;

    /** Silence and search bookkeeping for the bound unit (message thread). */
    QEL::UnitWatch unitWatch;

    /** Called when a restore names no unit at all: a device may search for
        one as a fresh instance does. Message thread. */
    virtual void searchWhenUnbound() {}

    /** The user chose another unit: it leads, its positions are taken over
        (message thread). */
    void letUnitLead();

    /** Changes made to the controls before this instance met a unit are
        forgotten: from now on only a change from the present values counts
        (message thread). */
    virtual void forgetChangesBeforeContact() {}

    /** Called once a restored host state is installed (message thread). */
    virtual void stateRestored() {}

    /** Called on every tick of the unit watch, after it (message thread). */
    virtual void watchTick() {}

    /** setIPAddress as the device link runs it inside a job (worker). */
    void setIPAddressOnLink (QEL::DeviceLink::Context& link, const juce::String& address);

    /** PLUGIN_INIT as any thread may read it (the audio thread included). */
    bool isInitialSyncPending() const noexcept { return initialSyncPending.load(); }

private:
    // Keeps the atomic copy of PLUGIN_INIT current; registered before anyone
    // else listens, so it is up to date when the others run.
    struct InitialSyncMirror : juce::ValueTree::Listener
    {
        explicit InitialSyncMirror (std::atomic<bool>& flagToSet) : flag (flagToSet) {}
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
        void valueTreeRedirected (juce::ValueTree& tree) override;
        std::atomic<bool>& flag;
    };

    // Keeps a copy of the tree for hosts that ask for the state from other threads.
    struct StatePublisher : juce::ValueTree::Listener
    {
        explicit StatePublisher (QELDevice& o) : owner (o) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
        void valueTreeRedirected (juce::ValueTree&) override;
        QELDevice& owner;
    };

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() const;
    void renameParameters();
    void probeAddress (QEL::DeviceLink::Context& link, const juce::String& address);
    void installRestoredState (const juce::ValueTree& restored);
    void loseUnit();
    void searchForBoundUnit();
    void searchForFreeUnit();
    void publishStateSoon();
    void publishState();
    juce::ValueTree stateForHost();

    bool lossToCheck = false; // message thread: the next search follows a loss
    std::optional<uint64_t> heardWhenDisplaced; // message thread: datagrams heard when this instance stood down

    // The units met are written on the process's writer thread (another
    // host may hold the list's lock); a failed write is tried again.
    void rememberMetUnit();
    juce::String rememberedSerial, rememberedAddress; // message thread: written, or not to keep
    std::shared_ptr<QEL::SeenUnitsWriter> seenUnitsWriter; // made on the first unit met
    std::shared_ptr<const QEL::SeenUnitsWriter::Write> seenUnitWrite; // message thread: under way
    juce::uint32 seenUnitRetryMs = 0;                                 // message thread: not before
    static constexpr int seenUnitRetryPauseMs = 5000;

    juce::String deviceTag;
    const juce::String parameterIdPrefix;
    juce::String currentAddress;
    std::atomic<bool> initialSyncPending { true };
    InitialSyncMirror initialSyncMirror { initialSyncPending };

    // From the message thread to hosts' threads: the tree as last published.
    StatePublisher statePublisher { *this };
    std::atomic<bool> statePublishPending { false };
    // Restores handed over from a host thread and not yet installed: the
    // message thread's copies of the old tree must not replace theirs.
    std::atomic<int> restoresOnTheirWay { 0 };
    std::mutex publishedStateLock;
    juce::ValueTree publishedState;
    juce::String ownAppDataPath; // set once, before any host call
    std::mutex settingsFileLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QELDevice)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QELDevice)
};
