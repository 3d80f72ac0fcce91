/*
 * Runs the editor's menu. showMenu builds a fresh pop-up with createMenu and routes the chosen id
 * to handleMenuResult, which opens dialogs, web pages, the settings window or a recall-sheet
 * export, or calls session actions such as undo and A/B. createMenu records, in two parallel
 * vectors, the address behind each Change Device item and, for absent units, their serial;
 * switchToDevice reads them by the item's place. Dialogs are self-deleting asynchronous alert
 * windows. Their callbacks hold a weak reference, so an answer that arrives after this object is
 * gone is dropped.
 */
#include "EditSession.h"
#include "RecallSheet.h"
#include "EditorMenu.h"

#include <BinaryData.h>
#include <qel_debug/qel_debug.h>

//==============================================================================
EditorMenu::EditorMenu (QELDevice& deviceToUse, juce::AudioProcessorValueTreeState& state, juce::Value& addressValue,
                        SettingsWindow& settings, std::function<void()> unitChanged)
    : device (deviceToUse),
      valueTreeState (state),
      deviceIpValue (addressValue),
      settingsWindow (settings),
      onUnitChanged (std::move (unitChanged))
{
    QEL_ASSERT_MESSAGE_THREAD;
}

EditorMenu::~EditorMenu()
{
    QEL_ASSERT_MESSAGE_THREAD;

    // An open about box shows our logo: it goes first.
    delete aboutWindow.getComponent();
    delete recallQuestion.getComponent(); // its answer then writes nothing
    // The logo component and its image are released only after the window that showed them has
    // been deleted.
    aboutContent.reset();
    aboutLogo.reset();
    aboutLogoImage.reset();
    // Drops the pop-up and its options, which showMenu kept as members.
    menu.reset();
    menuOptions.reset();
    addressFocus.reset();
}

//==============================================================================
bool EditorMenu::isPlausibleAddress (const juce::String& text)
{
    return QEL::isDottedQuad (text);
}

void EditorMenu::setUrlLauncher (UrlLauncher launcher)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The launcher is a function-local static, so this replaces it for every instance at once.
    urlLauncher() = std::move (launcher);
}

EditorMenu::UrlLauncher& EditorMenu::urlLauncher()
{
    // Built on first use; it starts out opening the system's default browser.
    static UrlLauncher launcher = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    return launcher;
}

void EditorMenu::launchUrl (const juce::URL& url)
{
    // An empty launcher makes every link do nothing.
    if (auto& launcher = urlLauncher())
        launcher (url);
}

//==============================================================================
void EditorMenu::showMenu (juce::Component& target)
{
    QEL_ASSERT_MESSAGE_THREAD;

    // Built afresh so the sub-menu lists the units known at this click.
    menu = std::make_unique<juce::PopupMenu> (createMenu());
    menuOptions = std::make_unique<juce::PopupMenu::Options> (juce::PopupMenu::Options()
                                                                  .withTargetComponent (&target)
                                                                  .withMinimumWidth (150));

    juce::WeakReference<EditorMenu> self (this);
    menu->showMenuAsync (*menuOptions, [self] (int result)
                         {
                             if (self != nullptr)
                                 self->handleMenuResult (result);
                         });
}

