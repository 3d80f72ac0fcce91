#include "EditorFixture.h"
#include "SimUnits.h"

// The keyboard reaches every control, with real key events through the X
// server (xdotool): Tab in panel order with a visible focus mark, keys that
// turn knobs and press switches, F10 for the menu and the menu's items.
namespace vardo::test
{
namespace
{
namespace IDs = QEL::IDs;

class KeyboardTest : public OpenEditorFixture
{
protected:
    void SetUp() override
    {
        OpenEditorFixture::SetUp();
        if (! hasXdotool())
            GTEST_SKIP() << "xdotool is not installed";
    }

    /** The editor in a real window of its own, with the keyboard focus;
        a unit is known, so the controls are live and Change Device lists it. */
    void showFocused()
    {
        if (! tree().hasProperty (IDs::DEVICE_IP))
            tree().setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
        auto list = tree().getOrCreateChildWithName (IDs::DEVICE_IP_LIST, nullptr);
        juce::ValueTree entry (IDs::DEVICE_IP);
        entry.setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
        entry.setProperty (IDs::SERIAL, "0123456789", nullptr);
        list.appendChild (entry, nullptr);
        open();
        wrapper->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        wrapper->setTopLeftPosition (20, 20);
        wrapper->setVisible (true);
        ASSERT_TRUE (waitFor ([this] { return wrapper->isShowing(); }));
        wrapper->toFront (true);
        wrapper->grabKeyboardFocus();
        ASSERT_TRUE (waitFor ([this] { return wrapper->getPeer() != nullptr && wrapper->getPeer()->isFocused(); }, 8000))
            << "the window never got the keyboard focus";
        ASSERT_TRUE (focusOn (*wrapper)); // the window system's focus events have all arrived
    }

    /** Gives `c` the keyboard focus and waits until it keeps it (the window
        system's own focus event may still be on its way). */
    static bool focusOn (juce::Component& c)
    {
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            c.grabKeyboardFocus();
            pumpMessages (100);
            if (c.hasKeyboardFocus (false))
                return true;
        }
        return false;
    }

    static bool key (const char* name) { return xdotool ({ "key", "--clearmodifiers", name }); }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    /** The name a screen reader gives the focused control. */
    static juce::String focusedTitle()
    {
        auto* c = focused();
        return c != nullptr ? c->getTitle() : juce::String ("(nothing)");
    }

    /** Presses a key and waits until the focus has moved off `from`. */
    bool keyMovesFocus (const char* name, juce::Component* from)
    {
        return key (name) && waitFor ([&] { return focused() != from; }, 2000);
    }

    float valueOf (int control)
    {
        auto* p = device->getParameterState().getParameter (juce::String (control));
        return p->convertFrom0to1 (p->getValue());
    }

    QEL::KnobSlider* knobNamed (const juce::String& title)
    {
        for (auto* widget : editor().getKnobWidgets())
            if (widget->slider.getTitle() == title)
                return &widget->slider;
        return nullptr;
    }

    SimUnits sim;
};
} // namespace

TEST_F (KeyboardTest, TabReachesTheMenuAndEveryControlInPanelOrder)
{
    showFocused();

    // From the window itself, Tab goes to the menu button.
    ASSERT_TRUE (keyMovesFocus ("Tab", focused()));
    ASSERT_EQ (focused(), editor().getMenuButton()) << focusedTitle();
    EXPECT_EQ (focusedTitle(), "Menu");

    // Then the unit's 13 controls from left to right, each once.
    std::vector<juce::Component*> visited;
    juce::StringArray titles;
    for (int i = 0; i < 13; ++i)
    {
        ASSERT_TRUE (keyMovesFocus ("Tab", focused())) << "stuck after " << titles.joinIntoString (", ");
        visited.push_back (focused());
        titles.add (focusedTitle());
        if (i == 4)
            savePng (*wrapper, "keyboard-focus-knob.png"); // the focus mark, for a person to look at
    }

    std::vector<juce::Component*> controls;
    for (auto* widget : editor().getKnobWidgets())
        controls.push_back (&widget->slider);
    for (auto* button : editor().getSwitchButtons())
        controls.push_back (button);
    EXPECT_TRUE (std::is_permutation (visited.begin(), visited.end(), controls.begin(), controls.end()))
        << "visited " << titles.joinIntoString (", ");

    const auto centreX = [] (juce::Component* c)
    {
        const auto bounds = dynamic_cast<QEL::KnobSlider*> (c) != nullptr ? c->getParentComponent()->getBounds() : c->getBounds();
        return bounds.getCentreX();
    };
    for (size_t i = 1; i < visited.size(); ++i)
        EXPECT_LE (centreX (visited[i - 1]) / 40, centreX (visited[i]) / 40) << titles[(int) i - 1] << " before " << titles[(int) i];
    for (auto* c : visited)
        EXPECT_TRUE (c->getTitle().isNotEmpty()) << "a control without a title for screen readers";

    // Shift+Tab goes back.
    auto* last = focused();
    ASSERT_TRUE (keyMovesFocus ("shift+Tab", last));
    EXPECT_EQ (focused(), visited[11]) << focusedTitle();
}

