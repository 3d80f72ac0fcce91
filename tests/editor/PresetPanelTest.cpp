/*
 * Tests the preset bar that sits over the open device's preset manager. The fixture builds each
 * panel at 600 x 40 with the non-native dialog. Its helpers read a combo box's texts, search a
 * component tree for a typed child, and fill in and close the modal save dialog. The tests check
 * the bar's layout, stepping through presets with the arrows (wrapping round and loading each
 * one), deleting without a question, and saving through the dialog, including overwriting,
 * cancelling, and closing the panel while the dialog is open.
 */
#include "EditorFixture.h"

namespace vardo::test
{
namespace
{
class PresetPanelTest : public OpenEditorFixture
{
protected:
    Service::PresetManager& manager() { return *device->getPresetManager(); }

    std::unique_ptr<Gui::PresetPanel> makePanel()
    {
        auto panel = std::make_unique<Gui::PresetPanel> (manager());
        // With the non-native dialog, answerSaveDialog can find the modal FileBrowserComponent and
        // click its buttons.
        panel->setUseNativeDialog (false);
        // The expected bounds in the layout test assume this 600 x 40 size.
        panel->setSize (600, 40);
        return panel;
    }

    // Texts are read by index from 0, so the array keeps the list's order; an empty list gives an
    // empty array.
    static juce::StringArray itemsOf (juce::ComboBox& list)
    {
        juce::StringArray items;
        for (int i = 0; i < list.getNumItems(); ++i)
            items.add (list.getItemText (i));
        return items;
    }

    template <typename Type>
    static Type* findChild (juce::Component& parent, std::function<bool (Type&)> matches = [] (Type&) { return true; })
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* typed = dynamic_cast<Type*> (child); typed != nullptr && matches (*typed))
                return typed;
            if (auto* found = findChild<Type> (*child, matches))
                return found;
        }
        return nullptr;
    }

    /** Types a name into the open save dialog and presses its button. */
    void answerSaveDialog (const juce::String& name, const juce::String& buttonText)
    {
        juce::Component* dialog = nullptr;
        // The lambda assigns dialog as it polls, so the modal component it finds is kept; index 0
        // is the front-most modal component.
        ASSERT_TRUE (waitFor ([&] { return (dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0)) != nullptr; }, 1000));
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        // The dialog must open in the manager's preset folder.
        EXPECT_EQ (browser->getRoot(), manager().getFolder());
        browser->setFileName (name);
        savePng (*dialog, "preset-save-dialog.png");
        auto* button = findChild<juce::TextButton> (*dialog, [&] (juce::TextButton& b) { return b.getButtonText() == buttonText; });
        ASSERT_NE (button, nullptr);
        button->triggerClick();
        // Waiting until no modal component is left makes sure the dialog has closed before the
        // caller checks the list.
        ASSERT_TRUE (waitFor ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 1000));
    }
};
} // namespace

