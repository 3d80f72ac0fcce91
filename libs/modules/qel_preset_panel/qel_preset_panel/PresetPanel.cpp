/*
 * Lays out the preset bar and forwards its controls to the PresetManager. The panel listens to its
 * four buttons and the combo box: Save opens an asynchronous file chooser whose callback stores
 * the preset and refills the list, the arrows load the neighbouring preset and select its index,
 * Delete removes the current preset, and picking a list item loads it by its text. The destructor
 * removes the listeners and releases the chooser.
 */
namespace Gui
{
//==============================================================================
PresetPanel::PresetPanel (Service::PresetManager& manager)
    : presetManager (manager)
{
    configureButton (saveButton, "Save");
    configureButton (deleteButton, "Delete");
    configureButton (previousPresetButton, "<");
    configureButton (nextPresetButton, ">");

    presetList.setTextWhenNothingSelected ("No Preset Selected");
    presetList.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (presetList);
    presetList.addListener (this);

    // The first fill also selects the preset named in the tree.
    loadPresetList();
}

PresetPanel::~PresetPanel()
{
    saveButton.removeListener (this);
    deleteButton.removeListener (this);
    previousPresetButton.removeListener (this);
    nextPresetButton.removeListener (this);
    presetList.removeListener (this);
    fileChooser.reset();
}

void PresetPanel::configureButton (juce::Button& button, const juce::String& text)
{
    button.setButtonText (text);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (button);
    button.addListener (this);
}

//==============================================================================
void PresetPanel::resized()
{
    // Integer arithmetic throughout, so the bar looks the same at every scale.
    auto area = getLocalBounds().reduced (4);
    const auto innerWidth = juce::jmax (getWidth() - 8, 0);

    auto place = [&area] (juce::Component& control, int slotWidth)
    {
        auto slot = area.removeFromLeft (slotWidth).reduced (4);
        control.setBounds (slot);
    };

    // With width 408, innerWidth is 400: Save 80, "<" 40, list 160, ">" 40, Delete the remaining
    // 80; each slot then loses 4 px per side.
    place (saveButton, juce::jmin (innerWidth, (int) (innerWidth * 0.2)));
    place (previousPresetButton, juce::jmin (area.getWidth(), (int) (innerWidth * 0.1)));
    place (presetList, juce::jmin (area.getWidth(), (int) (innerWidth * 0.4)));
    place (nextPresetButton, juce::jmin (area.getWidth(), (int) (innerWidth * 0.1)));
    place (deleteButton, area.getWidth());
}

//==============================================================================
void PresetPanel::loadPresetList()
{
    // No notification, so refilling never reaches comboBoxChanged and loads nothing.
    presetList.clear (juce::dontSendNotification);
    const auto names = presetManager.getAllPresets();
    // Item IDs start at 1, so list indices match the names' indices.
    presetList.addItemList (names, 1);

    const auto current = presetManager.getCurrentPresetName();
    // A current name absent from the folder gives -1, leaving nothing selected.
    presetList.setSelectedItemIndex (names.indexOf (current), juce::dontSendNotification);
}

void PresetPanel::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
    {
        launchSaveDialog();
    }
    else if (button == &previousPresetButton || button == &nextPresetButton)
    {
        const auto index = presetManager.loadAdjacentPreset (button == &previousPresetButton ? -1 : 1);
        // Without notification, so the selection does not load the preset a second time; -1 from
        // an empty folder clears the selection.
        presetList.setSelectedItemIndex (index, juce::dontSendNotification);
    }
    else if (button == &deleteButton)
    {
        const auto current = presetManager.getCurrentPresetName();
        // With no current preset nothing is deleted, but the list is still refreshed from the
        // folder.
        if (current.isNotEmpty())
            presetManager.removePreset (current);
        loadPresetList();
    }
}

void PresetPanel::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox == &presetList)
        presetManager.loadPreset (presetList.getText());
}

void PresetPanel::launchSaveDialog()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Please enter the name of the preset to save",
                                                       presetManager.getFolder(),
                                                       "*." + juce::String (Service::PresetManager::extension),
                                                       useNativeDialog);

    // The chooser belongs to the panel; the callback must not outlive it.
    juce::WeakReference<PresetPanel> self (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode, [self] (const juce::FileChooser& chooser)
                              {
                                  // The panel was destroyed while the dialog was open.
                                  if (self == nullptr)
                                      return;

                                  // Only the name counts: presets always live in the preset folder.
                                  const auto name = chooser.getResult().getFileNameWithoutExtension();
                                  // A cancelled dialog yields an empty name, so nothing is stored;
                                  // the list is refreshed either way.
                                  if (name.isNotEmpty())
                                      self->presetManager.storePreset (name);
                                  self->loadPresetList();
                              });
}
} // namespace Gui
