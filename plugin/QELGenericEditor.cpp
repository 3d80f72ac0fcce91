/*
 * Builds the front-panel editor from the device's control records: the constructor loads the
 * images, makes one knob widget per knob record and one latching image button per switch record,
 * ties each to its host parameter by an attachment, and builds the settings pages. resized()
 * places every control at the bounds its record gives, then asks the subclass hooks where the
 * meters go. The repaint timer restarts itself at the rate stored under LIMIT_FPS. Menu answer 6
 * opens an address prompt; a new, plausible answer is written to the tree's DEVICE_IP, handed to
 * the device and followed by a fresh preset panel.
 */
#include "QELGenericEditor.h"

#include <BinaryData.h>

namespace
{
const juce::Rectangle<int> presetPanelBounds { 80, 0, 2385, 50 };
const juce::Identifier meterImageNumber ("meterImageNumber");
} // namespace

//==============================================================================
QELGenericEditor::QELGenericEditor (QELDevice& deviceToUse, ImageManager& images, juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state),
      device (deviceToUse),
      imageManager (&images)
{
    menuImage = juce::ImageCache::getFromMemory (BinaryData::Menu_png, BinaryData::Menu_pngSize);
    menuDownImage = juce::ImageCache::getFromMemory (BinaryData::Menu_Down_png, BinaryData::Menu_Down_pngSize);

    backgroundImage = images.getBackgroundImage();
    background = std::make_unique<QEL::BackgroundImage> (backgroundImage);
    knobStripImage = images.knobStripImage.get();
    knobOnImage = images.knobOnImage.get();
    knobOffImage = images.knobOffImage.get();

    auto& root = valueTreeState.state;
    // Seeded only when absent, so a value already in the tree is kept.
    if (! root.hasProperty (meterImageNumber))
        root.setProperty (meterImageNumber, 0, nullptr);

    recreatePresetPanel();

    menuButton = std::make_unique<juce::ImageButton> ("MenuButton");
    const auto numKnobs = device.getNumKnobs();
    const auto numButtons = device.getNumButtons();

    addAndMakeVisible (*background);
    addAndMakeVisible (*menuButton);
    menuButton->setImages (true, true, false,
                           menuImage, 1.0f, juce::Colours::transparentBlack,
                           menuButton->getState() == juce::Button::buttonDown ? menuDownImage : menuImage, 1.0f, juce::Colours::transparentBlack,
                           menuDownImage, 1.0f, juce::Colours::transparentBlack,
                           0.0f);

    // Widgets are added in record order, so knobWidgets[i] and switchButtons[i] belong to record
    // i, which resized() relies on.
    for (int i = 0; i < numKnobs; ++i)
        addKnobWidget (i);

    for (int i = 0; i < numButtons; ++i)
        addSwitchButton (i);

    buildSettingsPages();

    // From here on deviceIpValue reads and writes the tree's DEVICE_IP property, which
    // applyEnteredAddress compares against and assigns through.
    deviceIpValue.referTo (root.getPropertyAsValue (QEL::IDs::DEVICE_IP, nullptr));
}

QELGenericEditor::~QELGenericEditor()
{
    // Stopped first so no timer callback repaints an editor that is being taken apart.
    stopTimer();

    // Each slider drops its pointer to the member look-and-feel, so that object is not destroyed
    // while a slider still uses it.
    for (auto* widget : knobWidgets)
        widget->slider.setLookAndFeel (nullptr);

    // The attachments hold references to the sliders and buttons, so they are destroyed before the
    // widgets are.
    sliderAttachments.clear();
    buttonAttachments.clear();
    knobWidgets.clear();
    switchButtons.clear();
    setLookAndFeel (nullptr);

    // Detaching the Value ends its link to the tree's DEVICE_IP property.
    deviceIpValue.referTo (juce::Value());
    background.reset();
    settingsControls.clear();
    deviceSettings.reset();
    pluginSettings.reset();
    menuButton.reset();
    presetPanel.reset();
}

