#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace QEL
{
//==============================================================================
/** The Standalone's window: the plug-in's editor under a title bar with an
    Options button, and nothing more. The Standalone is the unit's remote:
    the unit works on the studio's analogue signal, not on this computer's
    audio, so no audio or MIDI device is opened, none is needed and none is
    offered (the plug-in formats pass audio through as before; this window
    plays none).

    The session (what a host's project would keep) is kept in the settings
    file the app gives it and comes back at the next start. Options saves it
    to a file, loads one (a file that holds no session of this plug-in is
    refused with a message, changing nothing) or starts a new one. The
    window's place is kept too, and put back on a screen that shows it.

    The window follows the editor's size (the editor decides it: it fits the
    screen, and grows or shrinks with its gain-reduction strip); a corner or
    border drag goes through the editor's own limits and aspect ratio.

    Threads: message thread only. Owned by the Standalone app; it owns the
    processor and the processor's editor.
*/
class RemoteWindow : public juce::DocumentWindow
{
public:
    enum OptionsItem
    {
        saveSessionItem = 1,
        loadSessionItem = 2,
        newSessionItem = 3
    };

    /** `settings` keeps the session ("filterState", as the framework's
        Standalone kept it, so an earlier session opens) and the window's
        place; it must outlive the window. */
    RemoteWindow (const juce::String& title, juce::PropertySet& settings);
    ~RemoteWindow() override;

    /** Keeps the session in the settings. */
    void saveSession();

    /** Called when the close button is pressed, after the session is kept
        (the app quits). */
    std::function<void()> onClose;

    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    juce::Button& getOptionsButton() noexcept { return optionsButton; }

    /** The Options button's menu. */
    juce::PopupMenu createOptionsMenu() const;
    void handleOptionsResult (int result);

    /** Takes a saved session's bytes: refused (false) when they hold no
        session of this plug-in. */
    bool loadSession (const juce::MemoryBlock& data);

    void closeButtonPressed() override;
    void resized() override;

private:
    struct EditorLimits;

    void createProcessor();
    void showEditor();
    void removeEditor();
    void placeOnScreen();
    void askToSave();
    void askToLoad();
    void askForNewSession();
    static void showProblem (const juce::String& title, const juce::String& message);

    juce::PropertySet& settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::TextButton optionsButton { "Options" };
    std::unique_ptr<EditorLimits> limits;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RemoteWindow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteWindow)
};
} // namespace QEL
