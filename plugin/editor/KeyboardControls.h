#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace QEL
{
//==============================================================================
/** Whether a control's focus ring shows: when its focus came from the
    keyboard (Tab, a key used on it), not from a mouse click, as desktop
    toolkits do. Each control keeps one and tells it what happened.
    Threads: message thread. */
class KeyboardFocusMark
{
public:
    void focusGained (juce::Component& c, juce::Component::FocusChangeType cause)
    {
        fromKeyboard = cause != juce::Component::focusChangedByMouseClick;
        c.repaint();
    }

    void clicked (juce::Component& c)
    {
        fromKeyboard = false;
        c.repaint();
    }

    void keyUsed (juce::Component& c)
    {
        if (! fromKeyboard)
        {
            fromKeyboard = true;
            c.repaint();
        }
    }

    bool shows (const juce::Component& c) const { return c.hasKeyboardFocus (false) && fromKeyboard; }

private:
    bool fromKeyboard = false;
};

//==============================================================================
/** The panel's knob as the keyboard reaches it: arrow keys turn it (Shift
    for fine steps), Page Up/Down in large steps, Home/End to its ends, and
    a ring shows while it has the keyboard focus from the keyboard (as
    desktop toolkits do: a mouse click focuses it without one). Screen readers get its
    title and value through the framework's slider accessibility.

    Threads: message thread.
*/
class KnobSlider : public juce::Slider
{
public:
    static constexpr double step = 5.0, fineStep = 1.0, pageStep = 25.0;

    KnobSlider();

    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;
    void focusGained (FocusChangeType cause) override { focusMark.focusGained (*this, cause); }
    void focusLost (FocusChangeType) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;

    /** True while the focus ring shows (KeyboardFocusMark). */
    bool showsFocusRing() const { return focusMark.shows (*this); }

    /** Told as a drag or key turn begins, before any listener (so before
        the parameter's own gesture begins). */
    std::function<void()> onBeforeGesture;

private:
    KeyboardFocusMark focusMark;
    void startedDragging() override
    {
        if (onBeforeGesture != nullptr)
            onBeforeGesture();
    }
    void turnBy (double amount);
    void turnTo (double value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};

//==============================================================================
/** A picture button the keyboard reaches: Space and Return press it, and a
    frame shows while it has the keyboard focus from the keyboard.

    Threads: message thread.
*/
class KeyboardImageButton : public juce::ImageButton
{
public:
    explicit KeyboardImageButton (const juce::String& name = {});

    bool keyPressed (const juce::KeyPress& key) override;

    /** The pictures for windows drawn larger than the design: the raised one
        (down false) and the pressed one, decoded when first drawn. */
    void setDenseImages (std::function<juce::Image (bool down)> source) { denseImages = std::move (source); }

    void focusGained (FocusChangeType cause) override { focusMark.focusGained (*this, cause); }
    void focusLost (FocusChangeType) override { repaint(); }
    void mouseDown (const juce::MouseEvent& e) override;

    /** True while the focus ring shows (KeyboardFocusMark). */
    bool showsFocusRing() const { return focusMark.shows (*this); }

    /** True while a click of the user's (the mouse, a key, triggerClick) is
        being delivered; false when the toggle state is set from elsewhere
        (the parameter following the host). Message thread. */
    bool isUserClick() const noexcept { return userClick; }

    void mouseUp (const juce::MouseEvent& e) override;
    void handleCommandMessage (int commandId) override;

protected:
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    std::function<juce::Image (bool down)> denseImages;
    bool userClick = false;
    KeyboardFocusMark focusMark;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardImageButton)
};

/** The focus mark every control draws: a bright ring inside `area`. */
void drawFocusMark (juce::Graphics& g, juce::Rectangle<float> area, bool round);
} // namespace QEL
