/*
 * Works out one status, a state and a text, from four inputs: the settings tree, the UDP
 * receiver's count of accepted datagrams, the device link's busy flag and a millisecond clock. It
 * draws the status as a coloured dot, the text and an optional clickable action. Tree
 * notifications are moved to the message thread, and they, the busy notifications and a 250 ms
 * timer all end in update. startOver and addressChanged forget what was seen of the unit when the
 * tree or the address changes. update compares its result with the last one, so only a change
 * repaints.
 */
#include "StatusLine.h"

namespace QEL
{
namespace
{
// Byte literals are read as UTF-8, so a multi-byte sequence becomes one character.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

//==============================================================================
StatusLine::StatusLine (QELDevice& deviceToUse, juce::ValueTree& settingsRoot, std::function<void()> openDialog)
    : device (deviceToUse),
      root (settingsRoot),
      openAddressDialog (std::move (openDialog)),
      clock ([] { return juce::Time::getMillisecondCounter(); })
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The weak reference's shared part is made here, on the message thread.
    juce::WeakReference<StatusLine> { this };

    setName ("StatusLine");
    setOpaque (false);

    // The count so far is taken as seen, so datagrams accepted before the line existed are not a
    // fresh arrival at the first update.
    if (auto* receiver = device.getUdpReceiver())
        datagramsSeen = receiver->getNumDatagramsAccepted();

    startOver();
    root.addListener (this);
    if (auto* link = device.getDeviceLink())
        link->addBusyListener (this);
    startTimer (checkIntervalMs);
}

StatusLine::~StatusLine()
{
    QEL_ASSERT_MESSAGE_THREAD;
    // The timer and both listeners are let go before the members they reach are destroyed.
    stopTimer();
    if (auto* link = device.getDeviceLink())
        link->removeBusyListener (this);
    root.removeListener (this);
}

//==============================================================================
juce::String StatusLine::offlineText()
{
    return "Offline: settings go to the unit when one is found";
}

juce::String StatusLine::getActionText() const
{
    if (state == State::displaced)
        return takeBackText();
    // Not responding offers the address dialog only while a bound unit is awaited; a silent unit
    // at a known address offers nothing.
    return state == State::offline || state == State::otherUnit || state == State::waiting
                   || (state == State::notResponding && waitingFor() != 0)
               ? EditorMenu::setIpItemText()
               : juce::String();
}

void StatusLine::setClock (Clock newClock)
{
    // Times taken with the old clock mean nothing on the new one, so everything seen is forgotten.
    clock = std::move (newClock);
    startOver();
}

int StatusLine::waitingFor() const
{
    // A missing property converts to 0.
    return (int) root[IDs::WAITING_FOR_UNIT];
}

juce::String StatusLine::currentAddress() const
{
    // Trimmed, so an address of only spaces counts as none.
    return root[IDs::DEVICE_IP].toString().trim();
}

void StatusLine::startOver()
{
    // A new address or a new tree: nothing seen of that unit yet. A
    // wrong-serial alert already in the tree speaks for the unit it names.
    address = currentAddress();
    hadStream = false;
    checkedSinceMs.reset();
    otherUnitAddress = (bool) root[IDs::SERIAL_ALERT_WRONG_SERIAL] ? address : juce::String();
    update();
}

void StatusLine::addressChanged()
{
    const auto now = currentAddress();
    // The same address written again keeps the stream and check history.
    if (now == address)
        return;

    address = now;
    hadStream = false;
    checkedSinceMs.reset();
    // Another unit picked (or the address emptied) ends the alert.
    if (now.isNotEmpty() && now != otherUnitAddress)
        otherUnitAddress = {};
    update();
}

void StatusLine::datagramArrived()
{
    hadStream = true;
    lastDatagramMs = clock();
}

//==============================================================================
void StatusLine::onMessageThread (std::function<void (StatusLine&)> function)
{
    Threads::runOnMessageThread (*this, std::move (function));
}

void StatusLine::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only properties of the root itself count; changes inside child nodes are ignored.
    if (tree != root)
        return;

