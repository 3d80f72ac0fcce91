#include "EditorFixture.h"
#include "SimUnits.h"

#include <csignal>
#include <sys/resource.h>

namespace vardo::test
{
namespace
{
namespace IDs = QEL::IDs;

struct Item
{
    int id;
    juce::String text;
    bool isSubMenu;
};

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        // The framework greys out an empty sub-menu, and Undo and Redo while there is nothing to take back.
        const bool emptyHistory = item.itemID == EditorMenu::undoItem || item.itemID == EditorMenu::redoItem;
        EXPECT_EQ (item.isEnabled, ! emptyHistory && (item.subMenu == nullptr || item.subMenu->getNumItems() > 0)) << item.text;
        // Only the strip's item is ticked (while the strip shows: at first).
        EXPECT_EQ (item.isTicked, item.itemID == EditorMenu::historyItem) << item.text;
        items.push_back ({ item.itemID, item.text, item.subMenu != nullptr });
    }
    return items;
}

const juce::PopupMenu* subMenuOf (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().subMenu.get();
    return nullptr;
}

class MenuTest : public OpenEditorFixture
{
protected:
    void addUnit (const juce::String& address, const juce::String& serial)
    {
        auto list = tree().getOrCreateChildWithName (IDs::DEVICE_IP_LIST, nullptr);
        juce::ValueTree entry (IDs::DEVICE_IP);
        entry.setProperty (IDs::DEVICE_IP, address, nullptr);
        entry.setProperty (IDs::SERIAL, serial, nullptr);
        list.appendChild (entry, nullptr);
    }

    void startUnits (std::vector<std::string> args = { "--unit", "127.0.0.2,0123456789" })
    {
        ASSERT_TRUE (sim.start (args)) << sim.error();
    }

    /** What SERIAL held each time DEVICE_IP changed. */
    struct AddressWatch : juce::ValueTree::Listener
    {
        explicit AddressWatch (juce::ValueTree t) : tree (t) { tree.addListener (this); }
        ~AddressWatch() override { tree.removeListener (this); }
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& property) override
        {
            if (property == IDs::DEVICE_IP && t == tree)
                serialAtChange.add (tree[IDs::SERIAL].toString());
        }
        juce::ValueTree tree;
        juce::StringArray serialAtChange;
    };

    /** Counts the addresses the editor hands to the device. */
    struct CountingVardo : QEL::Vardo
    {
        void setIPAddress (const juce::String& address) override
        {
            handedOver.add (address);
            QEL::Vardo::setIPAddress (address);
        }
        juce::StringArray handedOver;
    };

    CountingVardo& useCountingDevice()
    {
        device.reset();
        device = std::make_unique<CountingVardo>();
        return static_cast<CountingVardo&> (*device);
    }

    SimUnits sim;
};
} // namespace

//==============================================================================
TEST (AddressEntry, OnlyFourDecimalNumbersUpTo255AreTaken)
{
    for (auto* text : { "1.2.3.4", "192.168.0.20", "0.0.0.0", "255.255.255.255", "10.0.0.1" })
        EXPECT_TRUE (EditorMenu::isPlausibleAddress (text)) << text;
    for (auto* text : { "", " ", "...", "300.1.1.1", "256.0.0.1", "1.2.3.4.5", "1.2.3", "1.2.3.", "a.b.c.d",
                        "1.2.3.4 ", " 1.2.3.4", "01.2.3.4", "1.2.3.-4", "1..3.4", "1.2.3.4/24" })
        EXPECT_FALSE (EditorMenu::isPlausibleAddress (text)) << text;
}

