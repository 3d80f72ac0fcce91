#include "EditorFixture.h"

// The editor's side of the user's history and A/B: gestures on the panel
// become steps, the keys and the menu undo them, the compare bar switches
// and tells which setting is active, and all of it belongs to the session,
// not to the editor.
namespace vardo::test
{
namespace
{
class CompareTest : public OpenEditorFixture
{
protected:
    QEL::EditSession& session() { return static_cast<QEL::Vardo&> (*device).getEditSession(); }

    /** A mouse drag on a knob, as the window system delivers it. */
    void dragKnob (int index, float dy)
    {
        auto& slider = editor().getKnobWidgets()[index]->slider;
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        const auto to = centre.translated (0.0f, dy);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods, bool dragged)
        { return juce::MouseEvent (source, at, mods, 1.0f, 0, 0, 0, 0, &slider, &slider, now, centre, now, 1, dragged); };
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::leftButtonModifier;
        slider.mouseDown (event (centre, juce::ModifierKeys::leftButtonModifier, false));
        slider.mouseDrag (event (to, juce::ModifierKeys::leftButtonModifier, true));
        juce::ModifierKeys::currentModifiers = {};
        slider.mouseUp (event (to, {}, true));
    }

    bool press (juce::KeyPress key) { return wrapper->keyPressed (key); }
};
} // namespace

TEST_F (CompareTest, PanelGesturesAreStepsTheKeysTakeThemBackAndTheHistoryOutlivesTheEditor)
{
    open();
    const auto output = device->getKnobParameters (4)->parameterID.getParamID();
    ASSERT_EQ (device->getKnobParameters (4)->name, "Output");
    const auto start = valueOf (output);

    dragKnob (4, -80.0f);
    const auto dragged = valueOf (output);
    ASSERT_GT (dragged, start);
    EXPECT_EQ (session().getUndoName(), "Output");

    // A switch pressed on the panel.
    editor().getSwitchButtons()[0]->triggerClick();
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_EQ (session().getUndoName(), "Bypass");

    EXPECT_TRUE (press (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (session().getUndoName(), "Output");
    EXPECT_TRUE (press (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FLOAT_EQ (valueOf (output), start) << "Ctrl+Z did not undo the drag";
    EXPECT_TRUE (press (juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FLOAT_EQ (valueOf (output), dragged) << "Ctrl+Y did not redo the drag";
    EXPECT_TRUE (press (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (session().getUndoName(), "Bypass") << "Ctrl+Shift+Z did not redo";

    // The menu names the step.
    auto menu = editor().getMenu().createMenu();
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (it.getItem().text);
    EXPECT_TRUE (texts.contains ("Undo Bypass")) << texts.joinIntoString (", ");

    // Closed and opened again: the same history.
    const auto steps = session().getNumSteps();
    wrapper.reset();
    open();
    EXPECT_EQ (session().getNumSteps(), steps);
    editor().getMenu().handleMenuResult (EditorMenu::undoItem);
    EXPECT_EQ (session().getUndoName(), "Output");
}

TEST_F (CompareTest, TheCompareBarSwitchesCopiesAndSaysWhichSettingIsActive)
{
    open();
    auto* bar = editor().getCompareBar();
    ASSERT_NE (bar, nullptr);
    EXPECT_TRUE (bar->aButton.getToggleState());
    EXPECT_EQ (bar->aButton.getTitle(), "Setting A, active");
    EXPECT_EQ (bar->copyButton.getButtonText(), "Copy A to B");

    parameter ("1")->setValueNotifyingHost (parameter ("1")->convertTo0to1 (30.0f));
    bar->bButton.triggerClick();
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_TRUE (session().isBActive());
    EXPECT_TRUE (bar->bButton.getToggleState());
    EXPECT_EQ (bar->bButton.getTitle(), "Setting B, active");
    EXPECT_EQ (bar->getDescription(), "Setting B is active");
    EXPECT_EQ (bar->copyButton.getButtonText(), "Copy B to A");

    parameter ("1")->setValueNotifyingHost (parameter ("1")->convertTo0to1 (200.0f));
    savePng (*wrapper, "editor-compare-b.png");
    bar->aButton.triggerClick();
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_FLOAT_EQ (valueOf ("1"), 30.0f);
    savePng (*wrapper, "editor-compare-a.png");

    // Copy A to B, then B holds A's value.
    bar->copyButton.triggerClick();
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_FLOAT_EQ (session().getSetting (true)[1], 30.0f);

    // Space on the focused button switches, as on the panel's switches.
    EXPECT_TRUE (bar->bButton.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_TRUE (session().isBActive()) << "Space did not switch to B";

    // The Tab order reaches the bar after the preset bar.
    EXPECT_GT (bar->getExplicitFocusOrder(), editor().getPresetPanel()->getExplicitFocusOrder());
}

TEST_F (CompareTest, ABadPasteIsRefusedWithAMessageAndChangesNothing)
{
    open();
    juce::SystemClipboard::copyTextToClipboard ("not a setting");
    const auto before = valueOf ("1");
    const auto steps = session().getNumSteps();
    editor().getMenu().handleMenuResult (EditorMenu::pasteSettingsItem);
    auto* dialog = findDialog ("Paste Settings");
    ASSERT_NE (dialog, nullptr) << "no message for a bad paste";
    EXPECT_TRUE (dialog->getDescription().contains ("Nothing was changed")) << dialog->getDescription();
    closeDialogs();
    EXPECT_FLOAT_EQ (valueOf ("1"), before);
    EXPECT_EQ (session().getNumSteps(), steps);

    // Copied from this instance and pasted back after a change: one step.
    editor().getMenu().handleMenuResult (EditorMenu::copySettingsItem);
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().startsWith ("Vardo RC settings"));
    parameter ("1")->setValueNotifyingHost (parameter ("1")->convertTo0to1 (99.0f));
    editor().getMenu().handleMenuResult (EditorMenu::pasteSettingsItem);
    EXPECT_EQ (numDialogs(), 0);
    EXPECT_FLOAT_EQ (valueOf ("1"), before);
    EXPECT_EQ (session().getUndoName(), "Paste");
}
} // namespace vardo::test