//==============================================================================
void QELGenericEditor::addKnobWidget (int index)
{
    const auto* record = device.getKnobParameters (index);
    const auto id = record->parameterID.getParamID();
    // The PARAM child whose id matches; an invalid tree if there is none.
    const auto node = valueTreeState.state.getChildWithProperty ("id", id);

    auto* widget = new QEL::SliderWithOverrideLED (node);
    // The attachment keeps the slider and the host parameter in step both ways.
    sliderAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (valueTreeState, id, widget->slider));

    widget->slider.setLookAndFeel (&lookAndFeel);
    // Every knob shares the one look-and-feel, so the same strip image is set again for each knob;
    // with no strip loaded, an empty image is passed.
    lookAndFeel.setKnobImage (knobStripImage != nullptr ? *knobStripImage : juce::Image());
    widget->slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    widget->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

    // Redrawn from a cache unless the knob itself changes, so the periodic repaint stays cheap.
    widget->setBufferedToImage (true);
    addAndMakeVisible (widget);
    knobWidgets.add (widget);
}

void QELGenericEditor::addSwitchButton (int index)
{
    auto* button = new juce::ImageButton();
    const auto id = device.getButtonParameters (index)->parameterID.getParamID();
    // The attachment moves the button's toggle state to and from the bool parameter;
    // setClickingTogglesState below makes a click latch instead of springing back.
    buttonAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (valueTreeState, id, *button));

    // The pressed picture shows while the switch is on: the unit's lamp goes dark when engaged.
    const auto lit = knobOnImage != nullptr ? *knobOnImage : juce::Image();
    const auto unlit = knobOffImage != nullptr ? *knobOffImage : juce::Image();
    button->setImages (true, true, true,
                       lit, 1.0f, juce::Colours::transparentBlack,
                       lit, 1.0f, juce::Colours::transparentBlack,
                       unlit, 1.0f, juce::Colours::transparentBlack,
                       0.0f);
    button->setClickingTogglesState (true);
    button->setBufferedToImage (true);

    addAndMakeVisible (button);
    switchButtons.add (button);
}

void QELGenericEditor::buildSettingsPages()
{
    // The sliders show what is stored and write only when moved.
    deviceSettings = std::make_unique<juce::Component> ("DeviceSettings");
    // settingsControls owns each control; the pages hold them only as children.
    auto* brightness = settingsControls.add (new LabeledSlider (QEL::IDs::BRIGHTNESS_SCREEN_AND_LED, valueTreeState));
    static_cast<LabeledSlider*> (brightness)->setText ("Brightness Screen & LED");
    deviceSettings->addAndMakeVisible (brightness);

    pluginSettings = std::make_unique<juce::Component> ("PlugInSettings");
    for (const auto& property : { QEL::IDs::knobResolutionSetting, QEL::IDs::LIMIT_FPS, QEL::IDs::PLUGIN_SIZE })
        pluginSettings->addAndMakeVisible (settingsControls.add (new LabeledSlider (property, valueTreeState)));

    // Owned along with the sliders but, not being a LabeledSlider, it is never returned by
    // getSettingsSlider.
    pluginSettings->addAndMakeVisible (settingsControls.add (new juce::ToggleButton ("Ignore Empty Presets (ProTools Only)")));
}

LabeledSlider* QELGenericEditor::getSettingsSlider (const juce::Identifier& property) const
{
    // A linear search by component name against the property's text: controls that are not sliders
    // are skipped, and nullptr comes back when nothing matches.
    for (auto* control : settingsControls)
        if (auto* slider = dynamic_cast<LabeledSlider*> (control))
            if (slider->getName() == property.toString())
                return slider;
    return nullptr;
}

void QELGenericEditor::recreatePresetPanel()
{
    // Assigning the new panel destroys the old one, which leaves this editor as it goes, so only
    // one preset panel is ever a child.
    presetPanel = std::make_unique<juce::Component> ("PresetPanel");
    addAndMakeVisible (*presetPanel);
    presetPanel->setBounds (presetPanelBounds);
}

