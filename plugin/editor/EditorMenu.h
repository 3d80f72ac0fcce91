#pragma once

#include "BackgroundImage.h"
#include "QELDevice.h"
#include "SettingsWindow.h"

//==============================================================================
/** What the editor's menu button opens: the pop-up menu with the units found
    so far under "Change Device" (then the units met in earlier runs and not
    found now, which the instance can wait for), and what its items lead to (the unit's
    address, the maker's web pages, the settings window, the about box and
    the address dialog).

    A new unit is handed to the device; onUnitChanged then lets the editor
    rebuild what depends on the unit (its preset bar).

    Threads: message thread only; the menu's and the dialogs' answers arrive
    there too and are dropped once this has gone. Owned by the generic editor;
    the device, parameter state, address value and settings window it is given
    belong to the editor's side and outlive it.
*/
class EditorMenu
{
public:
    /** Menu result ids; a unit of the "Change Device" sub-menu is firstDeviceItem + its place there. */
    enum MenuItem
    {
        showIpItem = 1,
        websiteItem = 2,
        updatesItem = 3,
        settingsItem = 4,
        aboutItem = 5,
        setIpItem = 6,
        undoItem = 8,
        redoItem = 9,
        copySettingsItem = 10,
        pasteSettingsItem = 11,
        switchAbItem = 12,
        copyAToBItem = 13,
        copyBToAItem = 14,
        recallSheetItem = 15,
        historyItem = 16,
        firstDeviceItem = 100
    };

    /** What the menu and the keys do to the session's history and A/B; each
        does nothing where there is no session. Message thread. */
    /** False when there was nothing to undo or redo (the key then goes on to the host). */
    bool undo();
    bool redo();
    void copySettings();
    void pasteSettings();

    /** The front panel to print on a recall sheet, and where it is drawn in
        it (set by the editor). */
    std::function<juce::Component*()> panelToPrint;
    juce::Rectangle<int> panelArea;

    /** Whether the gain-reduction strip shows, and how to show or hide it
        (set by an editor that has one; without them the menu has no such item). */
    std::function<bool()> isHistoryShown;
    std::function<void (bool)> showHistory;

    /** The strip's item, as the menu names it. */
    static juce::String historyItemText() { return "Gain Reduction History"; }

    /** Writes the recall sheet as `base`.png and `base`.txt; says why where
        it cannot. Message thread. */
    juce::Result exportRecallSheet (const juce::File& base);

    /** Takes the file "Export Recall Sheet…" chose: where the .txt beside it
        exists (or a .png the chooser did not ask about), asks whether to
        replace them first; Cancel writes nothing. A failure is shown.
        Message thread. */
    void exportChosenRecallSheet (const juce::File& chosen);

    /** Where "Export Recall Sheet…" offers to write it. */
    static juce::File defaultRecallSheetFile (const juce::String& deviceTag);

    /** The address dialog's item, as the menu and the editor's status line name it. */
    static juce::String setIpItemText() { return juce::String (juce::CharPointer_UTF8 ("Set IP Manually\xe2\x80\xa6")); }

    /** Opens the address dialog ("Set IP Manually…"): the address box has the
        keyboard focus as soon as the dialog is on the screen. */
    void showAddressDialog();

    /** The maker's web addresses, kept here only. */
    static constexpr const char* updatesUrl = "https://www.example.com/updates";
    static constexpr const char* makerUrl = "http://www.example.com/";
    static constexpr const char* versionText = "0.1.0";

    /** deviceIpValue is the editor's view of the unit's address: the menu
        reads it and writes a typed address through it. */
    EditorMenu (QELDevice& device, juce::AudioProcessorValueTreeState& valueTreeState, juce::Value& deviceIpValue,
                SettingsWindow& settingsWindow, std::function<void()> onUnitChanged);
    ~EditorMenu();

    /** Opens the menu under target; the choice comes back to handleMenuResult. */
    void showMenu (juce::Component& target);

    /** The menu as it is at this moment: the sub-menu lists the units known now. */
    juce::PopupMenu createMenu() const;

    /** The menu's answer; 0 (dismissed) and unknown ids do nothing. */
    void handleMenuResult (int result);

    /** Opens web pages; tests replace it so no browser is ever started. */
    using UrlLauncher = std::function<void (const juce::URL&)>;
    static void setUrlLauncher (UrlLauncher launcher);

    /** Four decimal numbers 0 to 255 separated by dots: the unit takes nothing else. */
    static bool isPlausibleAddress (const juce::String& text);

    /** Takes an address the user typed: a new plausible one becomes the unit's
        address; an implausible one (an empty box included) is refused with a
        message; the address in use again changes nothing. */
    void applyEnteredAddress (const juce::String& text);

    /** The about box's text: version, serial and the maker's address. */
    juce::String getAboutText() const;

    /** The about box while it is open, else nullptr. */
    juce::AlertWindow* getAboutWindow() const noexcept { return aboutWindow.getComponent(); }

private:
    void showAboutBox();
    void switchToDevice (int listIndex);
    static void launchUrl (const juce::URL& url);
    static UrlLauncher& urlLauncher();

    // A self-owning, asynchronous message box.
    static juce::AlertWindow* showMessage (const juce::String& title, const juce::String& message,
                                           juce::MessageBoxIconType icon, const juce::String& buttonText,
                                           juce::Component* extraContent = nullptr);

    QELDevice& device;
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Value& deviceIpValue;
    SettingsWindow& settingsWindow;
    std::function<void()> onUnitChanged;

    // The addresses behind the "Change Device" items of the menu last made.
    mutable std::vector<juce::String> menuUnitAddresses;
    mutable std::vector<juce::String> menuUnitsAhead; // the serial of an absent unit, else empty
    std::unique_ptr<juce::FileChooser> recallChooser;
    juce::Component::SafePointer<juce::AlertWindow> recallQuestion; // whether to replace an existing sheet, while open

    // Slots for the menu behind the menu button.
    std::unique_ptr<juce::PopupMenu> menu;
    std::unique_ptr<juce::PopupMenu::Options> menuOptions;

    // The about box's logo, replaced each time the box opens.
    std::unique_ptr<juce::Component> aboutContent;
    std::unique_ptr<juce::Image> aboutLogoImage;
    std::unique_ptr<QEL::BackgroundImage> aboutLogo;
    juce::Component::SafePointer<juce::AlertWindow> aboutWindow;

    // Gives the address box the keyboard focus once its window can take it.
    std::unique_ptr<juce::Timer> addressFocus;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EditorMenu)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorMenu)
};
