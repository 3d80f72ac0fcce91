#include "QELGenericEditor.h"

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
    // The first editor of the process decodes what it shows here; the knob
    // positions wait until a knob is painted.
    menuImage = images.getMenuImage (false);
    menuDownImage = images.getMenuImage (true);
    background = std::make_unique<QEL::BackgroundImage> (images.getBackgroundImage());
    lookAndFeel.setKnobFrames (images.getNumKnobFrames(), [&images] (int index) { return images.getKnobFrame (index); });

    auto& root = valueTreeState.state;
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

    for (int i = 0; i < numKnobs; ++i)
        addKnobWidget (i);

    for (int i = 0; i < numButtons; ++i)
        addSwitchButton (i);

    buildSettingsPages();

    deviceIpValue.referTo (root.getPropertyAsValue (QEL::IDs::DEVICE_IP, nullptr));
    editorMenu = std::make_unique<EditorMenu> (device, valueTreeState, deviceIpValue, *settingsWindow,
                                               [this] { recreatePresetPanel(); });

    // Value notifications arrive on the message thread, whoever wrote the tree.
    knobResolutionValue.referTo (root.getPropertyAsValue (QEL::IDs::KNOB_RESOLUTION, nullptr));
    knobResolutionValue.addListener (this);
    applyKnobResolution();
}

QELGenericEditor::~QELGenericEditor()
{
    for (auto* widget : knobWidgets)
        widget->slider.setLookAndFeel (nullptr);

    sliderAttachments.clear();
    buttonAttachments.clear();
    knobWidgets.clear();
    switchButtons.clear();
    setLookAndFeel (nullptr);

    knobResolutionValue.removeListener (this);
    knobResolutionValue.referTo (juce::Value());
    deviceIpValue.referTo (juce::Value());
    background.reset();
    // Before the settings window it opens; takes an open about box down.
    editorMenu.reset();
    settingsWindow.reset();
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
    const auto node = valueTreeState.state.getChildWithProperty ("id", id);

    auto* widget = new QEL::SliderWithOverrideLED (node);
    sliderAttachments.add (new juce::AudioProcessorValueTreeState::SliderAttachment (valueTreeState, id, widget->slider));

    widget->slider.setLookAndFeel (&lookAndFeel);
    widget->slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    widget->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    widget->slider.setMouseDragSensitivity (dragSensitivityFor (valueTreeState.state[QEL::IDs::KNOB_RESOLUTION]));

    // Redrawn from a cache unless the knob itself changes: the meter's repaints beside it stay cheap.
    widget->setBufferedToImage (true);
    addAndMakeVisible (widget);
    knobWidgets.add (widget);
}

void QELGenericEditor::addSwitchButton (int index)
{
    auto* button = new juce::ImageButton();
    const auto id = device.getButtonParameters (index)->parameterID.getParamID();
    buttonAttachments.add (new juce::AudioProcessorValueTreeState::ButtonAttachment (valueTreeState, id, *button));

    // The pressed picture shows while the switch is on: the unit's lamp goes dark when engaged.
    const auto lit = imageManager->getSwitchImage (true);
    const auto unlit = imageManager->getSwitchImage (false);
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
    deviceSettings = std::make_unique<DeviceSettingsComponent> (valueTreeState);
    deviceSettings->brightnessSlider = std::make_unique<LabeledSlider> (QEL::IDs::BRIGHTNESS_SCREEN_AND_LED, valueTreeState);
    deviceSettings->brightnessSlider->setText ("Brightness Screen & LED");
    deviceSettings->addAndMakeVisible (*deviceSettings->brightnessSlider);

    // One name for the knob resolution: KNOB_RESOLUTION, the identifier the tree declares.
    pluginSettings = std::make_unique<PlugInSettingsComponent> (valueTreeState);
    pluginSettings->knobResolutionSlider = std::make_unique<LabeledSlider> (QEL::IDs::KNOB_RESOLUTION, valueTreeState);
    pluginSettings->knobResolutionSlider->setText ("Knob Resolution");
    pluginSettings->fpsSlider = std::make_unique<LabeledSlider> (QEL::IDs::LIMIT_FPS, valueTreeState);
    pluginSettings->fpsSlider->setText ("Frame Rate Limit (0 = " + juce::String (defaultFramesPerSecond) + ")");
    pluginSettings->fpsSlider->setRange (0.0, maxFramesPerSecond, 1.0);
    pluginSettings->sizeSlider = std::make_unique<LabeledSlider> (QEL::IDs::PLUGIN_SIZE, valueTreeState);
    pluginSettings->sizeSlider->setText ("Plug-In Size");
    for (auto* slider : { pluginSettings->knobResolutionSlider.get(), pluginSettings->fpsSlider.get(), pluginSettings->sizeSlider.get() })
        pluginSettings->addAndMakeVisible (*slider);

    settingsWindow = std::make_unique<SettingsWindow>();
    settingsWindow->addPage ("Device", *deviceSettings);
    settingsWindow->addPage ("Plug-In", *pluginSettings);
}

LabeledSlider* QELGenericEditor::getSettingsSlider (const juce::Identifier& property) const
{
    for (auto* slider : { deviceSettings->brightnessSlider.get(), pluginSettings->knobResolutionSlider.get(),
                          pluginSettings->fpsSlider.get(), pluginSettings->sizeSlider.get() })
        if (slider != nullptr && slider->getName() == property.toString())
            return slider;
    return nullptr;
}

void QELGenericEditor::recreatePresetPanel()
{
    if (auto* manager = device.getPresetManager())
        presetPanel = std::make_unique<Gui::PresetPanel> (*manager);
    else
        presetPanel = std::make_unique<juce::Component>();
    presetPanel->setName ("PresetPanel");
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
    background->setBounds (0, 50, w, (int) ((float) h * 0.9f));
    presetPanel->setBounds (presetPanelBounds);
    menuButton->setBounds (15, 8, 52, 37);

    for (int i = 0; i < device.getNumKnobs() && i < knobWidgets.size(); ++i)
        knobWidgets[i]->setBounds (device.getKnobParameters (i)->bounds);

    for (int i = 0; i < switchButtons.size(); ++i)
        switchButtons[i]->setBounds (device.getButtonParameters (i)->bounds);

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
int QELGenericEditor::dragSensitivityFor (const juce::var& knobResolution)
{
    const auto steps = knobResolution.isVoid() ? 0.0 : juce::jlimit (0.0, 10.0, static_cast<double> (knobResolution));
    return 250 + juce::roundToInt (steps * 75.0);
}

void QELGenericEditor::valueChanged (juce::Value&)
{
    applyKnobResolution();
}

void QELGenericEditor::applyKnobResolution()
{
    const auto pixels = dragSensitivityFor (knobResolutionValue.getValue());
    for (auto* widget : knobWidgets)
        widget->slider.setMouseDragSensitivity (pixels);
}

int QELGenericEditor::repaintIntervalMs (const juce::var& limitFps)
{
    const auto fps = limitFps.isVoid() ? 0 : (int) static_cast<double> (limitFps);
    return 1000 / (fps > 0 ? juce::jmin (fps, maxFramesPerSecond) : defaultFramesPerSecond);
}