//==============================================================================
void QELGenericEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void QELGenericEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Starts below the 50-pixel preset bar and takes 90% of the height: at height 1000 it spans y
    // 50 to 950, and the black fill from paint() shows wherever it does not reach.
    background->setBounds (0, 50, w, (int) ((float) h * 0.9f));
    presetPanel->setBounds (presetPanelBounds);
    menuButton->setBounds (15, 8, 52, 37);

    // Bounded by both counts, so a record without a widget, or a widget without a record, is
    // skipped.
    for (int i = 0; i < device.getNumKnobs() && i < knobWidgets.size(); ++i)
        knobWidgets[i]->setBounds (device.getKnobParameters (i)->bounds);

    for (int i = 0; i < switchButtons.size(); ++i)
        switchButtons[i]->setBounds (device.getButtonParameters (i)->bounds);

    // The needle is placed only when a meter exists, and the second meter only when dual mono is
    // shown.
    if (auto* meter = getVUMeterComponent())
    {
        meter->setBounds (getMeterPosition().toNearestInt());
        if (auto* needle = getVUMeterNeedleComponent())
            needle->setBounds (getNeedlePosition().toNearestInt());
    }

    if (showDualMonoMeter)
        if (auto* second = getDMVUMeterComponent())
            second->setBounds (getDMMeterPosition().toNearestInt());
}

//==============================================================================
int QELGenericEditor::repaintIntervalMs (const juce::var& limitFps)
{
    // A void setting reads as 0. Traced: 0 or void gives 1000 / 30 = 33 ms; 45 gives 22 ms; 120 is
    // capped at 60 and gives 16 ms; a negative value falls back to 33 ms.
    const auto fps = limitFps.isVoid() ? 0 : (int) static_cast<double> (limitFps);
    return 1000 / (fps > 0 ? juce::jmin (fps, maxFramesPerSecond) : defaultFramesPerSecond);
}

void QELGenericEditor::timerCallback()
{
    // Restarted on every tick, so a change to LIMIT_FPS takes effect on the next frame without a
    // separate listener.
    stopTimer();
    repaint();
    startTimer (repaintIntervalMs (valueTreeState.state[QEL::IDs::LIMIT_FPS]));
}

//==============================================================================
bool QELGenericEditor::isPlausibleAddress (const juce::String& text)
{
    // Checks characters and dot count only, not the size of each part: "10" fails the wildcard,
    // and any letter fails the character test.
    return text.isNotEmpty() && text.containsOnly ("0123456789.") && text.matchesWildcard ("*.*.*.*", true);
}

void QELGenericEditor::handleMenuResult (int result)
{
    if (result != 6)
        return;

    auto* window = new juce::AlertWindow ("Set IP Address", {}, juce::MessageBoxIconType::NoIcon);
    // The field starts with the current DEVICE_IP text.
    window->addTextEditor ("text", deviceIpValue.toString(), "Enter value", false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The dialog outlives this call, so the callback goes through a weak reference and skips the
    // editor if it has been deleted; the final true hands the window's deletion to the modal
    // manager.
    juce::WeakReference<QELGenericEditor> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int answer)
                             {
                                 // Cancel or Escape (answer 0) passes an empty string on.
                                 const auto text = answer == 1 ? window->getTextEditorContents ("text") : juce::String();
                                 if (self != nullptr)
                                     self->applyEnteredAddress (text);
                             }),
                             true);
}

void QELGenericEditor::applyEnteredAddress (const juce::String& text)
{
    const juce::var entered (text);
    // An unchanged entry does nothing: no check, no message, no probe.
    if (entered == deviceIpValue.getValue())
        return;

    if (! isPlausibleAddress (text))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Invalid IP",
                                                "The entered IP address is not valid. Please try again.");
        return;
    }

    // Written through DEVICE_IP in the tree first, then handed to the device; the preset panel is
    // then rebuilt empty.
    deviceIpValue = text;
    device.setIPAddress (text);
    recreatePresetPanel();
}
