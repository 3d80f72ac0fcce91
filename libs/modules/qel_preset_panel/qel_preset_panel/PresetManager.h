#pragma once

namespace Service
{
//==============================================================================
/** Keeps the user's presets as files and exchanges them with the settings tree.

    A preset is the whole settings tree without the unit's address and the
    list of known units; loading one keeps the current unit and its link
    (address, port, serial, wrong-serial alert, receiving status) and the
    list of units. The
    current preset name lives in the tree ("presetName") so that it travels
    in the host chunk.

    Preset names become file names: a name that is empty, that trims to
    nothing, that holds a path separator or is "." / "..", never reads, writes
    or deletes anything.

    Threads: message thread only. Owned by the device controller.
*/
class PresetManager : public juce::ValueTree::Listener
{
public:
    static constexpr const char* extension = "fxb";

    explicit PresetManager (juce::AudioProcessorValueTreeState& parameterState);
    ~PresetManager() override;

    /** Preset names, sorted as a person reads them. */
    juce::StringArray getAllPresets() const;

    void loadPreset (const juce::String& presetName);

    /** Called just before a preset that will load replaces the tree, with
        its name (message thread). */
    std::function<void (const juce::String&)> onBeforePresetLoad;

    /** Called after a preset has replaced the tree (message thread): a load
        is a recall, the unit is to take the preset's positions. */
    std::function<void()> onPresetLoaded;

    /** Rewrite a tree between the device's own form and the files' form
        (message thread); none by default. */
    std::function<void (juce::ValueTree&)> toFileForm, fromFileForm;
    void storePreset (const juce::String& presetName);
    void removePreset (const juce::String& presetName);
    juce::String getCurrentPresetName() const;

    /** Loads the previous (-1) or next (+1) preset with wrap-around; its index or -1. */
    int loadAdjacentPreset (int direction);

    /** The folder of the preset files: the user's documents folder / Morvanelle / device tag. */
    static juce::File getPresetFolder (const juce::String& deviceTag);

    /** True for a name that may become a file name in the preset folder. */
    static bool isUsableName (const juce::String& presetName);

    const juce::File& getFolder() const noexcept { return presetFolder; }

    /** The text of a preset file: UTF-16 by its byte-order mark, else UTF-8
        (a leading mark skipped, malformed bytes as U+FFFD); empty when it
        cannot be read. */
    static juce::String readPresetText (const juce::File& file);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

private:
    juce::File fileFor (const juce::String& presetName) const;

    juce::AudioProcessorValueTreeState& parameterState;
    juce::Value currentPreset;
    // The unit the preset name belongs to: a unit that is only away, or
    // back at a new address, keeps it; another unit does not.
    juce::String unitAddress, unitSerial;
    void rememberUnit (const juce::ValueTree& tree);
    juce::File presetFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace Service
