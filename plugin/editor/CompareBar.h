#pragma once

#include "EditSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace QEL
{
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

    juce::TextButton aButton { "A" }, bButton { "B" }, copyButton;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { update(); }
    void update();

    EditSession& session;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompareBar)
};
} // namespace QEL