juce::PopupMenu EditorMenu::createMenu() const
{
    QEL_ASSERT_MESSAGE_THREAD;

    // Every unit found on this computer: this instance's list first, then
    // what the other instances found; the ones another instance holds are marked.
    menuUnitAddresses.clear();
    // Both vectors are refilled in step, one entry per Change Device item, so an item's id minus
    // firstDeviceItem indexes them.
    menuUnitsAhead.clear();
    std::vector<std::pair<juce::String, juce::String>> units; // address, serial
    // The state's DEVICE_IP_LIST children give this instance's units as address and serial pairs;
    // an entry with no serial gives an empty string.
    const auto list = valueTreeState.state.getChildWithName (QEL::IDs::DEVICE_IP_LIST);
    for (const auto& entry : list)
        units.emplace_back (entry[QEL::IDs::DEVICE_IP].toString(), entry[QEL::IDs::SERIAL].toString());

    const auto known = device.getKnownUnits();
    for (const auto& unit : known)
    {
        const bool listed = std::any_of (units.begin(), units.end(), [&] (const auto& u)
                                         { return u.first == unit.address || (u.second.isNotEmpty() && u.second == unit.serial); });
        if (! listed)
            units.emplace_back (unit.address, unit.serial);
    }

    juce::PopupMenu devices;
    const auto current = deviceIpValue.toString().trim();
    for (const auto& unit : units)
    {
        const auto& address = unit.first;
        const auto& serial = unit.second;
        // Marked when a known unit held by another instance matches this item by serial or
        // address.
        const bool elsewhere = std::any_of (known.begin(), known.end(), [&] (const auto& k)
                                            { return k.boundElsewhere && (k.serial == serial || k.address == address); });
        // The serial and then the address, or the address alone when the serial is empty.
        auto text = serial.isNotEmpty() ? serial + " at " + address : address;
        if (elsewhere)
            text << " (used by another instance)";
        // Item ids count up from firstDeviceItem in list order; the item is ticked when its
        // address is the one in use.
        devices.addItem (firstDeviceItem + (int) menuUnitAddresses.size(), text, true, address == current);
        menuUnitAddresses.push_back (address);
        // Present units get an empty serial, so choosing them sets their address instead of
        // waiting.
        menuUnitsAhead.push_back ({});
    }

    // Units met before and not found now: picked, the instance waits for
    // that one and gives it the session when it appears.
    const auto boundSerial = valueTreeState.state[QEL::IDs::SERIAL].toString().trim();
    // A nonzero WAITING_FOR_UNIT means the instance waits for its bound serial; only then is that
    // seen unit ticked.
    const bool waitingNow = (int) valueTreeState.state[QEL::IDs::WAITING_FOR_UNIT] != 0;
    for (const auto& seen : device.getSeenUnits())
    {
        // Here matching is by serial only: a seen unit whose serial is already listed is left out.
        const bool listed = std::any_of (units.begin(), units.end(), [&] (const auto& u) { return u.second == seen.serial; });
        if (listed)
            continue;
        const bool waitedFor = waitingNow && seen.serial == boundSerial;
        devices.addItem (firstDeviceItem + (int) menuUnitAddresses.size(),
                         seen.serial + " (last at " + seen.address + ", not found now)", true, waitedFor);
        menuUnitAddresses.push_back (seen.address);
        // The serial is stored so that choosing this item waits for the unit rather than setting
        // its old address.
        menuUnitsAhead.push_back (seen.serial);
    }

    juce::PopupMenu result;
    result.addItem (showIpItem, "ShowIP");
    result.addItem (websiteItem, "Website");
    result.addItem (updatesItem, "Check for available Updates");
    result.addSubMenu ("Change Device", devices);
    result.addItem (settingsItem, "Settings");
    result.addItem (aboutItem, "About Us");
    result.addItem (setIpItem, setIpItemText());

    // The user's history, the clipboard and A/B: the session's, whichever editor shows it.
    if (auto* session = device.findEditSession())
    {
        // These items appear only when a session exists; handleMenuResult looks the session up
        // again instead of keeping this one.
        result.addSeparator();
        // Undo and redo are greyed out when there is nothing to undo or redo; otherwise they carry
        // the action's name.
        result.addItem (undoItem, session->canUndo() ? "Undo " + session->getUndoName() : juce::String ("Undo"), session->canUndo());
        result.addItem (redoItem, session->canRedo() ? "Redo " + session->getRedoName() : juce::String ("Redo"), session->canRedo());
        result.addItem (copySettingsItem, "Copy Settings");
        result.addItem (pasteSettingsItem, "Paste Settings");
        result.addItem (switchAbItem, session->isBActive() ? "Switch to A" : "Switch to B");
        result.addItem (copyAToBItem, "Copy A to B");
        result.addItem (copyBToAItem, "Copy B to A");
    }
    // Offered with or without a session; exportRecallSheet reports a missing panel itself.
    result.addItem (recallSheetItem, juce::String (juce::CharPointer_UTF8 ("Export Recall Sheet\xe2\x80\xa6")));

    // What the editor shows: ticked while shown.
    if (isHistoryShown != nullptr && showHistory != nullptr)
    {
        result.addSeparator();
        // Built as an Item so the tick and the shortcut text can be set; the menu itself binds no
        // key.
        juce::PopupMenu::Item history (historyItemText());
        history.itemID = historyItem;
        history.isTicked = isHistoryShown();
        history.shortcutKeyDescription = "Ctrl+Shift+G";
        result.addItem (std::move (history));
    }
    return result;
}

