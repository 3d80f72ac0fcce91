#include "WrappedVardoEditor.h"

namespace QEL
{
WrappedVardoEditor::WrappedVardoEditor (QELDevice& device, VardoImageManager& images, juce::AudioProcessorValueTreeState& state,
                                        GainHistory& gainHistory)
    : juce::AudioProcessorEditor (device),
      deviceEditor (device, images, state, gainHistory),
      parameterState (state),
      deviceProcessor (device)
{
    addAndMakeVisible (deviceEditor);
    appProperties.setStorageParameters (getScaleFileOptions());

    // The strip: the project's choice, else this user's last one, else shown.
    auto* userSettings = getScaleSettings();
    const auto& projectShows = parameterState.state[IDs::SHOW_GR_HISTORY];
    deviceEditor.setHistoryShown (! projectShows.isVoid() ? (bool) projectShows
                                  : userSettings != nullptr ? userSettings->getBoolValue (showHistoryKey, true)
                                                            : true);
    auto& menu = deviceEditor.getMenu();
    menu.isHistoryShown = [this] { return isHistoryShown(); };
    menu.showHistory = [this] (bool shown) { setHistoryShown (shown); };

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

double WrappedVardoEditor::fittingScale (juce::Rectangle<int> workArea, int designHeight, double share, juce::Point<int> frameAround)
{
    if (workArea.isEmpty() || designHeight <= 0)
        return 1.0;
    const auto scale = juce::jmin ((share * workArea.getWidth() - frameAround.x) / VardoEditor::designWidth,
                                   (share * workArea.getHeight() - frameAround.y) / designHeight);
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

    // The design as shown now: the panel, and the strip when it shows.
    const auto height = deviceEditor.getDesignHeightNow();
    getConstrainer()->setFixedAspectRatio ((double) VardoEditor::designWidth / (double) height);

    // Never larger than the work area, whichever way the window is resized.
    const auto largest = fittingScale (area, height, 1.0, frame);
    getConstrainer()->setSizeLimits (juce::roundToInt (VardoEditor::designWidth * minScale),
                                     juce::roundToInt (height * minScale),
                                     juce::roundToInt (VardoEditor::designWidth * largest),
                                     juce::roundToInt (height * largest));

    // A chosen size is kept while the work area holds it; a default one fills 90 %.
    applyScale (chosenScale > 0.0 ? juce::jmin (chosenScale, largest) : fittingScale (area, height, screenShare, frame));
}

void WrappedVardoEditor::applyScale (double scale)
{
    const juce::ScopedValueSetter<bool> ours (applyingSize, true);
    setSize (juce::roundToInt (VardoEditor::designWidth * scale), juce::roundToInt (deviceEditor.getDesignHeightNow() * scale));
}

bool WrappedVardoEditor::isHistoryKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    return mods.isCommandDown() && mods.isShiftDown() && ! mods.isAltDown()
           && juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode()) == 'G';
}

void WrappedVardoEditor::setHistoryShown (bool shown)
{
    QEL_ASSERT_MESSAGE_THREAD;
    // Through the tree, as the project keeps it; the listener applies it.
    parameterState.state.setProperty (IDs::SHOW_GR_HISTORY, shown, nullptr);
}

void WrappedVardoEditor::applyHistoryShown (bool shown)
{
    if (auto* settings = getScaleSettings())
        settings->setValue (showHistoryKey, shown);
    if (shown == deviceEditor.isHistoryShown())
        return;
    // The same scale, the strip's height more or less; shrunk if that no longer fits.
    deviceEditor.setHistoryShown (shown);
    fitTo (displayNow());
    showRealSize();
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
    // The slider, the menu and the keys write on the message thread; other
    // writers of the tree (the receiver thread) never touch these properties.
    if (tree != parameterState.state || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (property == IDs::SHOW_GR_HISTORY)
    {
        if (tree.hasProperty (property))
            applyHistoryShown ((bool) tree[property]);
        return;
    }

    if (property != IDs::PLUGIN_SIZE || writingPluginSize)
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
    // The strip as the project keeps it (presets carry none: a preset load
    // keeps the session's).
    if (tree.hasProperty (IDs::SHOW_GR_HISTORY) && (bool) tree[IDs::SHOW_GR_HISTORY] != deviceEditor.isHistoryShown())
    {
        deviceEditor.setHistoryShown ((bool) tree[IDs::SHOW_GR_HISTORY]);
        fitTo (displayNow());
    }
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

    if (isHistoryKey (key))
    {
        setHistoryShown (! isHistoryShown());
        return true;
    }

    // As in every desktop program: Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo;
    // Ctrl+Shift+C and Ctrl+Shift+V copy and paste the settings (plain Ctrl+C
    // and Ctrl+V stay with text boxes). With nothing to undo or redo the key
    // is not ours: it goes on to the host, whose own undo it may be.
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() && ! mods.isAltDown())
    {
        const auto letter = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());
        auto& menu = deviceEditor.getMenu();
        if (letter == 'Z' && ! mods.isShiftDown())
            return menu.undo();
        if ((letter == 'Z' && mods.isShiftDown()) || (letter == 'Y' && ! mods.isShiftDown()))
            return menu.redo();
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
    // Only what the scaled editor leaves uncovered (a host's size off the
    // aspect ratio): the editor paints the rest, and a repaint of one of its
    // parts need not fill the part twice.
    g.excludeClipRegion (deviceEditor.getBoundsInParent());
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
    deviceEditor.setBounds (0, 0, VardoEditor::designWidth, deviceEditor.getDesignHeightNow());

    // With no size stored the setting shows the window's own.
    if (auto* slider = deviceEditor.getSettingsSlider (IDs::PLUGIN_SIZE))
        slider->showStoredValue();
}
} // namespace QEL