TEST_F (MenuTest, ItemsInOrderAndTheUnitsOfTheListAtEachClick)
{
    open();
    const std::vector<std::pair<int, juce::String>> expected { { 1, "ShowIP" }, { 2, "Website" }, { 3, "Check for available Updates" },
                                                               { 0, "Change Device" }, { 4, "Settings" }, { 5, "About Us" },
                                                               { 6, juce::CharPointer_UTF8 ("Set IP Manually\xe2\x80\xa6") },
                                                               { 8, "Undo" }, { 9, "Redo" }, { 10, "Copy Settings" },
                                                               { 11, "Paste Settings" }, { 12, "Switch to B" },
                                                               { 13, "Copy A to B" }, { 14, "Copy B to A" },
                                                               { 15, juce::CharPointer_UTF8 ("Export Recall Sheet\xe2\x80\xa6") },
                                                               { 16, "Gain Reduction History" } };
    auto menu = editor().getMenu().createMenu();
    const auto items = itemsOf (menu);
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].text, expected[i].second);
        EXPECT_EQ (items[i].isSubMenu, expected[i].second == "Change Device") << items[i].text;
        if (! items[i].isSubMenu)
        {
            EXPECT_EQ (items[i].id, expected[i].first) << items[i].text;
        }
    }
    ASSERT_NE (subMenuOf (menu, "Change Device"), nullptr);
    EXPECT_EQ (subMenuOf (menu, "Change Device")->getNumItems(), 0);

    // Units found later show at the next click, in list order.
    addUnit ("127.0.0.2", "0123456789");
    addUnit ("127.0.0.3", "1111111111");
    menu = editor().getMenu().createMenu();
    const auto units = itemsOf (*subMenuOf (menu, "Change Device"));
    ASSERT_EQ (units.size(), 2u);
    EXPECT_EQ (units[0].id, EditorMenu::firstDeviceItem);
    EXPECT_EQ (units[0].text, "0123456789 at 127.0.0.2");
    EXPECT_EQ (units[1].id, EditorMenu::firstDeviceItem + 1);
    EXPECT_EQ (units[1].text, "1111111111 at 127.0.0.3");
}

TEST_F (MenuTest, TheMenuButtonOpensTheMenuAndDismissingItDoesNothing)
{
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
    open();
    const auto before = tree().createCopy();
    editor().getMenuButton()->triggerClick();

    // The open menu is a top-level window of the framework's own.
    const auto showingWindows = []
    {
        std::vector<juce::Component*> windows;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = juce::Desktop::getInstance().getComponent (i); window->isShowing())
                windows.push_back (window);
        return windows;
    };
    EXPECT_TRUE (waitFor ([&] { return showingWindows().size() == 1; }, 3000));
    for (auto* window : showingWindows())
        savePng (*window, "menu.png");

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    EXPECT_TRUE (waitFor ([&] { return showingWindows().empty(); }, 3000));
    editor().handleMenuResult (0);
    editor().handleMenuResult (-1);
    ASSERT_TRUE (handlePendingMessages()); // anything they posted
    EXPECT_EQ (numDialogs(), 0);
    EXPECT_TRUE (launched.isEmpty());
    EXPECT_TRUE (tree().isEquivalentTo (before));
}

TEST_F (MenuTest, WebPagesOpenTheUnitsPageOnlyWithAnAddressAndTheMakersUpdatePage)
{
    tree().setProperty (IDs::DEVICE_IP, "", nullptr);
    open();
    editor().handleMenuResult (2);
    EXPECT_TRUE (launched.isEmpty()) << launched.joinIntoString (" ");

    tree().setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
    editor().handleMenuResult (2);
    editor().handleMenuResult (3);
    ASSERT_EQ (launched.size(), 2);
    EXPECT_EQ (launched[0], "http://127.0.0.9");
    EXPECT_EQ (launched[1], "https://www.example.com/updates");
}

TEST_F (MenuTest, ShowIPShowsTheStoredAddressEvenWhenEmpty)
{
    for (auto* address : { "127.0.0.9", "" })
    {
        tree().setProperty (IDs::DEVICE_IP, address, nullptr);
        open();
        editor().handleMenuResult (1);
        auto* box = findDialog ("IP Address");
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getDescription(), address);
        click (*box, "OK");
        EXPECT_EQ (numDialogs(), 0);
    }
}

TEST_F (MenuTest, AboutBoxShowsTheLogoAboveVersionSerialAndAddress)
{
    tree().setProperty (IDs::SERIAL, "0123456789", nullptr);
    open();
    EXPECT_EQ (editor().getMenu().getAboutText(), "Version: 0.1.0 \nSerial: 0123456789 \nhttp://www.example.com/");

    editor().handleMenuResult (5);
    auto* box = findDialog ("About Us");
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box, editor().getMenu().getAboutWindow());
    EXPECT_EQ (box->getDescription(), editor().getMenu().getAboutText());
    ASSERT_EQ (box->getNumCustomComponents(), 1);
    auto* logoArea = box->getCustomComponent (0);
    EXPECT_TRUE (logoArea->isShowing());
    EXPECT_EQ (logoArea->getHeight(), 100);

    // The logo is drawn: its area is not a single colour.
    const auto picture = logoArea->createComponentSnapshot (logoArea->getLocalBounds());
    std::set<juce::uint32> colours;
    for (int x = 0; x < picture.getWidth(); x += 5)
        colours.insert (picture.getPixelAt (x, 50).getARGB());
    EXPECT_GT (colours.size(), 1u);
    savePng (*box, "about-box.png");

    // Closing the editor with the box open takes the box down with it.
    wrapper.reset();
    EXPECT_TRUE (waitFor ([] { return numDialogs() == 0; }, 2000)) << numDialogs() << " dialogs";
}