// Named by local date and time to the minute, in the device's preset folder, so two exports in one
// minute get the same name.
juce::File EditorMenu::defaultRecallSheetFile (const juce::String& deviceTag)
{
    return Service::PresetManager::getPresetFolder (deviceTag)
        .getChildFile ("Recall " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M") + ".png");
}

juce::Result EditorMenu::exportRecallSheet (const juce::File& base)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // There is nothing to print without a panelToPrint callback, or when it returns null.
    auto* panel = panelToPrint != nullptr ? panelToPrint() : nullptr;
    if (panel == nullptr)
        return juce::Result::fail ("No front panel to print.");
    return QEL::RecallSheet::write (base, *panel, panelArea.isEmpty() ? panel->getLocalBounds() : panelArea, device);
}

void EditorMenu::exportChosenRecallSheet (const juce::File& chosen)
{
    QEL_ASSERT_MESSAGE_THREAD;

    // Shared by the direct path and the question's answer; a failed write is shown as a warning
    // box.
    const auto writeNow = [this, chosen]
    {
        const auto written = exportRecallSheet (chosen);
        if (written.failed())
            showMessage ("Export Recall Sheet", written.getErrorMessage(), juce::MessageBoxIconType::WarningIcon, "OK");
    };

    // The chooser asked about the file picked only: the table beside it, or
    // the picture when another name was picked, is asked about here.
    const auto png = chosen.withFileExtension ("png"), txt = chosen.withFileExtension ("txt");
    juce::StringArray existing;
    // A png that is the chosen file was already asked about by the chooser, so only a different
    // one counts. For example, choosing Sheet.txt while Sheet.png exists lists Sheet.png.
    if (png.exists() && png != chosen)
        existing.add (png.getFileName());
    // The txt is listed whenever it exists, even when it is the chosen file itself.
    if (txt.exists())
        existing.add (txt.getFileName());
    if (existing.isEmpty())
    {
        writeNow();
        return;
    }

    // Two files read "A and B already exist in <folder>. Replace them…"; one file takes "exists"
    // and "it".
    const auto message = existing.joinIntoString (" and ") + (existing.size() > 1 ? " already exist in " : " already exists in ")
                         + chosen.getParentDirectory().getFullPathName() + ". Replace "
                         + (existing.size() > 1 ? "them" : "it") + " with the new recall sheet?";
    auto* window = new juce::AlertWindow ("Replace Recall Sheet", message, juce::MessageBoxIconType::QuestionIcon);
    window->setName ("Replace Recall Sheet");
    window->setDescription (message); // read out by screen readers
    window->addButton ("Replace", 1);
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // Kept as a safe pointer so the destructor can close the question while it is still open.
    recallQuestion = window;

    // Asynchronous: the host's message loop goes on while the question is open.
    juce::WeakReference<EditorMenu> self (this);
    // The window deletes itself once answered: Replace (1) writes, and Cancel or Escape (0) writes
    // nothing.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, writeNow] (int answer)
                             {
                                 if (answer == 1 && self != nullptr)
                                     writeNow();
                             }),
                             true);
}

bool EditorMenu::undo()
{
    auto* session = device.findEditSession();
    if (session == nullptr || ! session->canUndo())
        return false;
    session->undo();
    return true;
}

bool EditorMenu::redo()
{
    auto* session = device.findEditSession();
    if (session == nullptr || ! session->canRedo())
        return false;
    session->redo();
    return true;
}

void EditorMenu::copySettings()
{
    if (auto* session = device.findEditSession())
        juce::SystemClipboard::copyTextToClipboard (session->toText());
}

void EditorMenu::pasteSettings()
{
    auto* session = device.findEditSession();
    if (session == nullptr)
        return;
    // The session parses the clipboard text; on failure its reason is shown together with the note
    // that nothing changed.
    const auto pasted = session->paste (juce::SystemClipboard::getTextFromClipboard());
    if (pasted.failed())
        showMessage ("Paste Settings", pasted.getErrorMessage() + "\nNothing was changed.", juce::MessageBoxIconType::WarningIcon, "OK");
}