    if (property == IDs::UDP_JSON_DATA_KNOBS || property == IDs::UDP_JSON_DATA_COMP)
        onMessageThread ([] (StatusLine& s) { s.datagramArrived(); s.update(); });
    else if (property == IDs::DEVICE_IP)
        onMessageThread ([] (StatusLine& s) { s.addressChanged(); });
    else if (property == IDs::SERIAL_ALERT_WRONG_SERIAL)
        onMessageThread ([] (StatusLine& s)
                         {
                             // Only a raised alert records the address. A cleared one leaves
                             // otherUnitAddress in place until the address changes or the tree is
                             // replaced.
                             if ((bool) s.root[IDs::SERIAL_ALERT_WRONG_SERIAL])
                                 s.otherUnitAddress = s.currentAddress();
                             s.update();
                         });
    else if (property == IDs::SERIAL || property == IDs::WAITING_FOR_UNIT)
        onMessageThread ([] (StatusLine& s) { s.update(); });
}

void StatusLine::valueTreeRedirected (juce::ValueTree&)
{
    // The whole tree was replaced, so its address, alert and history are read afresh.
    onMessageThread ([] (StatusLine& s) { s.startOver(); });
}

void StatusLine::changeListenerCallback (juce::ChangeBroadcaster*)
{
    update();
}

void StatusLine::timerCallback()
{
    update();
}