TEST_F (MenuTest, AddressDialogTakesOnlyANewValidAddressAndCancelChangesNothing)
{
    startUnits();
    auto& counting = useCountingDevice();
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
    open();
    auto* const firstPanel = editor().getPresetPanel();

    // Cancel, whatever was typed: no change and no message.
    editor().handleMenuResult (6);
    auto* dialog = findDialog ("Set IP Address");
    ASSERT_NE (dialog, nullptr);
    savePng (*dialog, "address-dialog.png");
    EXPECT_EQ (dialog->getTextEditorContents ("text"), "127.0.0.9");
    dialog->getTextEditor ("text")->setText ("127.0.0.2");
    click (*dialog, "Cancel");
    EXPECT_EQ (numDialogs(), 0);
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "127.0.0.9");
    EXPECT_EQ (editor().getPresetPanel(), firstPanel);

    // A refused text: a warning, nothing applied.
    editor().handleMenuResult (6);
    dialog = findDialog ("Set IP Address");
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("text")->setText ("300.1.1.1");
    click (*dialog, "OK");
    auto* warning = findDialog ("Invalid IP");
    ASSERT_NE (warning, nullptr);
    click (*warning, "OK");
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "127.0.0.9");
    EXPECT_EQ (editor().getPresetPanel(), firstPanel);

    // The unchanged address: nothing at all.
    editor().handleMenuResult (6);
    dialog = findDialog ("Set IP Address");
    ASSERT_NE (dialog, nullptr);
    click (*dialog, "OK");
    EXPECT_EQ (numDialogs(), 0);
    EXPECT_EQ (editor().getPresetPanel(), firstPanel);
    EXPECT_TRUE (counting.handedOver.isEmpty()) << counting.handedOver.joinIntoString (",");

    // A new, reachable unit typed key by key: taken once, and a new preset bar.
    ASSERT_TRUE (sim.control.clearRequests (""));
    editor().handleMenuResult (6);
    dialog = findDialog ("Set IP Address");
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("text");
    auto* peer = dialog->getPeer();
    ASSERT_NE (peer, nullptr);
    // The box has the focus by itself and the address shown is selected: typing replaces it.
    ASSERT_TRUE (waitFor ([&] { return field->hasKeyboardFocus (false) && peer->isFocused(); }, 2000));
    ASSERT_TRUE (handlePendingMessages()); // what building the dialog posted (its text box's own updates)
    // Through the window as the system delivers keys: to the focused field, then up.
    for (auto character : juce::String ("127.0.0.2"))
        peer->handleKeyPress (juce::KeyPress (character, 0, character));
    EXPECT_EQ (field->getText(), "127.0.0.2");
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (waitFor ([this] { return tree()[IDs::DEVICE_IP].toString() == "127.0.0.2"; }, 2000)) << "Return is the dialog's OK";
    EXPECT_EQ (numDialogs(), 0);
    ASSERT_TRUE (waitForLink (*device));
    EXPECT_FALSE (sim.control.requests ("").empty()) << "the unit was never contacted";
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "127.0.0.2") << "the unit was checked and kept";
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_EQ (counting.handedOver, juce::StringArray ("127.0.0.2"));
    EXPECT_NE (editor().getPresetPanel(), firstPanel);
    EXPECT_TRUE (editor().getPresetPanel()->isVisible());
    EXPECT_EQ (editor().getPresetPanel()->getBounds(), juce::Rectangle<int> (80, 0, 1240, 50));
}

