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

    // Value notifications arrive on the message thread, whoever wrote the tree.
    knobResolutionValue.referTo (root.getPropertyAsValue (QEL::IDs::KNOB_RESOLUTION, nullptr));
    knobResolutionValue.addListener (this);
    applyKnobResolution();
}

QELGenericEditor::~QELGenericEditor()
{
    stopTimer();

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
    // An open about box shows our logo: it goes first.
    delete aboutWindow.getComponent();
    settingsWindow.reset();
    deviceSettings.reset();
    pluginSettings.reset();
    aboutContent.reset();
    aboutLogo.reset();
    aboutLogoImage.reset();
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
    lookAndFeel.setKnobImage (knobStripImage != nullptr ? *knobStripImage : juce::Image());
    widget->slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    widget->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    widget->slider.setMouseDragSensitivity (dragSensitivityFor (valueTreeState.state[QEL::IDs::KNOB_RESOLUTION]));

    // Redrawn from a cache unless the knob itself changes, so the periodic repaint stays cheap.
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

void QELGenericEditor::timerCallback()
{
    stopTimer();
    repaint();
    startTimer (repaintIntervalMs (valueTreeState.state[QEL::IDs::LIMIT_FPS]));
}

//==============================================================================
bool QELGenericEditor::isPlausibleAddress (const juce::String& text)
{
    return QEL::isDottedQuad (text);
}

void QELGenericEditor::setUrlLauncher (UrlLauncher launcher)
{
    urlLauncher() = std::move (launcher);
}

QELGenericEditor::UrlLauncher& QELGenericEditor::urlLauncher()
{
    static UrlLauncher launcher = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
    return launcher;
}

void QELGenericEditor::launchUrl (const juce::URL& url)
{
    if (auto& launcher = urlLauncher())
        launcher (url);
}

juce::PopupMenu QELGenericEditor::createMenu() const
{
    juce::PopupMenu devices;
    const auto list = valueTreeState.state.getChildWithName (QEL::IDs::DEVICE_IP_LIST);
    for (int j = 0; j < list.getNumChildren(); ++j)
        devices.addItem (firstDeviceItem + j, list.getChild (j)[QEL::IDs::DEVICE_IP].toString());

    juce::PopupMenu result;
    result.addItem (showIpItem, "ShowIP");
    result.addItem (websiteItem, "Website");
    result.addItem (updatesItem, "Check for available Updates");
    result.addSubMenu ("Change Device", devices);
    result.addItem (settingsItem, "Settings");
    result.addItem (aboutItem, "About Us");
    result.addItem (setIpItem, "Set IP Manually");
    return result;
}

void QELGenericEditor::handleMenuResult (int result)
{
    switch (result)
    {
        case showIpItem:
            showMessage ("IP Address", valueTreeState.state[QEL::IDs::DEVICE_IP].toString(), juce::MessageBoxIconType::InfoIcon, "OK");
            break;

        case websiteItem:
        {
            const auto address = deviceIpValue.toString();
            if (address.isNotEmpty())
                launchUrl (juce::URL ("http://" + address));
            break;
        }

        case updatesItem:
            launchUrl (juce::URL (updatesUrl));
            break;

        case settingsItem:
            settingsWindow->showWindow();
            break;

        case aboutItem:
            showAboutBox();
            break;

        case setIpItem:
            showAddressDialog();
            break;

        default:
            if (result >= firstDeviceItem)
                switchToDevice (result - firstDeviceItem);
            break;
    }
}

juce::AlertWindow* QELGenericEditor::showMessage (const juce::String& title, const juce::String& message,
                                                 juce::MessageBoxIconType icon, const juce::String& buttonText,
                                                 juce::Component* extraContent)
{
    auto* window = new juce::AlertWindow (title, message, icon);
    window->setName (title);
    window->setDescription (message); // read out by screen readers
    if (extraContent != nullptr)
        window->addCustomComponent (extraContent);
    window->addButton (buttonText, 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, nullptr, true);
    return window;
}

juce::String QELGenericEditor::getAboutText() const
{
    return juce::String ("Version: ") + versionText + " \n"
         + "Serial: " + valueTreeState.state[QEL::IDs::SERIAL].toString() + " \n"
         + makerUrl;
}

void QELGenericEditor::showAboutBox()
{
    aboutContent = std::make_unique<juce::Component>();
    aboutLogoImage = std::make_unique<juce::Image> (juce::ImageCache::getFromMemory (BinaryData::Morvane_Logo_WHonGR_1200x371_png,
                                                                                    BinaryData::Morvane_Logo_WHonGR_1200x371_pngSize));
    aboutLogo = std::make_unique<QEL::BackgroundImage> (aboutLogoImage.get());
    aboutLogo->setSize (300, 100);
    aboutContent->setSize (300, 100);
    aboutContent->addAndMakeVisible (*aboutLogo);

    // The logo sits above the text; the window owns itself, the editor keeps the logo.
    aboutWindow = showMessage ("About Us", getAboutText(), juce::MessageBoxIconType::InfoIcon, "Close", aboutContent.get());
}

void QELGenericEditor::showAddressDialog()
{
    auto* window = new juce::AlertWindow ("Set IP Address", {}, juce::MessageBoxIconType::NoIcon);
    window->setName ("Set IP Address");
    window->addTextEditor ("text", deviceIpValue.toString(), "Enter value", false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::WeakReference<QELGenericEditor> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int answer)
                             {
                                 // Cancel leaves everything as it was.
                                 if (answer == 1 && self != nullptr)
                                     self->applyEnteredAddress (window->getTextEditorContents ("text"));
                             }),
                             true);
}

void QELGenericEditor::applyEnteredAddress (const juce::String& text)
{
    const juce::var entered (text);
    if (entered == deviceIpValue.getValue())
        return;

    if (! isPlausibleAddress (text))
    {
        showMessage ("Invalid IP", "The entered IP address is not valid. Please try again.", juce::MessageBoxIconType::WarningIcon, "OK");
        return;
    }

    deviceIpValue = text;
    device.setIPAddress (text);
    recreatePresetPanel();
}

void QELGenericEditor::switchToDevice (int listIndex)
{
    auto& root = valueTreeState.state;
    const auto list = root.getChildWithName (QEL::IDs::DEVICE_IP_LIST);
    const auto chosen = list.getChild (listIndex);

    // The list changed while the menu was open: the unit the user saw is gone,
    // and dropping the current one instead would surprise them.
    if (! chosen.isValid())
        return;

    const auto address = chosen[QEL::IDs::DEVICE_IP].toString();

    if (juce::var (address) == deviceIpValue.getValue())
        return;

    const auto entry = list.getChildWithProperty (QEL::IDs::DEVICE_IP, address);
    root.setProperty (QEL::IDs::SERIAL, entry[QEL::IDs::SERIAL], nullptr);
    device.setIPAddress (address);
    recreatePresetPanel();
}