TEST_F (KeyboardTest, KeysTurnKnobsAndPressSwitchesAndTheUnitFollows)
{
    ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789", "--target", "127.0.0.1" })) << sim.error();
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.2", nullptr);
    showFocused();
    ASSERT_TRUE (waitFor ([this] { return ! (bool) tree()[IDs::PLUGIN_INIT]; }, 8000)) << "the unit was never taken over";

    auto* output = knobNamed ("Output");
    ASSERT_NE (output, nullptr);
    ASSERT_TRUE (focusOn (*output));
    const auto control = 9; // the unit's number for Output

    struct Turn
    {
        const char* key;
        std::function<float (float)> expected;
    };
    const Turn turns[] = {
        { "Home", [] (float) { return 0.0f; } },
        { "Up", [] (float v) { return v + 5.0f; } },
        { "shift+Up", [] (float v) { return v + 1.0f; } },
        { "Right", [] (float v) { return v + 5.0f; } },
        { "Prior", [] (float v) { return v + 25.0f; } }, // Page Up
        { "Down", [] (float v) { return v - 5.0f; } },
        { "Next", [] (float v) { return v - 25.0f; } },  // Page Down
        { "End", [] (float) { return 255.0f; } },
        { "Up", [] (float) { return 255.0f; } },         // held at its end
        { "shift+Left", [] (float v) { return v - 1.0f; } },
    };
    for (const auto& t : turns)
    {
        // A focus event of the X server's that arrives late may have moved
        // the focus to the window itself (seen once under the full suite's load).
        ASSERT_TRUE (focusOn (*output));
        const auto expected = t.expected (valueOf (control));
        ASSERT_TRUE (key (t.key));
        EXPECT_TRUE (waitFor ([&] { return valueOf (control) == expected; }, 2000))
            << t.key << ": " << valueOf (control) << " instead of " << expected << " (slider " << output->getValue()
            << (output->isEnabled() ? ", enabled" : ", disabled") << (output->hasKeyboardFocus (false) ? ", focused" : "")
            << ", modal " << juce::ModalComponentManager::getInstance()->getNumModalComponents() << ", focus on " << (focused() ? focused()->getName() + "/" + focused()->getTitle() : juce::String ("none")) << ", peer focused " << (int) wrapper->getPeer()->isFocused() << ")";
    }
    // The last key's value reaches the unit as a knob command.
    EXPECT_TRUE (waitFor ([&] { const auto r = sim.control.control ("", control); return r && r->first == 254.0; }, 8000))
        << "the unit did not take the key turn";

    // Space presses the switch that has the focus.
    auto* first = editor().getSwitchButtons()[0];
    const auto id = first->getTitle();
    const auto before = first->getToggleState();
    ASSERT_TRUE (focusOn (*first));
    ASSERT_TRUE (key ("space"));
    EXPECT_TRUE (waitFor ([&] { return first->getToggleState() != before; }, 2000)) << id << " did not toggle";
}