//==============================================================================
void StatusLine::update()
{
    QEL_ASSERT_MESSAGE_THREAD;

    // The receiver's count catches a unit that repeats an unchanged state.
    if (auto* receiver = device.getUdpReceiver())
    {
        const auto count = receiver->getNumDatagramsAccepted();
        if (count != datagramsSeen)
        {
            datagramsSeen = count;
            // Datagrams counted while no address is set are absorbed without marking a stream.
            if (currentAddress().isNotEmpty())
                datagramArrived();
        }
    }

    const auto now = clock();
    const auto present = currentAddress().isNotEmpty();
    const auto busy = device.getDeviceLink() != nullptr && device.getDeviceLink()->isBusy();
    // Casting the unsigned difference to int32 survives the counter wrapping: with the last
    // datagram at 4294967000 and now at 100, the gap is 396, still streaming.
    const auto streaming = present && hadStream && (juce::int32) (now - lastDatagramMs) < silenceMs;

    // A checked unit whose state has not come: a short wait, then it counts as silent.
    if (present && ! busy && ! hadStream)
    {
        // The wait starts at the first update that finds a present, idle unit with no stream yet.
        // A busy link resets it, so the two seconds count from the end of the search.
        if (! checkedSinceMs.has_value())
            checkedSinceMs = now;
    }
    else
    {
        checkedSinceMs.reset();
    }

    // While the bound unit is away the plug-in looks for it by itself; the
    // searches are no news to the user.
    const auto waiting = waitingFor();

    auto newState = State::offline;
    // Order decides the state. The awaited-unit states apply only with no address, an alert
    // outranks a stream, a stream outranks a busy link, and with nothing matched the state stays
    // offline.
    if (waiting == UnitWatch::displaced && ! present)
        newState = State::displaced;
    else if (waiting == 2 && ! present)
        newState = State::notResponding;
    else if (waiting != 0 && ! present)
        newState = State::waiting;
    else if (otherUnitAddress.isNotEmpty())
        newState = State::otherUnit;
    else if (streaming)
        newState = device.countOtherInstancesOnUnit() > 0 ? State::shared : State::connected;
    else if (busy)
        newState = State::searching;
    else if (present && hadStream)
        newState = State::notResponding;
    else if (checkedSinceMs.has_value())
        newState = (juce::int32) (now - *checkedSinceMs) < silenceMs ? State::searching : State::notResponding;

    juce::String newText;
    switch (newState)
    {
        case State::searching: newText = utf8 ("Searching for the unit\xe2\x80\xa6"); break;
        case State::offline: newText = offlineText(); break;
        case State::notResponding: newText = "Unit not responding"; break;
        case State::displaced: newText = displacedText(); break;
        case State::otherUnit: newText = "Another unit answers at " + otherUnitAddress; break;
        case State::waiting:
        {
            const auto serial = root[IDs::SERIAL].toString().trim();
            // A known serial names the unit; otherwise the last address it was met at does.
            newText = serial.isNotEmpty() ? "Waiting for unit " + serial
                                          : "Waiting for the unit at " + root[IDs::LAST_DEVICE_IP].toString().trim();
            break;
        }
        case State::connected:
        {
            const auto serial = root[IDs::SERIAL].toString().trim();
            newText = (serial.isNotEmpty() ? "Connected: " + serial + " at " : juce::String ("Connected at ")) + currentAddress();
            break;
        }
        case State::shared:
        {
            const auto serial = root[IDs::SERIAL].toString().trim();
            newText = "Also controlled by another instance: " + (serial.isNotEmpty() ? serial + " at " : juce::String()) + currentAddress();
            break;
        }
    }

    // Only a change is drawn: the unit repeats its state many times a second.
    if (newState == state && newText == text)
        return;

    state = newState;
    text = newText;
    // The hand cursor appears whenever an action is shown, which is also when mouseUp may act.
    setMouseCursor (getActionText().isNotEmpty() ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setTitle (text); // read out by screen readers
    repaint();
}

//==============================================================================
void StatusLine::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced (4.0f);

    // The preset bar's own colours, so the row reads as one.
    g.setColour (findColour (juce::TextButton::buttonColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);

    // About 13 pixels on the screen whatever the editor's scale, within the row.
    const auto scale = juce::jmax (0.05f, Component::getApproximateScaleFactorForComponent (this));
    // The 0.05 floor keeps the division finite. At scale 0.5 the height is 26, while at scale 1
    // the 13 is raised to the floor of 20. The row's height minus 4 caps it.
    const auto fontHeight = juce::jlimit (20.0f, area.getHeight() - 4.0f, 13.0f / scale);
    const juce::Font font (fontHeight);
    g.setFont (font);

    auto content = area.reduced (fontHeight * 0.5f, 0.0f);
    const auto dotSize = fontHeight * 0.55f;
    // Offline is a way of working, not a fault: a quiet grey.
    const auto dotColour = state == State::connected   ? juce::Colour (0xff43a047)
                         : state == State::searching || state == State::shared || state == State::displaced ? juce::Colour (0xffffb300)
                         : state == State::offline                             ? juce::Colour (0xff9e9e9e)
                                                       : juce::Colour (0xffe53935);
    g.setColour (dotColour);
    g.fillEllipse (content.removeFromLeft (dotSize).withSizeKeepingCentre (dotSize, dotSize));
    content.removeFromLeft (fontHeight * 0.5f);

    const auto action = getActionText();
    if (action.isNotEmpty())
    {
        // The action takes at most 45% of what is left, so the status text keeps the rest.
        const auto actionWidth = juce::jmin (content.getWidth() * 0.45f, font.getStringWidthFloat (action) + 2.0f);
        const auto actionArea = content.removeFromRight (actionWidth);
        g.setColour (findColour (juce::Slider::thumbColourId));
        g.drawFittedText (action, actionArea.toNearestInt(), juce::Justification::centredRight, 1, 0.7f);
        const auto underlineWidth = juce::jmin (actionWidth, font.getStringWidthFloat (action));
        // The underline spans the drawn text's width from the right edge, never wider than the
        // action area, and is at least one pixel thick.
        g.fillRect (actionArea.getRight() - underlineWidth, actionArea.getCentreY() + fontHeight * 0.45f, underlineWidth,
                    juce::jmax (1.0f, fontHeight * 0.06f));
        content.removeFromRight (fontHeight * 0.5f);
    }

    g.setColour (findColour (juce::TextButton::textColourOffId));
    g.drawFittedText (text, content.toNearestInt(), juce::Justification::centredLeft, 1, 0.7f);
}

void StatusLine::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends on the line is not a click.
    if (! e.mouseWasClicked())
        return;
    // Displaced takes the unit back directly; any other action opens the address dialog when one
    // was given.
    if (state == State::displaced)
        device.takeBackUnit();
    else if (getActionText().isNotEmpty() && openAddressDialog != nullptr)
        openAddressDialog();
}
} // namespace QEL
