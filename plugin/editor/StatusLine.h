#pragma once

#include "EditorMenu.h"
#include "QELDevice.h"

#include <optional>

namespace QEL
{
//==============================================================================
/** The line in the preset bar's row that says what the plug-in is doing about
    the unit, and what to do when it has none:

    - "Searching for the unit…" while the device link searches or checks
      (and for the first two seconds after a unit was checked, until its
      state arrives);
    - "Offline: settings go to the unit when one is found", with "Set IP
      Manually…" beside it, when no unit is bound: everything works, the
      plug-in keeps looking in the background, and the unit found takes the
      session if its controls were changed;
    - "Connected: <serial> at <address>" while the unit's state arrives;
    - "Unit not responding" once its state has been silent for two seconds;
    - "Another unit answers at <address>" after the search found a unit of
      this type with another serial (SERIAL_ALERT_WRONG_SERIAL), until the
      address changes; "Set IP Manually…" beside it too;
    - while the bound unit is away (WAITING_FOR_UNIT) the plug-in looks for
      it by itself: "Unit not responding" after it went quiet, "Waiting for
      unit <serial>" when a restored project's unit has not been met yet;
      "Set IP Manually…" beside both; "In use by another computer", with
      "Take back" beside it, when another computer took the unit over (the
      unit is sent nothing until the user takes it back).

    A click on the line opens the address dialog where it offers it.

    It follows the settings tree (DEVICE_IP, SERIAL, the wrong-serial alert,
    the unit's documents UDP_JSON_DATA_KNOBS/COMP), a replaced tree included,
    and the device link's busy state. A UI timer looks at the receiver's count
    of datagrams (a unit that repeats the same state changes nothing in the
    tree) and at the time of the last one; it repaints only when the text
    changes. The text keeps about the same size on the screen at any scale of
    the editor.

    Threads: message thread; tree notifications from another thread are moved
    there. Owned by the generic editor; the device (its link and receiver)
    outlives it.
*/
class StatusLine : public juce::Component,
                   private juce::ValueTree::Listener,
                   private juce::ChangeListener,
                   private juce::Timer
{
public:
    enum class State
    {
        searching,
        offline, // no unit: the controls work, the unit found later takes them
        connected,
        notResponding,
        otherUnit,
        waiting,
        shared,   // connected, and another instance on this computer is bound to the same unit
        displaced // another computer took the unit over: nothing is sent until "Take back"
    };

    static juce::String offlineText();
    static juce::String displacedText() { return "In use by another computer"; }
    static juce::String takeBackText() { return "Take back"; }

    static constexpr int silenceMs = 2000; // a unit streams about 50 datagrams a second
    static constexpr int checkIntervalMs = 250;

    StatusLine (QELDevice& device, juce::ValueTree& settingsRoot, std::function<void()> openAddressDialog);
    ~StatusLine() override;

    State getState() const noexcept { return state; }
    const juce::String& getText() const noexcept { return text; }

    /** The next step shown beside the text ("Set IP Manually…"), or nothing. */
    juce::String getActionText() const;

    /** Milliseconds on a monotonic clock; tests drive their own. */
    using Clock = std::function<juce::uint32()>;
    void setClock (Clock clock);

    /** Looks at everything again now (the timer does this too). */
    void update();

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void onMessageThread (std::function<void (StatusLine&)> function);
    void datagramArrived();
    void addressChanged();
    void startOver();
    juce::String currentAddress() const;
    int waitingFor() const; // WAITING_FOR_UNIT

    QELDevice& device;
    juce::ValueTree& root;
    std::function<void()> openAddressDialog;
    Clock clock;

    State state = State::searching;
    juce::String text;

    // What the line has seen of the unit at the current address.
    juce::String address;
    bool hadStream = false;
    juce::uint32 lastDatagramMs = 0;
    uint64_t datagramsSeen = 0;
    std::optional<juce::uint32> checkedSinceMs; // a checked unit whose state has not come yet
    juce::String otherUnitAddress;              // where a unit with another serial answered

    JUCE_DECLARE_WEAK_REFERENCEABLE (StatusLine)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLine)
};
} // namespace QEL
