/*
 * Provides a knob and a picture button that the keyboard can reach, and draws their focus ring.
 * Each control reports mouse presses and key use to its own KeyboardFocusMark, so drawFocusMark
 * runs only when focus came from the keyboard. A key turn goes through turnTo, which wraps
 * setValue in a drag notification so listeners see one gesture per key. The button sets userClick
 * only while a mouse click or a command message is being delivered. Its paint step picks a picture
 * and hands it to SharpPictures.
 */
#include "KeyboardControls.h"
#include "SharpPictures.h"

namespace QEL
{
// The stroke is centred on its path, so the area is reduced by half the thickness to keep the
// whole ring inside. For example, a width of 50 gives 0.04 × 50 = 2, raised to 3; a width of 200
// gives 8.
void drawFocusMark (juce::Graphics& g, juce::Rectangle<float> area, bool round)
{
    // Thick enough to see at a quarter of the design size.
    const auto thickness = juce::jmax (3.0f, area.getWidth() * 0.04f);
    const auto inner = area.reduced (thickness * 0.5f);
    g.setColour (juce::Colour (0xffffc400));
    if (round)
        g.drawEllipse (inner.withSizeKeepingCentre (juce::jmin (inner.getWidth(), inner.getHeight()),
                                                    juce::jmin (inner.getWidth(), inner.getHeight())),
                       thickness);
    else
        g.drawRoundedRectangle (inner, thickness, thickness);
}

//==============================================================================
KnobSlider::KnobSlider()
{
    setWantsKeyboardFocus (true);
}

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // Clearing the mark before the slider handles the press hides the ring when a knob that
    // already has focus is clicked.
    focusMark.clicked (*this);
    juce::Slider::mouseDown (e);
}

void KnobSlider::turnBy (double amount)
{
    turnTo (getValue() + amount);
}

void KnobSlider::turnTo (double value)
{
    // As a drag: the host hears one gesture per key.
    const auto range = getRange();
    // The value is clipped first, and an unchanged result opens no gesture. For example, on a
    // range of 0..100 at 98, Up gives 103, which is clipped to 100; a second Up then does nothing.
    const auto target = range.clipValue (value);
    if (target == getValue())
        return;
    // The notification reaches startedDragging, and so onBeforeGesture, before listeners hear the
    // drag start. It ends the drag when it goes out of scope, and the synchronous setValue lands
    // between the two.
    const ScopedDragNotification gesture (*this);
    setValue (target, juce::sendNotificationSync);
}

bool KnobSlider::keyPressed (const juce::KeyPress& key)
{
    if (! isEnabled())
        return false;

    const auto mods = key.getModifiers();
    // Shortcuts that use Command or Alt are left unhandled, so the parent can use them.
    if (mods.isCommandDown() || mods.isAltDown())
        return false;
    // Shift selects the fine step, 1 instead of 5. Page keys ignore Shift.
    const auto amount = mods.isShiftDown() ? fineStep : step;
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        turnBy (amount);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        turnBy (-amount);
    else if (code == juce::KeyPress::pageUpKey)
        turnBy (pageStep);
    else if (code == juce::KeyPress::pageDownKey)
        turnBy (-pageStep);
    else if (code == juce::KeyPress::homeKey)
        turnTo (getMinimum());
    else if (code == juce::KeyPress::endKey)
        turnTo (getMaximum());
    else
        return false;

    // Used from the keyboard: the ring shows where the keys go.
    focusMark.keyUsed (*this);
    return true;
}

void KnobSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    if (showsFocusRing())
        drawFocusMark (g, getLocalBounds().toFloat(), true);
}

//==============================================================================
KeyboardImageButton::KeyboardImageButton (const juce::String& name) : juce::ImageButton (name)
{
    setWantsKeyboardFocus (true);
}

bool KeyboardImageButton::keyPressed (const juce::KeyPress& key)
{
    // Keys other than Space and Return fall through to the base button. A disabled button passes
    // every key on.
    if (isEnabled() && (key == juce::KeyPress::spaceKey || key == juce::KeyPress::returnKey))
    {
        focusMark.keyUsed (*this);
        triggerClick();
        return true;
    }
    return juce::ImageButton::keyPressed (key);
}

void KeyboardImageButton::mouseDown (const juce::MouseEvent& e)
{
    focusMark.clicked (*this);
    juce::ImageButton::mouseDown (e);
}

void KeyboardImageButton::mouseUp (const juce::MouseEvent& e)
{
    // The flag is restored on exit, so it is true only while the base class delivers the click.
    const juce::ScopedValueSetter<bool> fromUser (userClick, true);
    juce::ImageButton::mouseUp (e);
}

void KeyboardImageButton::handleCommandMessage (int commandId)
{
    // triggerClick (a key, an accessibility action) arrives as a command message.
    const juce::ScopedValueSetter<bool> fromUser (userClick, true);
    juce::ImageButton::handleCommandMessage (commandId);
}

void KeyboardImageButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // As the framework's picture button chooses and places its picture
    // (pressed while down or on, proportions kept, centred), drawn sharp.
    if (! isEnabled())
        highlighted = down = false;
    // A button that is toggled on shows its pressed picture even when it is not held down.
    const auto pressed = down || getToggleState();
    const auto picture = pressed ? getDownImage() : highlighted ? getOverImage() : getNormalImage();
    if (picture.isValid())
    {
        const auto area = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                              .appliedTo (picture.getBounds().toFloat(), getLocalBounds().toFloat());
        // The opacity is reset after drawing so the focus frame is always drawn at full strength.
        g.setOpacity (isEnabled() ? 1.0f : 0.3f);
        SharpPictures::DenseSource dense;
        // The dense source captures `pressed`, so it matches the picture already chosen.
        if (denseImages != nullptr)
            dense = [this, pressed] { return denseImages (pressed); };
        SharpPictures::draw (g, picture, area, dense);
        g.setOpacity (1.0f);
    }
    if (showsFocusRing())
        drawFocusMark (g, getLocalBounds().toFloat(), false);
}
} // namespace QEL