void EditorMenu::handleMenuResult (int result)
{
    QEL_ASSERT_MESSAGE_THREAD;

    switch (result)
    {
        case showIpItem:
            showMessage ("IP Address", valueTreeState.state[QEL::IDs::DEVICE_IP].toString(), juce::MessageBoxIconType::InfoIcon, "OK");
            break;

        case websiteItem:
        {
            const auto address = deviceIpValue.toString();
            // With no address there is no page to open, so nothing happens.
            if (address.isNotEmpty())
                launchUrl (juce::URL ("http://" + address));
            break;
        }

        case updatesItem:
            launchUrl (juce::URL (updatesUrl));
            break;

        case settingsItem:
            settingsWindow.showWindow();
            break;

        case aboutItem:
            showAboutBox();
            break;

        case setIpItem:
            showAddressDialog();
            break;

        case undoItem: undo(); break;
        case redoItem: redo(); break;
        case copySettingsItem: copySettings(); break;
        case pasteSettingsItem: pasteSettings(); break;
        case switchAbItem:
            // Each session action looks the session up again; if it is gone by the time of the
            // choice, nothing happens.
            if (auto* session = device.findEditSession())
                session->switchAB();
            break;
        case copyAToBItem:
            if (auto* session = device.findEditSession())
                session->copyAToB();
            break;
        case copyBToAItem:
            if (auto* session = device.findEditSession())
                session->copyBToA();
            break;

        case historyItem:
            if (isHistoryShown != nullptr && showHistory != nullptr)
                showHistory (! isHistoryShown());
            break;

        case recallSheetItem:
        {
            // Kept as a member so the chooser lives on while its asynchronous dialog is open.
            recallChooser = std::make_unique<juce::FileChooser> ("Export Recall Sheet", defaultRecallSheetFile (device.getDeviceTag()), "*.png");
            juce::WeakReference<EditorMenu> self (this);
            recallChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                                        [self] (const juce::FileChooser& chooser)
                                        {
                                            if (self != nullptr && chooser.getResult() != juce::File())
                                                self->exportChosenRecallSheet (chooser.getResult());
                                        });
            break;
        }

        default:
            // Ids from firstDeviceItem up choose a Change Device entry by its place; for example,
            // 102 picks the third.
            if (result >= firstDeviceItem)
                switchToDevice (result - firstDeviceItem);
            break;
    }
}

//==============================================================================
juce::AlertWindow* EditorMenu::showMessage (const juce::String& title, const juce::String& message,
                                            juce::MessageBoxIconType icon, const juce::String& buttonText,
                                            juce::Component* extraContent)
{
    // The window owns itself and is deleted once dismissed; the caller keeps ownership of
    // extraContent and gets the pointer only to track the window.
    auto* window = new juce::AlertWindow (title, message, icon);
    window->setName (title);
    window->setDescription (message); // read out by screen readers
    if (extraContent != nullptr)
        window->addCustomComponent (extraContent);
    // Return and Escape both press the single button, which returns 0.
    window->addButton (buttonText, 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, nullptr, true);
    return window;
}

juce::String EditorMenu::getAboutText() const
{
    QEL_ASSERT_MESSAGE_THREAD;

    return juce::String ("Version: ") + versionText + " \n"
         + "Serial: " + valueTreeState.state[QEL::IDs::SERIAL].toString() + " \n"
         + makerUrl;
}

void EditorMenu::showAboutBox()
{
    aboutContent = std::make_unique<juce::Component>();
    // The logo is loaded from the binary resources through the image cache each time the box
    // opens.
    aboutLogoImage = std::make_unique<juce::Image> (juce::ImageCache::getFromMemory (BinaryData::Morvane_Logo_WHonGR_1200x371_png,
                                                                                    BinaryData::Morvane_Logo_WHonGR_1200x371_pngSize));
    // The pointer constructor wraps the image, which paint stretches to the 300 by 100 component.
    aboutLogo = std::make_unique<QEL::BackgroundImage> (aboutLogoImage.get());
    aboutLogo->setSize (300, 100);
    aboutContent->setSize (300, 100);
    aboutContent->addAndMakeVisible (*aboutLogo);

    // The logo sits above the text; the window owns itself, this keeps the logo.
    aboutWindow = showMessage ("About Us", getAboutText(), juce::MessageBoxIconType::InfoIcon, "Close", aboutContent.get());
}

