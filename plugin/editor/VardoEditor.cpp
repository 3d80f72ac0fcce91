/*
 * An editor for one unit type: on top of the generic editor it adds a bezel picture, a needle
 * showing the tree's COMP reading and a gain history strip below the panel. It listens to the
 * settings tree. COMP moves the needle on whatever thread notifies, while address, waiting,
 * frame-rate and replaced-tree notifications are moved to the message thread. applyPresenceState
 * dims the meter parts when there is no unit, leaving knobs, switches and presets working.
 * applyFrameRateLimit gives the needle and the strip one repaint interval.
 */
#include "VardoEditor.h"

namespace QEL
{
namespace
{
void setAlphaIfChanged (juce::Component& component, float alpha)
{
    // Compared first, so the repeated presence updates do not call setAlpha with an unchanged
    // value.
    if (! juce::approximatelyEqual (component.getAlpha(), alpha))
        component.setAlpha (alpha);
}
} // namespace

//==============================================================================
VardoEditor::VardoEditor (QELDevice& deviceToUse, VardoImageManager& images, juce::AudioProcessorValueTreeState& state,
                          GainHistory& gainHistory)
    : QELGenericEditor (deviceToUse, images, state),
      parameterState (state),
      deviceProcessor (deviceToUse),
      vuMeter (std::make_unique<VUMeterComponent>()),
      needle (std::make_unique<VardoMeterNeedle>()),
      historyStrip (std::make_unique<GainHistoryStrip> (gainHistory))
{
    auto& root = parameterState.state;

    // A reading stored before the editor opened is shown at once.
    needle->setValue ((float) static_cast<double> (root[IDs::COMP]));

    // The picture is known by the meter's size. The lambda holds images by reference and decodes
    // the image only when the meter first paints.
    vuMeter->setPicture ({ images.getMeterSize(), [&images] { return images.getMeterImage (0); } });
    addAndMakeVisible (*vuMeter);
    addAndMakeVisible (*historyStrip);

    // The weak reference's shared part is made here, on the message thread,
    // so notifications from other threads only ever read it.
    juce::WeakReference<VardoEditor> { this };

    root.addListener (this);
    // Drags write MOUSE_DRAG into the tree through this Value.
    mouseDragValue.referTo (root.getPropertyAsValue (IDs::MOUSE_DRAG, nullptr));

    menuButton->onClick = [this] { getMenu().showMenu (*menuButton); };

    applyPresenceState();
    applyFrameRateLimit();
    setDeviceSpecificComponents();
}

VardoEditor::~VardoEditor()
{
    // The listener goes first, so no COMP notification reaches a needle being destroyed.
    parameterState.state.removeListener (this);
    menuButton.reset();
    historyStrip.reset();
    needle.reset();
    vuMeter.reset();
    mouseDragValue.referTo (juce::Value());
}

//==============================================================================
juce::Rectangle<float> VardoEditor::getDMMeterPosition()
{
    // Below the front panel, whose picture is the design's height.
    return { 645.0f, (float) (designHeight + 53), 310.0f, 183.0f };
}

void VardoEditor::setDeviceSpecificComponents()
{
    addAndMakeVisible (*needle);
}

void VardoEditor::setHistoryShown (bool shown)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // A repeated call changes nothing. Otherwise the editor is resized to the design width and to
    // the height from getDesignHeightNow.
    if (shown == historyShown)
        return;
    historyShown = shown;
    historyStrip->setVisible (shown);
    setSize (designWidth, getDesignHeightNow());
}

void VardoEditor::resized()
{
    QELGenericEditor::resized();
    // The strip spans the full width directly below the panel, at its design height.
    historyStrip->setBounds (0, getPanelHeight(), getWidth(), GainHistoryStrip::designHeight);
}

void VardoEditor::mouseDrag (const juce::MouseEvent&)
{
    // MOUSE_DRAG is true from the first drag until the button is released.
    mouseDragValue = true;
}

void VardoEditor::mouseUp (const juce::MouseEvent&)
{
    mouseDragValue = false;
}

//==============================================================================
bool VardoEditor::isAddressPresent (const juce::String& address)
{
    // An address of only whitespace counts as no unit.
    return address.containsNonWhitespaceChars();
}

void VardoEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // The needle's value is set on the notifying thread; the other properties are handled on the
    // message thread.
    if (property == IDs::COMP)
    {
        // Any thread: only the needle's atomic is touched here.
        needle->setValue ((float) static_cast<double> (parameterState.state[IDs::COMP]));
    }
    else if (property == IDs::DEVICE_IP || property == IDs::WAITING_FOR_UNIT)
    {
        Threads::runOnMessageThread (*this, [] (VardoEditor& e) { e.applyPresenceState(); });
    }
    else if (property == IDs::LIMIT_FPS)
    {
        Threads::runOnMessageThread (*this, [] (VardoEditor& e) { e.applyFrameRateLimit(); });
    }
}

void VardoEditor::valueTreeRedirected (juce::ValueTree&)
{
    // With a replaced tree, the drag Value, the needle and both applied states are taken again
    // from the new tree, after followReplacedTree.
    Threads::runOnMessageThread (*this,
                                 [] (VardoEditor& e)
                                 {
                                     e.followReplacedTree();
                                     e.mouseDragValue.referTo (e.parameterState.state.getPropertyAsValue (IDs::MOUSE_DRAG, nullptr));
                                     e.needle->setValue ((float) static_cast<double> (e.parameterState.state[IDs::COMP]));
                                     e.applyPresenceState();
                                     e.applyFrameRateLimit();
                                 });
}

void VardoEditor::applyFrameRateLimit()
{
    // Needle and strip share one interval, worked out from LIMIT_FPS.
    const auto interval = repaintIntervalMs (parameterState.state[IDs::LIMIT_FPS]);
    needle->setRepaintInterval (interval);
    historyStrip->setRepaintInterval (interval);
}

void VardoEditor::applyPresenceState()
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // The controls, the preset bar and the menu work with or without a unit:
    // a session can be prepared offline, and the unit met later takes it.
    // Only what the unit itself reports rests without one: the meter and the
    // override lamps.
    const auto present = isAddressPresent (parameterState.state[IDs::DEVICE_IP].toString());
    // Without a unit the meter parts are drawn at half opacity.
    const auto alpha = present ? 1.0f : 0.5f;

    // Knobs are always fully opaque and enabled; setUnitPresent only rests their lamps.
    for (auto* widget : knobWidgets)
    {
        setAlphaIfChanged (*widget, 1.0f);
        widget->setEnabled (true);
        widget->setUnitPresent (present);
    }

    for (auto* button : switchButtons)
        button->setEnabled (true);

    presetPanel->setEnabled (true);

    // Meter and needle are disabled and dimmed together, while the history strip decides for
    // itself.
    for (juce::Component* meterPart : { static_cast<juce::Component*> (vuMeter.get()), static_cast<juce::Component*> (needle.get()) })
    {
        meterPart->setEnabled (present);
        setAlphaIfChanged (*meterPart, alpha);
    }
    historyStrip->setUnitPresent (present);

    background->setEnabled (true);
}
} // namespace QEL
