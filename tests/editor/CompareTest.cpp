#include "EditorFixture.h"

// The editor's side of the user's history and A/B: gestures on the panel
// become steps, the keys and the menu undo them, the compare bar switches
// and tells which setting is active, and all of it belongs to the session,
// not to the editor.
namespace vardo::test
{
namespace
{
/** The gestures a host hears, in order. */
struct GestureLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override { heard.push_back ("begin " + std::to_string (i)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override { heard.push_back ("end " + std::to_string (i)); }
    std::vector<std::string> heard;
};

class CompareTest : public OpenEditorFixture
{
protected:
    QEL::EditSession& session() { return static_cast<QEL::Vardo&> (*device).getEditSession(); }

    /** A mouse drag on a knob, as the window system delivers it; without
        the button's release when `release` is false. */
    void dragKnob (int index, float dy, bool release = true)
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
        if (release)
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

TEST_F (CompareTest, AnEditorClosedDuringADragEndsItsGestureAndTheHistoryGoesOn)
{
    open();
    GestureLog host;
    device->addListener (&host);
    const juce::ScopeGuard removed { [&] { device->removeListener (&host); } };

    ASSERT_EQ (device->getKnobParameters (4)->name, "Output");
    const auto output = device->getKnobParameters (4)->parameterID.getParamID();
    const auto start = valueOf (output);
    dragKnob (4, -80.0f, false);
    ASSERT_GT (valueOf (output), start);
    ASSERT_EQ (host.heard, (std::vector<std::string> { "begin 4" }));

    // The window goes with the button still down.
    wrapper.reset();
    EXPECT_EQ (host.heard, (std::vector<std::string> { "begin 4", "end 4" })) << "the host's touch was left open";
    EXPECT_EQ (session().getUndoName(), "Output") << "the interrupted drag is a step";

    // Opened again: a new drag and a switch are steps of their own.
    open();
    dragKnob (1, -40.0f);
    EXPECT_EQ (session().getUndoName(), device->getKnobParameters (1)->name) << "the history stopped recording";
    editor().getSwitchButtons()[0]->triggerClick();
    ASSERT_TRUE (handlePendingMessages());
    EXPECT_EQ (session().getUndoName(), "Bypass");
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
// Keys the editor has nothing to do with go on to the host (its own undo,
// its transport keys): the key handler says it did not use them.
TEST_F (CompareTest, KeysWithNothingToDoGoOnToTheHost)
{
    open();
    const auto ctrl = juce::ModifierKeys::ctrlModifier, shift = juce::ModifierKeys::shiftModifier;
    ASSERT_FALSE (session().canUndo());
    ASSERT_FALSE (session().canRedo());

    const std::pair<juce::KeyPress, const char*> notOurs[] = {
        { juce::KeyPress ('z', ctrl, 0), "Ctrl+Z, nothing to undo" },
        { juce::KeyPress ('z', ctrl | shift, 0), "Ctrl+Shift+Z, nothing to redo" },
        { juce::KeyPress ('y', ctrl, 0), "Ctrl+Y, nothing to redo" },
        { juce::KeyPress ('s', ctrl, 0), "Ctrl+S" },
        { juce::KeyPress ('q', {}, 0), "Q" },
        { juce::KeyPress (juce::KeyPress::F5Key), "F5" },
        { juce::KeyPress (juce::KeyPress::spaceKey), "Space on the window itself" },
    };
    for (const auto& [key, what] : notOurs)
        EXPECT_FALSE (press (key)) << what << " was taken from the host";

    // A key turn on a knob is the editor's, and so is the undo it makes possible.
    auto& knob = editor().getKnobWidgets()[4]->slider;
    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    ASSERT_TRUE (session().canUndo());
    EXPECT_TRUE (press (juce::KeyPress ('z', ctrl, 0)));
    EXPECT_FALSE (press (juce::KeyPress ('z', ctrl, 0))) << "the history is back at its start";
    EXPECT_TRUE (press (juce::KeyPress ('y', ctrl, 0)));
    EXPECT_FALSE (press (juce::KeyPress ('z', ctrl | shift, 0))) << "nothing left to redo";
    EXPECT_TRUE (press (juce::KeyPress ('g', ctrl | shift, 0))) << "the strip's key is the editor's";
}

// A drag on a knob the unit's hand is turning: the hand's touch ends before
// the editor's begins, so the host never sees two touches on one control.
TEST_F (CompareTest, TheEditorTakesAKnobFromAHandMove)
{
    open();
    GestureLog host;

    // A unit at an address nobody answers on: its state is still taken as the unit's.
    auto& vardo = static_cast<QEL::Vardo&> (*device);
    const juce::String address ("127.0.0.9");
    device->getSettingsTree().setProperty (QEL::IDs::DEVICE_IP, address, nullptr);
    const auto state = [] (int lowFreq, bool overridden)
    {
        juce::StringArray entries;
        for (int i = 0; i < 14; ++i)
            entries.add (i == 3 ? "[" + juce::String (lowFreq) + ",0,255,0," + (overridden ? "1" : "0") + "]" : "[0,0,255,0,0]");
        return "{\"knobs\":[" + entries.joinIntoString (",") + "]}";
    };
    ASSERT_TRUE (waitFor ([&] {
        vardo.updateAPVTSFromJSON (state (0, false), address);
        return ! (bool) device->getSettingsTree()[QEL::IDs::PLUGIN_INIT];
    }));

    device->addListener (&host);
    const juce::ScopeGuard removed { [&] { device->removeListener (&host); } };
    vardo.updateAPVTSFromJSON (state (100, true), address);
    ASSERT_TRUE (vardo.getHandTurns().isMoving (3));
    ASSERT_EQ (device->getKnobParameters (1)->name, "Low Freq");
    dragKnob (1, -40.0f);
    EXPECT_EQ (host.heard, (std::vector<std::string> { "begin 1", "end 1", "begin 1", "end 1" }));
    EXPECT_FALSE (vardo.getHandTurns().isMoving (3));
    EXPECT_GT (valueOf ("3"), 100.0f) << "the drag moved the knob on from the unit's position";
}

} // namespace vardo::test
