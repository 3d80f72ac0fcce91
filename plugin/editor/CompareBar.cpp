/*
 * Builds the A/B compare row over an EditSession: two lit buttons for the settings and a copy
 * button. Clicks call the session's switch and copy methods. The session's change broadcast then
 * runs update, which sets the lit state, the titles and the copy text from isBActive.
 * CompareButton adds Space and Return presses and a focus ring, both through KeyboardFocusMark.
 */
#include "CompareBar.h"

namespace QEL
{
bool CompareButton::keyPressed (const juce::KeyPress& key)
{
    if (isEnabled() && (key == juce::KeyPress::spaceKey || key == juce::KeyPress::returnKey))
    {
        // Tells the focus mark the keyboard was used, which decides whether the ring is drawn.
        focusMark.keyUsed (*this);
        triggerClick();
        return true;
    }
    return juce::TextButton::keyPressed (key);
}

void CompareButton::mouseDown (const juce::MouseEvent& e)
{
    // A mouse press is reported so the mark can tell it apart from keyboard focus.
    focusMark.clicked (*this);
    juce::TextButton::mouseDown (e);
}

void CompareButton::paintOverChildren (juce::Graphics& g)
{
    if (focusMark.shows (*this))
        drawFocusMark (g, getLocalBounds().toFloat(), false);
}

//==============================================================================
CompareBar::CompareBar (EditSession& sessionToShow) : session (sessionToShow)
{
    setName ("CompareBar");
    setTitle ("A/B comparison");
    setFocusContainerType (FocusContainerType::focusContainer);

    for (auto* button : { &aButton, &bButton, &copyButton })
    {
        button->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        button->setWantsKeyboardFocus (true);
        addAndMakeVisible (*button);
    }
    // The active setting is lit, as a lamp on the unit would be.
    for (auto* button : { &aButton, &bButton })
    {
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffe0a030));
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    }
    // Clicks do not toggle: the lit state follows the session only, and update sets it.
    aButton.setClickingTogglesState (false);
    bButton.setClickingTogglesState (false);
    aButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    bButton.setConnectedEdges (juce::Button::ConnectedOnLeft);

    // switchAB toggles, so it is called only when the other setting is active; pressing the active
    // one does nothing.
    aButton.onClick = [this] { if (session.isBActive()) session.switchAB(); };
    bButton.onClick = [this] { if (! session.isBActive()) session.switchAB(); };
    // Copies from the active setting to the other one, which matches the copy button's text.
    copyButton.onClick = [this] { session.isBActive() ? session.copyBToA() : session.copyAToB(); };

    session.addChangeListener (this);
    // Sets the lit state and texts before any change message has arrived.
    update();
}

CompareBar::~CompareBar()
{
    session.removeChangeListener (this);
}

void CompareBar::resized()
{
    auto area = getLocalBounds().reduced (4);
    const auto unit = area.getWidth() / 4;
    aButton.setBounds (area.removeFromLeft (unit).reduced (4, 4).withTrimmedRight (-4));
    bButton.setBounds (area.removeFromLeft (unit).reduced (4, 4).withTrimmedLeft (-4));
    copyButton.setBounds (area.reduced (4));
}

void CompareBar::update()
{
    const bool b = session.isBActive();
    aButton.setToggleState (! b, juce::dontSendNotification);
    bButton.setToggleState (b, juce::dontSendNotification);
    aButton.setTitle (b ? "Setting A" : "Setting A, active");
    bButton.setTitle (b ? "Setting B, active" : "Setting B");
    aButton.setTooltip ("Compare: switch to setting A");
    bButton.setTooltip ("Compare: switch to setting B");
    copyButton.setButtonText (b ? "Copy B to A" : "Copy A to B");
    copyButton.setTitle (copyButton.getButtonText());
    setDescription (b ? "Setting B is active" : "Setting A is active");
}
} // namespace QEL