// Under X with real key events (xdotool through the server): the box takes
// keys as soon as the dialog shows, an empty box is refused like any other
// text that is no address, and a typed address goes in with Return.
TEST_F (MenuTest, AddressDialogTakesRealKeysAtOnceAndRefusesAnEmptyBox)
{
    if (! hasXdotool())
        GTEST_SKIP() << "xdotool is not installed";
    startUnits();
    tree().setProperty (IDs::DEVICE_IP, "", nullptr); // no unit: the box opens empty
    open();

    const auto openDialog = [this]
    {
        editor().handleMenuResult (EditorMenu::setIpItem);
        auto* dialog = findDialog ("Set IP Address");
        EXPECT_NE (dialog, nullptr);
        if (dialog == nullptr)
            return dialog;
        auto* field = dialog->getTextEditor ("text");
        EXPECT_TRUE (waitFor ([&] { return field->hasKeyboardFocus (false) && dialog->getPeer()->isFocused(); }, 2000))
            << "the address box did not get the keyboard focus";
        return dialog;
    };

    // Return on the empty box: refused with the message for invalid addresses.
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    savePng (*dialog, "address-dialog-empty.png");
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "Return" }));
    // The key goes through the X server: under load it takes longer than
    // a dialog the program opens itself.
    juce::AlertWindow* warning = nullptr;
    waitFor ([&] { return (warning = findDialog ("Invalid IP")) != nullptr; }, 4000);
    ASSERT_NE (warning, nullptr) << "an empty box was taken without a word";
    EXPECT_EQ (warning->getDescription(), "The entered IP address is not valid. Please try again.");
    click (*warning, "OK");
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "");

    // The OK button on the empty box: the same.
    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    click (*dialog, "OK");
    warning = findDialog ("Invalid IP");
    ASSERT_NE (warning, nullptr);
    click (*warning, "OK");

    // Typed, then Return: taken, checked and kept.
    dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    auto* field = dialog->getTextEditor ("text");
    ASSERT_TRUE (xdotool ({ "type", "--delay", "5", "127.0.0.2" }));
    ASSERT_TRUE (waitFor ([&] { return field->getText() == "127.0.0.2"; }, 2000)) << field->getText();
    ASSERT_TRUE (xdotool ({ "key", "--clearmodifiers", "Return" }));
    EXPECT_TRUE (waitFor ([this] { return tree()[IDs::DEVICE_IP].toString() == "127.0.0.2"; }, 2000)) << "Return is the dialog's OK";
    EXPECT_TRUE (waitFor ([] { return numDialogs() == 0; }, 2000));
    ASSERT_TRUE (waitForLink (*device));
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "127.0.0.2");
}

TEST_F (MenuTest, ChangeDeviceWritesTheSerialFirstAndSkipsTheCurrentOrAVanishedUnit)
{
    startUnits ({ "--unit", "127.0.0.2,0123456789", "--unit", "127.0.0.3,1111111111" });
    addUnit ("127.0.0.3", "1111111111");
    addUnit ("127.0.0.2", "0123456789");
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.3", nullptr);
    tree().setProperty (IDs::SERIAL, "1111111111", nullptr);
    open();
    auto* const firstPanel = editor().getPresetPanel();
    AddressWatch watch (tree());

    // The unit in use, and an entry that vanished while the menu was open.
    editor().handleMenuResult (EditorMenu::firstDeviceItem);
    editor().handleMenuResult (EditorMenu::firstDeviceItem + 2);
    EXPECT_TRUE (watch.serialAtChange.isEmpty());
    EXPECT_EQ (tree()[IDs::SERIAL].toString(), "1111111111");
    EXPECT_EQ (editor().getPresetPanel(), firstPanel);

    editor().handleMenuResult (EditorMenu::firstDeviceItem + 1);
    ASSERT_TRUE (waitForLink (*device));
    EXPECT_EQ (tree()[IDs::DEVICE_IP].toString(), "127.0.0.2");
    EXPECT_EQ (tree()[IDs::SERIAL].toString(), "0123456789");
    ASSERT_FALSE (watch.serialAtChange.isEmpty());
    EXPECT_EQ (watch.serialAtChange[0], "0123456789") << "the serial must be written before the address";
    EXPECT_NE (editor().getPresetPanel(), firstPanel);
    EXPECT_NE (dynamic_cast<Gui::PresetPanel*> (editor().getPresetPanel()), nullptr);
    EXPECT_EQ (editor().getPresetPanel()->getBounds(), juce::Rectangle<int> (80, 0, 1240, 50));
}
} // namespace vardo::test

