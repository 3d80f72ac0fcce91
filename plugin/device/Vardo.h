#pragma once

#include <qel_preset_panel/qel_preset_panel.h>

#include "EditSession.h"
#include "GainHistory.h"
#include "HandTurnGestures.h"
#include "KnobBatchProcessor.h"
#include "QELDevice.h"
#include "VardoImageManager.h"

#include <array>
#include <atomic>

namespace QEL
{
//==============================================================================
/** The Vardo: the concrete device the plug-in entry point creates.

    Owns the unit's control table and the knob batch sender; at construction
    it builds the parameters and the network objects, claims or joins the
    instance link and builds the preset manager; the search for the unit
    follows on the device link. It turns host parameter changes into knob
    commands and reacts to the settings tree: a new unit address, the end of
    a broadcast pass, the receiver's status and the unit's feedback (the
    reactions that wait for the unit run as device-link jobs).

    Threads: constructed, destroyed and notified by the settings tree on the
    message thread. parameterChanged may arrive on any thread, including the
    host's audio thread: it only records the change lock-free and wakes the
    knob sender's thread, which turns records into the request. Owned by the
    host through the plug-in wrapper.
*/
class Vardo : public QELDevice,
              public juce::ValueTree::Listener
{
public:
    static constexpr const char* deviceTagText = "VARDORC";
    static constexpr int numControls = 13;

    /** The start-up search begins this long after construction, so a host's
        scan (create, ask, destroy) or an immediate restore never starts it. */
    static constexpr int startUpDelayMs = 250;
    static constexpr const char* startUpSearchName = "start-up search";

    Vardo();
    ~Vardo() override;

    //==============================================================================
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    const KnobParameters* getKnobParameters (int index) const override { return knobParameters[index]; }
    const ButtonParameters* getButtonParameters (int index) const override { return buttonParameters[index]; }
    int getNumKnobs() const override { return knobParameters.size(); }
    int getNumButtons() const override { return buttonParameters.size(); }
    int getNumMeterImages() const override { return imageManager->getNumMeterImages(); }

    void setDualMono (bool shouldBeDualMono) override { dualMono = shouldBeDualMono; }
    void setBypass (bool shouldBeBypassed) override { bypass = shouldBeBypassed; }

    /** Any thread, the audio thread included: no lock, no allocation, no tree access. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    float getBrightness() const override;
    void setBrightness (float newBrightness) override;

    Service::PresetManager* getPresetManager() override { return presetManager.get(); }

    /** Applies the unit's feedback (a "knobs" and/or "comp" JSON text) sent
        from `sourceAddress`. Message thread. */
    void updateAPVTSFromJSON (const juce::String& json, const juce::String& sourceAddress);

    KnobBatchProcessor& getKnobBatchProcessor() noexcept { return *knobBatchProcessor; }

    void sendAllPositionsToUnit() override;

    /** True when a control was changed before this instance met a unit (any thread). */
    bool wasChangedBeforeContact() const noexcept;

    /** The user's history, A/B and clipboard text of this instance (message thread). */
    EditSession& getEditSession() noexcept { return *editSession; }
    EditSession* findEditSession() override { return editSession.get(); }

    /** The unit's gain reduction over the last seconds, as its stream
        brought it (message thread). */
    GainHistory& getGainHistory() noexcept { return gainHistory; }

    /** Sets these controls (control number, value) as host gestures, and
        sends them to the unit in one request. Message thread. */
    void setControlsAsOneChange (const std::vector<std::pair<int, float>>& values);

    /** The editor takes this control (a drag or key turn begins): a hand
        move on the unit under way ends first. Message thread. */
    void editorTakesControl (const juce::String& parameterID) override;

    /** The unit's hand moves as host gestures (message thread). */
    const HandTurnGestures& getHandTurns() const noexcept { return handTurns; }

    /** The name on the panel of control number `control`. */
    static juce::String controlName (int control);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

protected:
    std::unique_ptr<juce::ValueTree::Listener> createLinkReactions (DeviceLink::Context& link) override;
    void forgetChangesBeforeContact() override;
    void stateRestored() override;

private:
    void buildControlTable();
    void startInstanceLink();
    struct LinkReactions;

    void requestStartUpSearch (int delayMs);
    void searchWhenUnbound() override;
    void meetUnit();
    void settleContact();
    bool contactPending = false; // message thread

    // A recall on its way to the unit: until it has landed, what the unit
    // streams is its state from before (hand-turned controls included) and
    // is not taken. Message thread.
    void recallUnit();
    bool isRecallSettling();
    static constexpr int recallGraceMs = 200;     // after the first delivery: datagrams still on their way
    static constexpr int recallLongestMs = 2000;  // at most, should nothing be delivered
    bool recallSettling = false, skippedDuringRecall = false;
    void watchTick() override;
    juce::uint32 recallSentMs = 0, recallSettledAtMs = 0;
    int deliveredBeforeRecall = 0;
    static bool isNetworkReaction (const juce::ValueTree& node, const juce::Identifier& property);
    void reactOnLink (DeviceLink::Context& link, juce::ValueTree& node, const juce::Identifier& property);
    void moveRecordedChangesToBatch();
    void postOverrideFlag (int index, bool overridden);
    void applyOverrideFlag (int index, bool overridden);
    void recordGainReduction();
    void startGainHistory();

    std::unique_ptr<KnobBatchProcessor> knobBatchProcessor;
    juce::OwnedArray<KnobParameters> knobParameters;
    juce::OwnedArray<ButtonParameters> buttonParameters;
    juce::String deviceTagCopy;
    juce::Value devicePortValue;

    bool servesInstanceLink = false; // SERVER was written true by this instance
    std::unique_ptr<Service::PresetManager> presetManager;
    std::unique_ptr<EditSession> editSession;
    GainHistory gainHistory;

    // Set on the message thread while several controls change as one: the
    // knob sender is woken once, after the last, so they go in one request.
    std::atomic<bool> holdingWake { false };

    // Lent to every editor, which borrows it: lives as long as the instance. Created
    // empty: a picture is decoded only when an editor first shows it.
    std::unique_ptr<VardoImageManager> imageManager = std::make_unique<VardoImageManager>();

    void recordChange (int index, float value) noexcept;

    // The unit's hand moves, one host gesture each; the timer ends a move
    // once its knob has rested (message thread).
    struct HostParameters : HandTurnGestures::Parameters
    {
        explicit HostParameters (Vardo& ownerToUse) : owner (ownerToUse) {}
        juce::RangedAudioParameter* find (int control) const;
        float getValue (int control) const override;
        void beginGesture (int control) override;
        void setValue (int control, float normalised) override;
        void endGesture (int control) override;
        Vardo& owner;
    };
    struct HandTurnTimer : juce::Timer
    {
        explicit HandTurnTimer (Vardo& ownerToUse) : owner (ownerToUse) {}
        void timerCallback() override;
        Vardo& owner;
    };
    HostParameters hostParameters { *this };
    HandTurnGestures handTurns { hostParameters };
    HandTurnTimer handTurnTimer { *this };
    void scheduleHandTurnEnd();
    void endHandTurns();

    // While the host runs blocks, a hand move's values reach it from its
    // audio thread, as any plug-in's own automation does: hosts write a
    // lane there (Ardour crashes writing it from the framework's message
    // thread). The gestures stay on the message thread; a value still on
    // its way when its gesture ends is delivered there first.
    static constexpr juce::uint32 audioRunningMs = 100;
    void audioBlockStarting() noexcept override;
    bool hostRunsBlocks() const noexcept;
    void deliverHandValueNow (int control);
    std::array<juce::RangedAudioParameter*, numControls> parameterOfControl {}; // set once at construction
    std::array<std::atomic<float>, numControls> handValuesToAudioThread {};
    std::atomic<uint32_t> handMaskToAudioThread { 0 };
    std::atomic<bool> handValuesOnAudioThread { false }; // audio thread: delivering the values it took
    std::atomic<juce::uint32> lastBlockMsFromAudioThread { 0 };
    std::atomic<bool> blocksSeenFromAudioThread { false };

    // Set on the message thread while the unit's own positions are applied to
    // the parameters: what the unit reports never goes back to it.
    std::atomic<bool> applyingUnitPositions { false };

    // What the controls held when this instance last had no session to keep,
    // and whether one has moved from it since (written from any thread).
    static constexpr float sameValueTolerance = 0.005f;
    std::array<std::atomic<float>, numControls> valuesBeforeContact {};
    std::atomic<bool> changedBeforeContact { false };

    // Changes recorded by parameterChanged, drained by the knob sender's thread.
    std::array<std::atomic<float>, numControls> recordedValues {};
    std::atomic<uint32_t> recordedMask { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Vardo)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vardo)
};
} // namespace QEL