//==============================================================================
namespace
{
/** Puts the keyboard focus into a dialog's text box. The window system takes
    the focus for a window only once it is mapped, which happens after the
    dialog was made modal: until then a grab is refused and the dialog itself
    gets the keys when it is mapped. So this tries again, briefly, until the
    box has the focus; it stops when the dialog goes. Message thread; owned by
    the menu. */
class FocusWhenShown : public juce::Timer
{
public:
    // Tries at once; the timer starts only if the box could not take the focus yet.
    explicit FocusWhenShown (juce::TextEditor& box) : target (&box)
    {
        tryNow();
        if (! done)
            startTimer (10);
    }

    void timerCallback() override
    {
        // Retries every 10 ms and stops when the focus is held or the box has gone.
        tryNow();
        if (done || ++attempts > 200) // two seconds at most
            stopTimer();
    }

private:
    void tryNow()
    {
        auto* box = target.getComponent();
        // The safe pointer becomes null when the dialog deletes its box, which ends the retries.
        if (box == nullptr)
        {
            done = true;
            return;
        }

        if (box->isShowing() && ! box->hasKeyboardFocus (false))
            box->grabKeyboardFocus();

        auto* peer = box->getPeer();
        // Counted as done only when the box has the focus and its window is the focused one; focus
        // inside an unfocused window does not count.
        done = box->hasKeyboardFocus (false) && peer != nullptr && peer->isFocused();
    }

    // A safe pointer, because the dialog owns the box and may delete it before the timer stops.
    juce::Component::SafePointer<juce::TextEditor> target;
    bool done = false;
    int attempts = 0;
};
} // namespace

void EditorMenu::showAddressDialog()
{
    QEL_ASSERT_MESSAGE_THREAD;

    // Self-deleting and asynchronous like the other boxes; the text box starts out with the
    // address in use.
    auto* window = new juce::AlertWindow ("Set IP Address", {}, juce::MessageBoxIconType::NoIcon);
    window->setName ("Set IP Address");
    window->addTextEditor ("text", deviceIpValue.toString(), "Enter value", false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<EditorMenu> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int answer)
                             {
                                 // Cancel leaves everything as it was.
                                 if (answer == 1 && self != nullptr)
                                     self->applyEnteredAddress (window->getTextEditorContents ("text"));
                             }),
                             true);

    if (auto* box = window->getTextEditor ("text"))
    {
        box->selectAll(); // typing replaces the address shown
        // Replaces any earlier helper, so only the newest dialog's box is given the focus.
        addressFocus = std::make_unique<FocusWhenShown> (*box);
    }
}

void EditorMenu::applyEnteredAddress (const juce::String& text)
{
    QEL_ASSERT_MESSAGE_THREAD;

    // An empty box is refused like any other text that is no address.
    if (! isPlausibleAddress (text))
    {
        showMessage ("Invalid IP", "The entered IP address is not valid. Please try again.", juce::MessageBoxIconType::WarningIcon, "OK");
        return;
    }

    if (juce::var (text) == deviceIpValue.getValue())
        return;

    // The editor's value is written first, then the device is told, then the editor rebuilds what
    // depends on the unit.
    deviceIpValue = text;
    device.setIPAddress (text);
    if (onUnitChanged != nullptr)
        onUnitChanged();
}

void EditorMenu::switchToDevice (int listIndex)
{
    // createMenu fills the item lists as a side effect. It runs here when no menu has been built
    // yet, for example when a result reaches handleMenuResult directly.
    if (menuUnitAddresses.empty())
        createMenu();

    // The units as the menu showed them: a list that changed meanwhile
    // cannot make the item lead to another unit.
    if (! juce::isPositiveAndBelow (listIndex, (int) menuUnitAddresses.size()))
        return;

    const auto address = menuUnitAddresses[(size_t) listIndex];
    const auto aheadSerial = menuUnitsAhead[(size_t) listIndex];

    // An absent unit from the seen list: the device waits for that serial at its last address
    // instead of having its address set.
    if (aheadSerial.isNotEmpty())
    {
        device.waitForUnit (aheadSerial, address);
        if (onUnitChanged != nullptr)
            onUnitChanged();
        return;
    }

    // Choosing the unit already in use changes nothing.
    if (juce::var (address) == deviceIpValue.getValue())
        return;

    // The unit there tells its serial itself when it is asked.
    device.setIPAddress (address);
    if (onUnitChanged != nullptr)
        onUnitChanged();
}
