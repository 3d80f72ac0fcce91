#include "QELGenericEditor.h"

namespace
{
// The preset bar leaves the right of its row to the A/B switch and the status line.
const juce::Rectangle<int> presetPanelBounds { 80, 0, 1240, 50 };
const juce::Rectangle<int> compareBarBounds { 1320, 0, 400, 50 };
const juce::Rectangle<int> statusLineBounds { 1724, 3, 733, 44 };
const juce::Identifier meterImageNumber ("meterImageNumber");
} // namespace

//==============================================================================
QELGenericEditor::QELGenericEditor (QELDevice& deviceToUse, ImageManager& images, juce::AudioProcessorValueTreeState& state)
    : valueTreeState (state),
      device (deviceToUse),
      imageManager (&images)
{
    // What the editor shows at any size starts decoding now, on the decoding
    // threads, while the components are built (the first editor of the
    // process decodes, the others find it done). The front panel waits for
    // the first paint: only then is the size it is drawn at known, and only
    // the panel for that size is decoded.
    images.prefetch (knobPositionsShown (images.getNumKnobFrames()));
    menuImage = images.getMenuImage (false);
    menuDownImage = images.getMenuImage (true);
    const auto share = [&images] (int parts, std::function<void (int)> part) { images.getPictures().share (parts, std::move (part)); };
    background = std::make_unique<QEL::BackgroundImage> (
        QEL::SharpPictures::Source { images.getBackgroundSize(), [&images] { return images.getBackgroundImage(); }, share },
        QEL::SharpPictures::Source { images.getDenseBackgroundSize(), [&images] { return images.getDenseBackgroundImage(); }, share });
    lookAndFeel.setKnobFrames (images.getNumKnobFrames(), [&images] (int index) { return images.getKnobFrame (index); });

    auto& root = valueTreeState.state;
    if (! root.hasProperty (meterImageNumber))
        root.setProperty (meterImageNumber, 0, nullptr);

    recreatePresetPanel();

    menuButton = std::make_unique<QEL::KeyboardImageButton> ("MenuButton");
    menuButton->setTitle ("Menu");
    menuButton->setTooltip ("Menu (F10)");
    const auto numKnobs = device.getNumKnobs();
    const auto numButtons = device.getNumButtons();

    addAndMakeVisible (*background);
    addAndMakeVisible (*menuButton);
    menuButton->setImages (true, true, false,
                           menuImage, 1.0f, juce::Colours::transparentBlack,
                           menuButton->getState() == juce::Button::buttonDown ? menuDownImage : menuImage, 1.0f, juce::Colours::transparentBlack,
                           menuDownImage, 1.0f, juce::Colours::transparentBlack,
                           0.0f);
    menuButton->setDenseImages ([&images] (bool down) { return images.getDenseMenuImage (down); });

    for (int i = 0; i < numKnobs; ++i)
        addKnobWidget (i);

    for (int i = 0; i < numButtons; ++i)
        addSwitchButton (i);

    buildSettingsPages();

    deviceIpValue.referTo (root.getPropertyAsValue (QEL::IDs::DEVICE_IP, nullptr));
    editorMenu = std::make_unique<EditorMenu> (device, valueTreeState, deviceIpValue, *settingsWindow,
                                               [this] { recreatePresetPanel(); });

    // The recall sheet prints the front panel as drawn, below the preset bar's row.
    editorMenu->panelToPrint = [this] { return static_cast<juce::Component*> (this); };
    editorMenu->panelArea = { 0, presetPanelBounds.getBottom(), 2465, 400 };

    statusLine = std::make_unique<QEL::StatusLine> (device, valueTreeState.state, [this] { editorMenu->showAddressDialog(); });
    addAndMakeVisible (*statusLine);

    if (auto* session = device.findEditSession())
    {
        compareBar = std::make_unique<QEL::CompareBar> (*session);
        addAndMakeVisible (*compareBar);
        compareBar->setBounds (compareBarBounds);
        compareBar->setExplicitFocusOrder (101); // after the preset bar
    }

    applyFocusOrder();

    // Value notifications arrive on the message thread, whoever wrote the tree.
    knobResolutionValue.referTo (root.getPropertyAsValue (QEL::IDs::KNOB_RESOLUTION, nullptr));
    knobResolutionValue.addListener (this);
    applyKnobResolution();
}

