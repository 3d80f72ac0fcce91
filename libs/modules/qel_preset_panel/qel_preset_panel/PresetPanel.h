#pragma once

namespace Gui
{
//==============================================================================
/** The preset bar: Save, "<", the preset list, ">" and Delete in one row.

    A thin view over the preset manager: every action is the manager's, and
    the list is refilled from the preset folder after each save or delete.

    Threads: message thread only. Owned by the editor, which re-creates it
    whenever the unit changes; the manager must outlive it.
*/
class PresetPanel : public juce::Component,
                    public juce::Button::Listener,
                    public juce::ComboBox::Listener
{
public:
    explicit PresetPanel (Service::PresetManager& presetManager);
    ~PresetPanel() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    /** Refills the list from the preset folder and selects the current preset. */
    void loadPresetList();

    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }
    juce::TextButton& getPreviousButton() noexcept { return previousPresetButton; }
    juce::TextButton& getNextButton() noexcept { return nextPresetButton; }
    juce::ComboBox& getPresetList() noexcept { return presetList; }
    juce::FileChooser* getFileChooser() const noexcept { return fileChooser.get(); }

    /** Tests use the framework's own browser: a native one cannot be driven. */
    void setUseNativeDialog (bool shouldUseNative) noexcept { useNativeDialog = shouldUseNative; }

private:
    void configureButton (juce::Button& button, const juce::String& text);
    void launchSaveDialog();

    Service::PresetManager& presetManager;
    juce::TextButton saveButton, deleteButton, previousPresetButton, nextPresetButton;
    juce::ComboBox presetList;
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool useNativeDialog = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace Gui
