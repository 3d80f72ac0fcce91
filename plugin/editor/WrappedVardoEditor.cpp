#include "WrappedVardoEditor.h"

namespace QEL
{
WrappedVardoEditor::WrappedVardoEditor (QELDevice& device, VardoImageManager& images, juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor (device),
      deviceEditor (device, images, state),
      parameterState (state),
      deviceProcessor (device)
{
    addAndMakeVisible (deviceEditor);
    appProperties.setStorageParameters (getScaleFileOptions());
    getConstrainer()->setFixedAspectRatio (aspectRatio);

    // The project's size first, then the size this user last chose.
    chosenScale = scaleForPluginSize (parameterState.state[IDs::PLUGIN_SIZE]);
    if (auto* settings = getScaleSettings(); chosenScale <= 0.0 && settings != nullptr && settings->containsKey (scaleFactorKey))
        chosenScale = juce::jlimit (0.0, maxScale, settings->getDoubleValue (scaleFactorKey, 0.0));
    if (chosenScale > 0.0)
        chosenScale = juce::jmax (minScale, chosenScale);

    setResizable (true, true);
    setWantsKeyboardFocus (true);
    setTitle ("Vardo RC");
    fitTo (displayNow());
    showRealSize();
    parameterState.state.addListener (this);
}

WrappedVardoEditor::~WrappedVardoEditor()
{
    parameterState.state.removeListener (this);
    appProperties.closeFiles();
}

juce::PropertiesFile::Options WrappedVardoEditor::getScaleFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "VARDORC";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_MAC
    options.commonToAllUsers = true;
   #elif JUCE_WINDOWS
    // The user's own %APPDATA%\Morvane\VARDORC.settings.
    options.commonToAllUsers = false;
    options.folderName = "Morvane";
   #else
    // Never outside the user's home: ~/.config/VARDORC.settings.
    options.commonToAllUsers = false;
    options.folderName = "~/.config";
   #endif
    return options;
}

juce::PropertiesFile* WrappedVardoEditor::getScaleSettings()
{
   #if JUCE_MAC
    return appProperties.getCommonSettings (true);
   #else
    return appProperties.getUserSettings();
   #endif
}

double WrappedVardoEditor::scaleForPluginSize (const juce::var& pluginSize)
{
    const auto tenths = pluginSize.isVoid() ? 0.0 : static_cast<double> (pluginSize);
    if (! (tenths > 0.0))
        return 0.0;
    return juce::jlimit (minScale, maxScale, tenths / 10.0);
}

double WrappedVardoEditor::fittingScale (juce::Rectangle<int> workArea, double share, juce::Point<int> frameAround)
{
    if (workArea.isEmpty())
        return 1.0;
    const auto scale = juce::jmin ((share * workArea.getWidth() - frameAround.x) / VardoEditor::designWidth,
                                   (share * workArea.getHeight() - frameAround.y) / VardoEditor::designHeight);
    // Whole per cent, as the settings page shows it.
    return juce::jlimit (minScale, maxScale, std::floor (scale * 100.0) / 100.0);
}

const juce::Displays::Display* WrappedVardoEditor::displayNow() const
{
    auto& displays = juce::Desktop::getInstance().getDisplays();
    // On the screen: the display the window is on. Before: where the host
    // will most likely open it, under the mouse, else the main display.
    if (isShowing())
        if (auto* d = displays.getDisplayForRect (getScreenBounds()))
            return d;
    if (auto* d = displays.getDisplayForPoint (juce::Desktop::getMousePosition()))
        return d;
    return displays.getPrimaryDisplay();
}

void WrappedVardoEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    if (newScale > 0.0f && std::abs (newScale - (float) hostScale) > 0.001f)
    {
        hostScale = newScale;
        fitTo (displayNow());
        showRealSize();
    }
}

void WrappedVardoEditor::fitTo (const juce::Displays::Display* display)
{
    fittedArea = display != nullptr ? display->userArea : juce::Rectangle<int>();
    // In the editor's own units: a host that scales the window by 2 has half the room.
    const auto area = (fittedArea.toDouble() / hostScale).toNearestInt();

    // Never larger than the work area, whichever way the window is resized.
    const auto largest = fittingScale (area, 1.0, frame);
    getConstrainer()->setSizeLimits (juce::roundToInt (VardoEditor::designWidth * minScale),
                                     juce::roundToInt (VardoEditor::designHeight * minScale),
                                     juce::roundToInt (VardoEditor::designWidth * largest),
                                     juce::roundToInt (VardoEditor::designHeight * largest));

    // A chosen size is kept while the work area holds it; a default one fills 90 %.
    applyScale (chosenScale > 0.0 ? juce::jmin (chosenScale, largest) : fittingScale (area, screenShare, frame));
}