QELGenericEditor::~QELGenericEditor()
{
    // Closed during a drag (the host shut the window, the instance went):
    // the gesture ends here, or the session would record nothing more and
    // the host would keep the parameter touched.
    if (! knobsInDrag.isEmpty())
    {
        auto* session = device.findEditSession();
        for (const auto i : knobsInDrag)
        {
            if (session != nullptr)
                session->endGesture (! dragByMouse);
            // The slider's attachment began the host's gesture; it ends none when it goes.
            if (auto* parameter = valueTreeState.getParameter (device.getKnobParameters (i)->parameterID.getParamID()))
                parameter->endChangeGesture();
        }
        knobsInDrag.clear();
    }

    for (auto* widget : knobWidgets)
    {
        widget->slider.removeListener (this);
        widget->slider.setLookAndFeel (nullptr);
    }
    for (auto* button : switchButtons)
        button->removeListener (this);
    compareBar.reset();

    sliderAttachments.clear();
    buttonAttachments.clear();
    knobWidgets.clear();
    switchButtons.clear();
    setLookAndFeel (nullptr);

    knobResolutionValue.removeListener (this);
    knobResolutionValue.referTo (juce::Value());
    deviceIpValue.referTo (juce::Value());
    background.reset();
    statusLine.reset();
    // Before the settings window it opens; takes an open about box down.
    editorMenu.reset();
    settingsWindow.reset();
    deviceSettings.reset();
    pluginSettings.reset();
    menuButton.reset();
    presetPanel.reset();
}

//==============================================================================
std::vector<int> QELGenericEditor::knobPositionsShown (int numFrames) const
{
    // As the knobs will show their parameters: the attachment gives a slider
    // its parameter's range.
    std::vector<int> shown;
    for (int i = 0; i < device.getNumKnobs(); ++i)
    {
        if (auto* parameter = valueTreeState.getParameter (device.getKnobParameters (i)->parameterID.getParamID()))
        {
            const auto& range = parameter->getNormalisableRange();
            shown.push_back (LookAndFeelSlider::frameIndex (parameter->convertFrom0to1 (parameter->getValue()), range.start, range.end, numFrames));
        }
    }
    return shown;
}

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
    widget->slider.setTitle (record->name); // what a screen reader says
    widget->slider.addListener (this);
    // A hand move on the unit under way ends before the editor's gesture begins.
    widget->slider.onBeforeGesture = [this, id] { device.editorTakesControl (id); };
    widget->setTitle (record->name);

    // No cache of its own: its picture is kept reduced to the size drawn
    // (SharpPictures), so a repaint copies pixels, where a cache would be a
    // second copy filled and interpolated onto the window on the first frame.
    addAndMakeVisible (widget);
    knobWidgets.add (widget);
}

void QELGenericEditor::addSwitchButton (int index)
{
    auto* button = new QEL::KeyboardImageButton (device.getButtonParameters (index)->name);
    button->setTitle (device.getButtonParameters (index)->name);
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
    button->addListener (this);

    addAndMakeVisible (button);
    switchButtons.add (button);
}