TEST_F (KeyboardTest, F10OpensTheMenuAndItsItemsWorkWithoutAMouse)
{
    showFocused();
    const auto menuWindows = []
    {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i); c->isShowing() && dynamic_cast<juce::AudioProcessorEditor*> (c) == nullptr)
                ++n;
        return n;
    };

    // Each key is pressed once, when what it goes to can take it: the editor
    // window has the X server's focus, the menu or the about box is modal.
    // A key lost on the way fails rather than being pressed again.
    const auto editorHasTheKeyboard = [this] { return wrapper->getPeer() != nullptr && wrapper->getPeer()->isFocused(); };
    const auto menuIsModal = [&]
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        return menuWindows() >= 1 && modal != nullptr && dynamic_cast<juce::AudioProcessorEditor*> (modal) == nullptr;
    };

    // Escape closes it again.
    ASSERT_TRUE (waitFor (editorHasTheKeyboard, 8000)) << "the editor never got the keyboard";
    ASSERT_TRUE (key ("F10"));
    ASSERT_TRUE (waitFor (menuIsModal, 8000)) << "F10 opened no menu";
    ASSERT_TRUE (key ("Escape"));
    ASSERT_TRUE (waitFor ([&] { return menuWindows() == 0; }, 8000)) << "Escape left the menu open";

    // Down to "About Us" (the sixth item) and Return: the about box, closed with Return.
    ASSERT_TRUE (waitFor (editorHasTheKeyboard, 8000)) << "the editor did not get the keyboard back";
    ASSERT_TRUE (key ("F10"));
    ASSERT_TRUE (waitFor (menuIsModal, 8000)) << "F10 opened no menu the second time";
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE (key ("Down"));
    ASSERT_TRUE (key ("Return"));
    ASSERT_TRUE (waitFor ([this] { return editor().getMenu().getAboutWindow() != nullptr; }, 8000)) << "About Us did not open";
    auto* about = editor().getMenu().getAboutWindow();
    ASSERT_TRUE (waitFor ([&] { return about->isCurrentlyModal (false) && about->getPeer() != nullptr && about->getPeer()->isFocused(); }, 8000));
    ASSERT_TRUE (key ("Return"));
    EXPECT_TRUE (waitFor ([this] { return editor().getMenu().getAboutWindow() == nullptr; }, 8000)) << "Return did not close the about box";
}
} // namespace vardo::test

namespace vardo::test
{
// Ctrl+Shift+G shows and hides the gain-reduction strip, from wherever the
// focus is: a knob, which turns with other keys, passes it on.
TEST_F (KeyboardTest, CtrlShiftGShowsAndHidesTheGainReductionStrip)
{
    showFocused();
    auto& strip = editor().getHistoryStrip();
    ASSERT_TRUE (strip.isVisible());
    const auto height = wrapper->getHeight();
    auto* knob = knobNamed ("Output");
    ASSERT_NE (knob, nullptr);
    const auto value = knob->getValue();

    ASSERT_TRUE (focusOn (*knob));
    ASSERT_TRUE (key ("ctrl+shift+g"));
    EXPECT_TRUE (waitFor ([&] { return ! strip.isVisible(); }, 2000)) << "the key did not hide the strip";
    EXPECT_LT (wrapper->getHeight(), height);
    EXPECT_FALSE ((bool) tree()[IDs::SHOW_GR_HISTORY]);

    ASSERT_TRUE (focusOn (*knob));
    ASSERT_TRUE (key ("ctrl+shift+g"));
    EXPECT_TRUE (waitFor ([&] { return strip.isVisible(); }, 2000)) << "the key did not show the strip again";
    EXPECT_EQ (wrapper->getHeight(), height);
    EXPECT_EQ (knob->getValue(), value) << "the key turned the knob";
}

// As desktop toolkits do: the ring shows where the keys go when the focus
// came from the keyboard, not after a mouse click or drag.
TEST_F (KeyboardTest, TheFocusRingShowsForTheKeyboardNotAfterAMouseDrag)
{
    showFocused();
    auto& knob = editor().getKnobWidgets()[0]->slider;

    // A mouse drag on the knob: focused, no ring.
    const auto centre = knob.getScreenBounds().getCentre();
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y), "mousedown", "1" }));
    ASSERT_TRUE (xdotool ({ "mousemove", juce::String (centre.x), juce::String (centre.y - 30), "mouseup", "1" }));
    ASSERT_TRUE (waitFor ([&] { return knob.hasKeyboardFocus (false); }, 2000)) << "the click did not focus the knob";
    EXPECT_FALSE (knob.showsFocusRing()) << "a mouse drag left a focus ring";

    // An arrow key on it: now the keyboard is used, the ring shows.
    ASSERT_TRUE (key ("Up"));
    EXPECT_TRUE (waitFor ([&] { return knob.showsFocusRing(); }, 2000));

    // Tab to the next control: the ring goes with the focus.
    ASSERT_TRUE (keyMovesFocus ("Tab", &knob));
    auto* next = focused();
    ASSERT_NE (next, nullptr);
    EXPECT_FALSE (knob.showsFocusRing());
    if (auto* slider = dynamic_cast<QEL::KnobSlider*> (next))
        EXPECT_TRUE (slider->showsFocusRing());
    else if (auto* button = dynamic_cast<QEL::KeyboardImageButton*> (next))
        EXPECT_TRUE (button->showsFocusRing());
    else
        ADD_FAILURE() << "Tab moved the focus to " << next->getTitle();
    savePng (*wrapper, "keyboard-focus-after-tab.png");
}
} // namespace vardo::test
