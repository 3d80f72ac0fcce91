#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The settings window: one tab per settings page, opened from the menu.

    Closing it only hides it, so the pages keep their state for the next
    showing. It joins the desktop only when first shown, so an editor that
    never opens it needs no window of its own. It opens centred over its
    editor and in front of it; each editor has its own, which goes with it.

    Threads: message thread only. Owned by the generic editor (the editor it
    opens over); the pages it shows are owned by the editor too and are never
    deleted by the tabs.
*/
class SettingsWindow : public juce::DocumentWindow
{
public:
    explicit SettingsWindow (juce::Component& editorToOpenOver);
    ~SettingsWindow() override;

    void closeButtonPressed() override;

    /** Adds a page as a tab; the caller keeps ownership. */
    void addPage (const juce::String& name, juce::Component& page);

    /** Puts the window on the desktop if needed, centred over the editor when
        it was hidden, and brings it to the front. */
    void showWindow();

    /** Runs before each showing (the pages show the values in force). */
    std::function<void()> onShow;

    juce::TabbedComponent& getTabs() noexcept { return *tabs; }

private:
    juce::Component& editor;
    std::unique_ptr<juce::TabbedComponent> tabs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