//==============================================================================
TEST_F (PresetPanelTest, LayoutOfA600By40BarAndOfTinyBars)
{
    auto panel = makePanel();
    juce::Component* controls[] = { &panel->getSaveButton(), &panel->getPreviousButton(), &panel->getPresetList(),
                                     &panel->getNextButton(), &panel->getDeleteButton() };
    // Each control is 24 high at y 8, which leaves 8-pixel margins in the 40-pixel bar, with
    // 8-pixel gaps between controls. For example, save spans 8 to 118 and previous starts at 126.
    // Delete ends at 592, which leaves 8 to the right edge of 600.
    const int xs[] = { 8, 126, 185, 421, 480 };
    const int widths[] = { 110, 51, 228, 51, 112 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (controls[i]->getBounds(), juce::Rectangle<int> (xs[i], 8, widths[i], 24)) << i;

    // A width under 8 or a height under 16 (the two margins) must shrink controls to 0 and never
    // to a negative size. So 7 x 40 zeroes widths, 600 x 15 zeroes heights, and 0 x 0 zeroes both.
    for (auto size : { juce::Point<int> (7, 40), juce::Point<int> (600, 15), juce::Point<int> (0, 0) })
    {
        panel->setSize (size.x, size.y);
        for (auto* control : controls)
        {
            EXPECT_GE (control->getWidth(), 0);
            EXPECT_GE (control->getHeight(), 0);
            if (size.x < 8)
            {
                EXPECT_EQ (control->getWidth(), 0);
            }
            if (size.y < 16)
            {
                EXPECT_EQ (control->getHeight(), 0);
            }
        }
    }
}

TEST_F (PresetPanelTest, ArrowsStepThroughThePresetsWithWrapAroundAndLoadThem)
{
    // Both layers at once: an arrow steps with the manager, the list selects
    // the index the manager returns (-1: none), and the preset is loaded.
    enum Before
    {
        nothing,
        newUnit // a new unit address: no preset is current
    };
    struct Step
    {
        Before before;
        bool next;
        const char* shows; // "": nothing selected
    };
    const Step withoutPresets[] = { { nothing, true, "" }, { nothing, false, "" } };
    const Step withPresets[] = {
        { nothing, true, "A" }, // from the last one stored, C, round to the first
        { nothing, true, "B" },
        { nothing, false, "A" },
        { nothing, false, "C" }, // round to the last
        { newUnit, false, "C" },
        { newUnit, true, "A" },
    };

    // Each newUnit step sets a different address, the first .10 and the next .11, so the property
    // really changes every time.
    int units = 0;
    const auto press = [&] (Gui::PresetPanel& panel, const Step& step)
    {
        if (step.before == newUnit)
        {
            tree().setProperty (QEL::IDs::DEVICE_IP, "192.0.2." + juce::String (10 + units++), nullptr);
            // A new unit address must clear the current preset before the arrow is pressed.
            EXPECT_EQ (manager().getCurrentPresetName(), "");
        }
        (step.next ? panel.getNextButton() : panel.getPreviousButton()).triggerClick();
        // Effects of the click may be queued, so pending messages are handled before checking.
        ASSERT_TRUE (handlePendingMessages());

        auto& list = panel.getPresetList();
        // indexOf of "" is -1, which matches the list's index when nothing is selected.
        EXPECT_EQ (list.getSelectedItemIndex(), itemsOf (list).indexOf (step.shows));
        EXPECT_EQ (list.getText(), step.shows);
        EXPECT_EQ (manager().getCurrentPresetName(), step.shows);
    };

    {
        auto panel = makePanel();
        EXPECT_EQ (panel->getPresetList().getNumItems(), 0);
        EXPECT_EQ (panel->getPresetList().getTextWhenNothingSelected(), "No Preset Selected");
        for (const auto& step : withoutPresets)
        {
            SCOPED_TRACE (std::string (step.next ? "next" : "previous") + " without presets");
            press (*panel, step);
        }
    }

    const juce::StringArray names { "A", "B", "C" };
    for (int i = 0; i < names.size(); ++i)
    {
        tree().setProperty (QEL::IDs::LIMIT_FPS, 10 * (i + 1), nullptr);
        manager().storePreset (names[i]);
    }
    auto panel = makePanel();
    auto& list = panel->getPresetList();
    EXPECT_EQ (itemsOf (list), names);
    // C, stored last, is the current preset when the panel opens.
    EXPECT_EQ (list.getText(), "C");

    for (const auto& step : withPresets)
    {
        SCOPED_TRACE (std::string (step.before == newUnit ? "new unit, " : "") + (step.next ? "next to " : "previous to ")
                      + step.shows);
        press (*panel, step);
        // For example, showing B gives index 1, so LIMIT_FPS must be 20.
        EXPECT_EQ ((int) tree()[QEL::IDs::LIMIT_FPS], 10 * (names.indexOf (step.shows) + 1)) << "preset not loaded";
    }

    // A choice in the list loads that preset.
    list.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (manager().getCurrentPresetName(), "B");
    EXPECT_EQ ((int) tree()[QEL::IDs::LIMIT_FPS], 20);
}

TEST_F (PresetPanelTest, DeleteRemovesTheCurrentPresetWithoutAsking)
{
    manager().storePreset ("Keep");
    manager().storePreset ("Gone");
    auto panel = makePanel();
    // Gone, stored last, is current, so it is the one deleted.
    panel->getDeleteButton().triggerClick();
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_EQ (itemsOf (panel->getPresetList()), juce::StringArray ({ "Keep" }));
    EXPECT_EQ (panel->getPresetList().getSelectedItemIndex(), -1);
    EXPECT_FALSE (manager().getFolder().getChildFile ("Gone.fxb").exists());
    // No modal component means the delete asked nothing.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // Nothing current: nothing deleted.
    panel->getDeleteButton().triggerClick();
    // With nothing current, a second press leaves Keep in place.
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_EQ (itemsOf (panel->getPresetList()), juce::StringArray ({ "Keep" }));
}

TEST_F (PresetPanelTest, SaveDialogStoresUnderTheTypedNameOverwritesAndCancelStoresNothing)
{
    manager().storePreset ("Warm");
    manager().loadPreset ("Warm");
    auto panel = makePanel();
    panel->setVisible (true);

    // A new name.
    panel->getSaveButton().triggerClick();
    // Only this first save waits for the panel's chooser; the later ones rely on answerSaveDialog
    // waiting for a modal component.
    ASSERT_TRUE (waitFor ([&] { return panel->getFileChooser() != nullptr; }));
    answerSaveDialog ("Bright", "Save");
    EXPECT_EQ (itemsOf (panel->getPresetList()), juce::StringArray ({ "Bright", "Warm" }));
    EXPECT_EQ (panel->getPresetList().getText(), "Bright");

    // The same name again: overwritten, still one entry, selected.
    tree().setProperty (QEL::IDs::LIMIT_FPS, 42, nullptr);
    panel->getSaveButton().triggerClick();
    answerSaveDialog ("Warm", "Save");
    EXPECT_EQ (itemsOf (panel->getPresetList()), juce::StringArray ({ "Bright", "Warm" }));
    EXPECT_EQ (panel->getPresetList().getText(), "Warm");
    // LIMIT_FPS is reset to 1 before Warm is reloaded, so reading 42 proves the second save
    // replaced the file.
    tree().setProperty (QEL::IDs::LIMIT_FPS, 1, nullptr);
    manager().loadPreset ("Warm");
    EXPECT_EQ ((int) tree()[QEL::IDs::LIMIT_FPS], 42) << "the preset was not overwritten";

    // Cancelled: no new file.
    panel->getSaveButton().triggerClick();
    answerSaveDialog ("Never", "Cancel");
    EXPECT_EQ (itemsOf (panel->getPresetList()), juce::StringArray ({ "Bright", "Warm" }));
    // Cancel must write no file under the typed name.
    EXPECT_FALSE (manager().getFolder().getChildFile ("Never.fxb").exists());

    // A panel closed with its dialog open takes the dialog with it.
    panel->getSaveButton().triggerClick();
    ASSERT_TRUE (waitFor ([] { return numDialogs() == 1; })) << numDialogs() << " dialogs";
    // Destroying the panel while its dialog is open must take that dialog away too.
    panel.reset();
    EXPECT_TRUE (waitFor ([] { return numDialogs() == 0; })) << numDialogs() << " dialogs";
}
} // namespace vardo::test