void WrappedVardoEditor::applyScale (double scale)
{
    const juce::ScopedValueSetter<bool> ours (applyingSize, true);
    setSize (juce::roundToInt (VardoEditor::designWidth * scale), juce::roundToInt (VardoEditor::designHeight * scale));
}

void WrappedVardoEditor::showRealSize()
{
    // The settings page shows the size the window really has.
    auto& tree = parameterState.state;
    if (! tree.hasProperty (IDs::PLUGIN_SIZE) && chosenScale <= 0.0)
        return;
    const auto tenths = std::round (getScale() * 100.0) / 10.0;
    if (tree.hasProperty (IDs::PLUGIN_SIZE) && std::abs ((double) tree[IDs::PLUGIN_SIZE] - tenths) < 0.05)
        return;
    const juce::ScopedValueSetter<bool> ours (writingPluginSize, true);
    tree.setProperty (IDs::PLUGIN_SIZE, tenths, nullptr);
}

void WrappedVardoEditor::parentHierarchyChanged()
{
    // Now in a window: fitted again to the display it really opened on, with
    // the window's own frame counted in.
    if (! isShowing())
        return;
    juce::Point<int> around;
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        const auto own = getScreenBounds(), whole = top->getScreenBounds();
        around = { juce::jmax (0, whole.getWidth() - own.getWidth()), juce::jmax (0, whole.getHeight() - own.getHeight()) };
    }
    if (auto* display = displayNow(); display != nullptr && (display->userArea != fittedArea || around != frame))
    {
        frame = around;
        fitTo (display);
        showRealSize();
    }
}

void WrappedVardoEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The slider writes on the message thread; other writers of the tree
    // (the receiver thread) never touch this property.
    if (property != IDs::PLUGIN_SIZE || tree != parameterState.state || writingPluginSize
        || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto scale = scaleForPluginSize (tree[property]);
    if (scale <= 0.0)
        return;
    chosenScale = scale;
    if (auto* settings = getScaleSettings())
        settings->setValue (scaleFactorKey, scale);
    fitTo (displayNow());
    showRealSize();
}

void WrappedVardoEditor::valueTreeRedirected (juce::ValueTree& tree)
{
    // A project opens: its size, if it keeps one, fitted to this display.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (const auto scale = scaleForPluginSize (tree[IDs::PLUGIN_SIZE]); scale > 0.0)
    {
        chosenScale = scale;
        fitTo (displayNow());
    }
    showRealSize();
}

bool WrappedVardoEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == menuKey)
    {
        if (auto* button = deviceEditor.getMenuButton())
        {
            button->grabKeyboardFocus();
            deviceEditor.getMenu().showMenu (*button);
        }
        return true;
    }

    // As in every desktop program: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo;
    // Ctrl+Shift+C and Ctrl+Shift+V copy and paste the settings (plain Ctrl+C
    // and Ctrl+V stay with text boxes).
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() && ! mods.isAltDown())
    {
        const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
        auto& menu = deviceEditor.getMenu();
        if (letter == 'Z' && ! mods.isShiftDown()) { menu.undo(); return true; }
        if ((letter == 'Z' && mods.isShiftDown()) || (letter == 'Y' && ! mods.isShiftDown())) { menu.redo(); return true; }
        if (letter == 'C' && mods.isShiftDown()) { menu.copySettings(); return true; }
        if (letter == 'V' && mods.isShiftDown()) { menu.pasteSettings(); return true; }
    }

    if (key.getKeyCode() == juce::KeyPress::tabKey && hasKeyboardFocus (false))
    {
        if (auto* button = deviceEditor.getMenuButton())
            button->grabKeyboardFocus();
        return true;
    }
    return false;
}

void WrappedVardoEditor::paint (juce::Graphics& g)
{
    g.fillAll();
}

void WrappedVardoEditor::resized()
{
    const auto scale = (float) getScale();

    // A size we did not set ourselves is the user's (a corner drag, the host).
    if (! applyingSize && getWidth() > 0)
    {
        chosenScale = getScale();
        if (auto* settings = getScaleSettings())
            settings->setValue (scaleFactorKey, chosenScale);
        showRealSize();
    }

    deviceEditor.setTransform (juce::AffineTransform::scale (scale));
    deviceEditor.setBounds (0, 0, VardoEditor::designWidth, VardoEditor::designHeight);

    // With no size stored the setting shows the window's own.
    if (auto* slider = deviceEditor.getSettingsSlider (IDs::PLUGIN_SIZE))
        slider->showStoredValue();
}
} // namespace QEL
