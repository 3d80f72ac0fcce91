#pragma once

#include "EditSession.h"
#include "KeyboardControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QEL
{
//==============================================================================
/** A text button the keyboard uses like the panel's switches: Space or
    Return presses it, and a ring shows while the focus came from the
    keyboard. Threads: message thread. */
class CompareButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override { focusMark.focusGained (*this, cause); }
    void focusLost (FocusChangeType) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;
    void paintOverChildren (juce::Graphics& g) override;

private:
    KeyboardFocusMark focusMark;
};

//==============================================================================
/** The A/B switch in the preset bar's row: two buttons, the active setting's
    lit, and one that copies the active setting to the other. A screen reader
    hears which setting is active. Keyboard: Tab reaches each, Space or
    Return presses it.

    Threads: message thread. Owned by the generic editor; the session it
    shows belongs to the processor, which outlives it.
*/
class CompareBar : public juce::Component,
                   private juce::ChangeListener
{
public:
    explicit CompareBar (EditSession& sessionToShow);
    ~CompareBar() override;

    void resized() override;

    CompareButton aButton { "A" }, bButton { "B" }, copyButton;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }
    void update();

    EditSession& session;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompareBar)
};
} // namespace QEL