void QELGenericEditor::buildSettingsPages()
{
    // The sliders show the values in force, in the units a person reads, and
    // write only when moved.
    deviceSettings = std::make_unique<DeviceSettingsComponent> (valueTreeState);
    deviceSettings->brightnessSlider = std::make_unique<LabeledSlider> (QEL::IDs::BRIGHTNESS_SCREEN_AND_LED, valueTreeState);
    auto& brightness = *deviceSettings->brightnessSlider;
    brightness.setText ("Brightness Screen & LED");
    brightness.setRange (0.0, 10.0, 0.01);
    brightness.setUnit ({}, -1); // 0.5 reads 0.5
    deviceSettings->addAndMakeVisible (brightness);

    // One name for the knob resolution: KNOB_RESOLUTION, the identifier the
    // tree declares. Shown as the drag for a knob's full travel.
    pluginSettings = std::make_unique<PlugInSettingsComponent> (valueTreeState);
    pluginSettings->knobResolutionSlider = std::make_unique<LabeledSlider> (QEL::IDs::KNOB_RESOLUTION, valueTreeState);
    auto& resolution = *pluginSettings->knobResolutionSlider;
    resolution.setText ("Knob Resolution");
    resolution.setRange (dragSensitivityFor (0), dragSensitivityFor (maxKnobResolution), pixelsPerResolutionStep);
    resolution.setUnit ("px", 0);
    resolution.setMapping ({ [] (const juce::var& stored) { return (double) dragSensitivityFor (stored); },
                             [] (double pixels)
                             { return juce::var ((double) juce::roundToInt ((pixels - dragSensitivityFor (0)) / pixelsPerResolutionStep)); } });

    pluginSettings->fpsSlider = std::make_unique<LabeledSlider> (QEL::IDs::LIMIT_FPS, valueTreeState);
    auto& fps = *pluginSettings->fpsSlider;
    fps.setText ("Frame Rate Limit");
    fps.setRange (1.0, maxFramesPerSecond, 1.0);
    fps.setUnit ("fps", 0);
    fps.setMapping ({ [] (const juce::var& stored) { return (double) framesPerSecondFor (stored); },
                      [] (double shown) { return juce::var (juce::roundToInt (shown)); } });

    // The size in tenths of the design size as stored, shown in per cent;
    // with none stored, the window's own scale.
    pluginSettings->sizeSlider = std::make_unique<LabeledSlider> (QEL::IDs::PLUGIN_SIZE, valueTreeState);
    auto& size = *pluginSettings->sizeSlider;
    size.setText ("Plug-In Size");
    size.setRange (25.0, 200.0, 1.0);
    size.setUnit ("%", 0);
    size.setMapping ({ [this] (const juce::var& stored)
                       {
                           const auto tenths = stored.isVoid() ? 0.0 : static_cast<double> (stored);
                           if (tenths > 0.0)
                               return juce::jlimit (25.0, 200.0, tenths * 10.0);
                           return (double) juce::roundToInt (100.0 * std::abs ((double) getTransform().mat00));
                       },
                       [] (double percent) { return juce::var (percent / 10.0); } });

    for (auto* slider : { &resolution, &fps, &size })
        pluginSettings->addAndMakeVisible (*slider);

    settingsWindow = std::make_unique<SettingsWindow> (*this);
    settingsWindow->addPage ("Device", *deviceSettings);
    settingsWindow->addPage ("Plug-In", *pluginSettings);
    // What was stored or resized while it was closed shows when it opens.
    settingsWindow->onShow = [this]
    {
        for (auto* slider : { deviceSettings->brightnessSlider.get(), pluginSettings->knobResolutionSlider.get(),
                              pluginSettings->fpsSlider.get(), pluginSettings->sizeSlider.get() })
            slider->showStoredValue();
    };
}

LabeledSlider* QELGenericEditor::getSettingsSlider (const juce::Identifier& property) const
{
    for (auto* slider : { deviceSettings->brightnessSlider.get(), pluginSettings->knobResolutionSlider.get(),
                          pluginSettings->fpsSlider.get(), pluginSettings->sizeSlider.get() })
        if (slider != nullptr && slider->getName() == property.toString())
            return slider;
    return nullptr;
}

void QELGenericEditor::followReplacedTree()
{
    QEL_ASSERT_MESSAGE_THREAD;
    auto& root = valueTreeState.state;

    // The knobs' nodes are found again by their parameter id.
    for (int i = 0; i < knobWidgets.size() && i < device.getNumKnobs(); ++i)
        knobWidgets[i]->followNode (root.getChildWithProperty ("id", device.getKnobParameters (i)->parameterID.getParamID()));

    deviceIpValue.referTo (root.getPropertyAsValue (QEL::IDs::DEVICE_IP, nullptr));
    knobResolutionValue.referTo (root.getPropertyAsValue (QEL::IDs::KNOB_RESOLUTION, nullptr));
    applyKnobResolution();

    for (auto* slider : { deviceSettings->brightnessSlider.get(), pluginSettings->knobResolutionSlider.get(),
                          pluginSettings->fpsSlider.get(), pluginSettings->sizeSlider.get() })
        if (slider != nullptr)
            slider->showStoredValue();
}