namespace vardo::test
{
// Units met in earlier runs and absent now are offered after the ones found;
// picking one binds the instance ahead to that serial.
TEST_F (MenuTest, ChangeDeviceOffersUnitsMetBeforeAndWaitsForThePickedOne)
{
    const auto folder = juce::File (tree()[IDs::APPDATA_PATH].toString());
    ASSERT_TRUE (QEL::SeenUnits (folder).remember ("2222222222", "192.0.2.7"));
    ASSERT_TRUE (QEL::SeenUnits (folder).remember ("0123456789", "127.0.0.2"));
    ASSERT_FALSE (QEL::SeenUnits (folder).remember ("bad serial", "127.0.0.5")) << "a serial that is no plain serial was kept";
    ASSERT_FALSE (QEL::SeenUnits (folder).remember ("3333333333", "here")) << "an address that is no address was kept";
    addUnit ("127.0.0.2", "0123456789"); // found now: listed once, as found
    ASSERT_TRUE (settle());
    open();

    auto menu = editor().getMenu().createMenu();
    std::vector<juce::String> texts;
    for (juce::PopupMenu::MenuItemIterator it (*subMenuOf (menu, "Change Device")); it.next();)
        texts.push_back (it.getItem().text);
    ASSERT_EQ (texts.size(), 2u);
    EXPECT_EQ (texts[0], "0123456789 at 127.0.0.2");
    EXPECT_EQ (texts[1], "2222222222 (last at 192.0.2.7, not found now)");

    editor().handleMenuResult (EditorMenu::firstDeviceItem + 1);
    EXPECT_EQ (tree()[IDs::SERIAL].toString(), "2222222222");
    EXPECT_EQ (tree()[IDs::LAST_DEVICE_IP].toString(), "192.0.2.7");
    EXPECT_EQ ((int) tree()[IDs::WAITING_FOR_UNIT], 1);
    EXPECT_TRUE (tree()[IDs::DEVICE_IP].toString().trim().isEmpty());
    editor().getStatusLine().update();
    EXPECT_EQ (editor().getStatusLine().getText(), "Waiting for unit 2222222222");

    // The menu shows which one is waited for.
    menu = editor().getMenu().createMenu();
    bool ticked = false;
    for (juce::PopupMenu::MenuItemIterator it (*subMenuOf (menu, "Change Device")); it.next();)
        ticked = ticked || (it.getItem().isTicked && it.getItem().text.startsWith ("2222222222"));
    EXPECT_TRUE (ticked);
}
} // namespace vardo::test

namespace vardo::test
{
// The recall sheet: the panel as drawn and a table whose values are the
// parameters', on the panel's scale and raw, with serial, date and preset.
TEST_F (MenuTest, TheRecallSheetCarriesTheSessionsValues)
{
    tree().setProperty (IDs::SERIAL, "0123456789", nullptr);
    tree().setProperty (IDs::presetName, "Mix Bus", nullptr);
    const std::pair<const char*, float> set[] = { { "1", 127.5f }, { "9", 255.0f }, { "4", 0.0f }, { "0", 1.0f }, { "10", 0.0f } };
    for (const auto& [id, value] : set)
        parameter (id)->setValueNotifyingHost (parameter (id)->convertTo0to1 (value));
    open();

    const auto base = home.getChildFile ("sheets/Recall");
    ASSERT_TRUE (editor().getMenu().exportRecallSheet (base).wasOk());
    const auto text = base.withFileExtension ("txt").loadFileAsString();
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_TRUE (lines[0].contains ("0123456789")) << lines[0];
    EXPECT_TRUE (lines[0].contains (juce::Time::getCurrentTime().formatted ("%Y-%m-%d"))) << lines[0];
    EXPECT_TRUE (lines[0].contains ("Mix Bus")) << lines[0];

    // Every control's row against its parameter.
    int rows = 0;
    for (int i = 0; i < device->getNumKnobs(); ++i)
    {
        const auto* knob = device->getKnobParameters (i);
        const auto raw = valueOf (knob->parameterID.getParamID());
        for (const auto& line : lines)
            if (line.startsWith (knob->name + " "))
            {
                auto words = juce::StringArray::fromTokens (line.substring (12), " ", {});
                words.removeEmptyStrings();
                EXPECT_NEAR (words[0].getFloatValue(), raw / 25.5f, 0.051f) << line;
                EXPECT_NEAR (words[1].getFloatValue(), raw, 0.005f) << line;
                ++rows;
            }
    }
    for (int i = 0; i < device->getNumButtons(); ++i)
    {
        const auto* button = device->getButtonParameters (i);
        const auto on = valueOf (button->parameterID.getParamID()) >= 0.5f;
        for (const auto& line : lines)
            if (line.startsWith (button->name + " "))
            {
                EXPECT_TRUE (line.substring (12).startsWith (on ? "On" : "Off")) << line;
                ++rows;
            }
    }
    EXPECT_EQ (rows, 13) << text;
    EXPECT_TRUE (text.contains ("Low Boost   5.0     127.50")) << text;
    EXPECT_TRUE (text.contains ("Output      10.0    255.00")) << text;

    const auto picture = juce::ImageFileFormat::loadFrom (base.withFileExtension ("png"));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 2465);
    EXPECT_GT (picture.getHeight(), 400);
    savePng (*wrapper, "recall-sheet-editor.png");
    base.withFileExtension ("png").copyFileTo (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                   .getParentDirectory().getParentDirectory().getChildFile ("test-artifacts/recall-sheet.png"));
}
} // namespace vardo::test

