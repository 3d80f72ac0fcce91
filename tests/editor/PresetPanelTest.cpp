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
        panel->setUseNativeDialog (false);
        panel->setSize (600, 40);
        return panel;
    }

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
        ASSERT_TRUE (waitFor ([&] { return (dialog = juce::ModalComponentManager::getInstance()->getModalComponent (0)) != nullptr; }, 1000));
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        EXPECT_EQ (browser->getRoot(), manager().getFolder());
        browser->setFileName (name);
        savePng (*dialog, "preset-save-dialog.png");
        auto* button = findChild<juce::TextButton> (*dialog, [&] (juce::TextButton& b) { return b.getButtonText() == buttonText; });
        ASSERT_NE (button, nullptr);
        button->triggerClick();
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
    const int xs[] = { 8, 126, 185, 421, 480 };
    const int widths[] = { 110, 51, 228, 51, 112 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (controls[i]->getBounds(), juce::Rectangle<int> (xs[i], 8, widths[i], 24)) << i;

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

TEST_F (PresetPanelTest, WithoutPresetsNothingIsSelectedAndTheArrowsChangeNothing)
{
    auto panel = makePanel();
    auto& list = panel->getPresetList();
    EXPECT_EQ (list.getNumItems(), 0);
    EXPECT_EQ (list.getSelectedItemIndex(), -1);
    EXPECT_EQ (list.getTextWhenNothingSelected(), "No Preset Selected");

    panel->getNextButton().triggerClick();
    panel->getPreviousButton().triggerClick();
    pumpMessages (20);
    EXPECT_EQ (list.getSelectedItemIndex(), -1);
    EXPECT_EQ (manager().getCurrentPresetName(), "");
}

TEST_F (PresetPanelTest, ArrowsStepThroughThePresetsWithWrapAroundAndLoadThem)
{
    for (auto* name : { "A", "B", "C" })
    {
        tree().setProperty (QEL::IDs::LIMIT_FPS, juce::String (name) == "B" ? 20 : 10, nullptr);
        manager().storePreset (name);
    }
    auto panel = makePanel();
    auto& list = panel->getPresetList();
    EXPECT_EQ (itemsOf (list), juce::StringArray ({ "A", "B", "C" }));
    EXPECT_EQ (list.getText(), "C");

    struct Step
    {
        juce::Button* button;
        juce::String expected;
    };
    for (const auto& step : { Step { &panel->getNextButton(), "A" }, Step { &panel->getNextButton(), "B" },
                              Step { &panel->getPreviousButton(), "A" }, Step { &panel->getPreviousButton(), "C" } })
    {
        step.button->triggerClick();
        pumpMessages (10);
        EXPECT_EQ (list.getText(), step.expected);
        EXPECT_EQ (manager().getCurrentPresetName(), step.expected);
        EXPECT_EQ ((int) tree()[QEL::IDs::LIMIT_FPS], step.expected == "B" ? 20 : 10) << "preset not loaded";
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
    panel->getDeleteButton().triggerClick();
    pumpMessages (10);
    EXPECT_EQ (itemsOf (panel->getPresetList()), juce::StringArray ({ "Keep" }));
    EXPECT_EQ (panel->getPresetList().getSelectedItemIndex(), -1);
    EXPECT_FALSE (manager().getFolder().getChildFile ("Gone.fxb").exists());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // Nothing current: nothing deleted.
    panel->getDeleteButton().triggerClick();
    pumpMessages (10);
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
    pumpMessages (20);
    ASSERT_NE (panel->getFileChooser(), nullptr);
    answerSaveDialog ("Bright", "Save");
    EXPECT_EQ (itemsOf (panel->getPresetList()), juce::StringArray ({ "Bright", "Warm" }));
    EXPECT_EQ (panel->getPresetList().getText(), "Bright");

    // The same name again: overwritten, still one entry, selected.
    tree().setProperty (QEL::IDs::LIMIT_FPS, 42, nullptr);
    panel->getSaveButton().triggerClick();
    answerSaveDialog ("Warm", "Save");
    EXPECT_EQ (itemsOf (panel->getPresetList()), juce::StringArray ({ "Bright", "Warm" }));
    EXPECT_EQ (panel->getPresetList().getText(), "Warm");
    tree().setProperty (QEL::IDs::LIMIT_FPS, 1, nullptr);
    manager().loadPreset ("Warm");
    EXPECT_EQ ((int) tree()[QEL::IDs::LIMIT_FPS], 42) << "the preset was not overwritten";

    // Cancelled: no new file.
    panel->getSaveButton().triggerClick();
    answerSaveDialog ("Never", "Cancel");
    EXPECT_EQ (itemsOf (panel->getPresetList()), juce::StringArray ({ "Bright", "Warm" }));
    EXPECT_FALSE (manager().getFolder().getChildFile ("Never.fxb").exists());

    // A panel closed with its dialog open takes the dialog with it.
    panel->getSaveButton().triggerClick();
    pumpMessages (20);
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    panel.reset();
    pumpMessages (20);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}
} // namespace vardo::test