void QELGenericEditor::sliderDragStarted (juce::Slider* slider)
{
    auto* session = device.findEditSession();
    for (int i = 0; i < knobWidgets.size(); ++i)
        if (&knobWidgets[i]->slider == slider)
        {
            // A key turns the knob as a drag without a mouse button.
            dragByMouse = juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
            knobsInDrag.addIfNotAlreadyThere (i);
            if (session != nullptr)
                session->beginGesture (device.getKnobParameters (i)->name);
        }
}

void QELGenericEditor::sliderDragEnded (juce::Slider* slider)
{
    auto* session = device.findEditSession();
    for (int i = 0; i < knobWidgets.size(); ++i)
        if (&knobWidgets[i]->slider == slider && knobsInDrag.contains (i))
        {
            knobsInDrag.removeFirstMatchingValue (i);
            if (session != nullptr)
                session->endGesture (! dragByMouse);
        }
}

void QELGenericEditor::buttonClicked (juce::Button* button)
{
    auto* session = device.findEditSession();
    // Only the user's own presses: the button also hears its parameter follow the host.
    for (int i = 0; session != nullptr && i < switchButtons.size(); ++i)
        if (switchButtons[i] == button && switchButtons[i]->isUserClick())
        {
            const auto id = device.getButtonParameters (i)->parameterID.getParamID();
            session->switchPressed (id.substring (device.getParameterIdPrefix().length()).getIntValue(), button->getToggleState());
        }
}

void QELGenericEditor::recreatePresetPanel()
{
    if (auto* manager = device.getPresetManager())
        presetPanel = std::make_unique<Gui::PresetPanel> (*manager);
    else
        presetPanel = std::make_unique<juce::Component>();
    presetPanel->setName ("PresetPanel");
    presetPanel->setTitle ("Presets");
    addAndMakeVisible (*presetPanel);
    presetPanel->setBounds (presetPanelBounds);
    // After the menu and the unit's controls in Tab order.
    presetPanel->setExplicitFocusOrder (100);
}

void QELGenericEditor::applyFocusOrder()
{
    // Tab goes through the panel as the unit's front reads: the menu, then
    // every knob and switch from left to right (top to bottom where two
    // share a column), then the preset bar.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setTitle ("Vardo RC");
    menuButton->setExplicitFocusOrder (1);

    std::vector<std::pair<juce::Rectangle<int>, juce::Component*>> controls;
    for (int i = 0; i < knobWidgets.size(); ++i)
        controls.emplace_back (device.getKnobParameters (i)->bounds, knobWidgets[i]);
    for (int i = 0; i < switchButtons.size(); ++i)
        controls.emplace_back (device.getButtonParameters (i)->bounds, switchButtons[i]);
    std::stable_sort (controls.begin(), controls.end(), [] (const auto& a, const auto& b)
                      {
                          const auto ax = a.first.getCentreX() / 40, bx = b.first.getCentreX() / 40;
                          return ax != bx ? ax < bx : a.first.getY() < b.first.getY();
                      });
    int order = 2;
    for (auto& [bounds, control] : controls)
        control->setExplicitFocusOrder (order++);
}

//==============================================================================
void QELGenericEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void QELGenericEditor::resized()
{
    const auto w = getWidth(), h = getPanelHeight();
    background->setBounds (0, 50, w, (int) ((float) h * 0.9f));
    presetPanel->setBounds (presetPanelBounds);
    statusLine->setBounds (statusLineBounds);
    if (compareBar != nullptr)
        compareBar->setBounds (compareBarBounds);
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
    const auto steps = knobResolution.isVoid() ? 0.0 : juce::jlimit (0.0, (double) maxKnobResolution, static_cast<double> (knobResolution));
    return 250 + juce::roundToInt (steps * pixelsPerResolutionStep);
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

int QELGenericEditor::framesPerSecondFor (const juce::var& limitFps)
{
    const auto fps = limitFps.isVoid() ? 0 : (int) static_cast<double> (limitFps);
    return fps > 0 ? juce::jmin (fps, maxFramesPerSecond) : defaultFramesPerSecond;
}

int QELGenericEditor::repaintIntervalMs (const juce::var& limitFps)
{
    return 1000 / framesPerSecondFor (limitFps);
}