namespace vardo::test
{
namespace
{
/** Caps the size of any file this process writes, as a full disk stops a
    write part-way; it holds for root too. The signal the kernel sends for it
    is ignored, so the writes just fail. Undone when it goes. */
struct FileSizeLimit
{
    explicit FileSizeLimit (juce::int64 bytes)
    {
        getrlimit (RLIMIT_FSIZE, &before);
        handlerBefore = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = before;
        limited.rlim_cur = (rlim_t) bytes;
        applied = setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, handlerBefore);
    }

    rlimit before {};
    void (*handlerBefore) (int) = nullptr;
    bool applied = false;
};

/** Every file and folder in `folder`, hidden ones too, by name. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}
} // namespace

// A sheet is replaced only once both of its files are whole on disk: a write
// that fails part-way (the disk full) in either file leaves the old sheet as
// it was and nothing else behind, and says which file and why.
TEST_F (MenuTest, ARecallSheetThatCannotBeWrittenLeavesTheOldOneAsItWas)
{
    open();
    auto& menu = editor().getMenu();
    const auto folder = home.getChildFile ("sheets");
    const auto base = folder.getChildFile ("Recall");
    const auto png = base.withFileExtension ("png"), txt = base.withFileExtension ("txt");
    const juce::StringArray theSheet { "Recall.png", "Recall.txt" };

    struct Case
    {
        const char* failing;
        juce::Rectangle<int> area; // a tiny panel makes the picture smaller than the table
    };
    for (const auto& [failing, area] : { Case { "png", menu.panelArea }, Case { "txt", { 0, 0, 4, 4 } } })
    {
        SCOPED_TRACE (failing);
        menu.panelArea = area;
        const bool pictureFails = juce::String (failing) == "png";

        // A good write, for the sizes: the cap stops the failing file and not the other.
        ASSERT_TRUE (menu.exportRecallSheet (base).wasOk());
        const auto pngSize = png.getSize(), txtSize = txt.getSize();
        ASSERT_TRUE (pictureFails ? pngSize / 2 > txtSize : pngSize < txtSize) << pngSize << " " << txtSize;
        const auto cap = pictureFails ? pngSize / 2 : (pngSize + txtSize) / 2;

        ASSERT_TRUE (png.replaceWithText ("old picture"));
        ASSERT_TRUE (txt.replaceWithText ("old table"));
        auto written = juce::Result::ok();
        {
            FileSizeLimit limit (cap);
            ASSERT_TRUE (limit.applied);
            written = menu.exportRecallSheet (base);
        }
        const auto prefix = "Could not write the recall sheet to " + (pictureFails ? png : txt).getFullPathName() + ": ";
        EXPECT_TRUE (written.failed());
        EXPECT_TRUE (written.getErrorMessage().startsWith (prefix)) << written.getErrorMessage();
        EXPECT_GT (written.getErrorMessage().length(), prefix.length()) << "no reason given";
        EXPECT_EQ (png.loadFileAsString(), "old picture");
        EXPECT_EQ (txt.loadFileAsString(), "old table");
        EXPECT_EQ (namesIn (folder), theSheet);

        // With room again, both are replaced.
        ASSERT_TRUE (menu.exportRecallSheet (base).wasOk());
        EXPECT_EQ (png.getSize(), pngSize);
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (png).isValid());
        EXPECT_TRUE (txt.loadFileAsString().startsWith ("Vardo recall sheet")) << txt.loadFileAsString();
        EXPECT_EQ (namesIn (folder), theSheet);
    }
}

// The chooser asks before replacing the file picked; the table beside it
// (or a picture under another name than the one picked) is asked about
// here. Cancel, or the editor closing, writes nothing.
TEST_F (MenuTest, ExportingOverAnExistingSheetAsksFirstAndCancelKeepsIt)
{
    open();
    auto& menu = editor().getMenu();
    const auto folder = home.getChildFile ("sheets");
    const auto png = folder.getChildFile ("Recall.png"), txt = folder.getChildFile ("Recall.txt");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto isOld = [&] (const juce::File& file) { return file.loadFileAsString() == "old " + file.getFileExtension(); };
    const auto isNew = [&]
    {
        return juce::ImageFileFormat::loadFrom (png).isValid() && txt.loadFileAsString().startsWith ("Vardo recall sheet");
    };

    struct Case
    {
        bool oldPng, oldTxt;
        juce::File chosen;
        const char* named; // the files the question names, or nullptr: no question
    };
    const Case cases[] = { { false, false, png, nullptr },
                           { true, false, png, nullptr }, // the chooser asked
                           { false, true, png, "Recall.txt" },
                           { true, true, png, "Recall.txt" },
                           { true, false, folder.getChildFile ("Recall"), "Recall.png" },
                           { true, true, folder.getChildFile ("Recall"), "Recall.png and Recall.txt" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFileName() + (c.oldPng ? " over a .png" : "") + (c.oldTxt ? " over a .txt" : ""));
        for (const auto& file : { png, txt })
            file.deleteFile();
        if (c.oldPng)
        {
            ASSERT_TRUE (png.replaceWithText ("old .png"));
        }
        if (c.oldTxt)
        {
            ASSERT_TRUE (txt.replaceWithText ("old .txt"));
        }

        menu.exportChosenRecallSheet (c.chosen);
        if (c.named == nullptr)
        {
            ASSERT_TRUE (handlePendingMessages());
            EXPECT_EQ (numDialogs(), 0);
            EXPECT_TRUE (isNew());
            continue;
        }

        auto* question = findDialog ("Replace Recall Sheet");
        ASSERT_NE (question, nullptr) << "replaced without asking";
        EXPECT_TRUE (question->getDescription().startsWith (juce::String (c.named) + " already ")) << question->getDescription();
        EXPECT_TRUE (isOld (png) || ! c.oldPng);
        EXPECT_TRUE (isOld (txt) || ! c.oldTxt);
        savePng (*question, "recall-sheet-question.png");
        click (*question, "Cancel");
        EXPECT_EQ (numDialogs(), 0);
        EXPECT_EQ (png.existsAsFile(), c.oldPng);
        EXPECT_EQ (txt.existsAsFile(), c.oldTxt);
        EXPECT_TRUE (! c.oldPng || isOld (png));
        EXPECT_TRUE (! c.oldTxt || isOld (txt));

        menu.exportChosenRecallSheet (c.chosen);
        question = findDialog ("Replace Recall Sheet");
        ASSERT_NE (question, nullptr);
        click (*question, "Replace");
        EXPECT_EQ (numDialogs(), 0);
        EXPECT_TRUE (isNew());
        EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Recall.png", "Recall.txt" }));
    }

    // The editor closing with the question open takes the question with it,
    // and its answer then writes nothing.
    ASSERT_TRUE (png.replaceWithText ("old .png"));
    ASSERT_TRUE (txt.replaceWithText ("old .txt"));
    menu.exportChosenRecallSheet (png);
    ASSERT_NE (findDialog ("Replace Recall Sheet"), nullptr);
    wrapper.reset();
    EXPECT_TRUE (waitFor ([] { return numDialogs() == 0; }, 2000)) << numDialogs() << " dialogs";
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_TRUE (isOld (png));
    EXPECT_TRUE (isOld (txt));
}
} // namespace vardo::test
