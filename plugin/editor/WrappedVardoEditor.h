#pragma once

#include "VardoEditor.h"

namespace QEL
{
//==============================================================================
/** The editor the host sees: the Vardo editor at its design size, scaled as
    a whole to the window. The window keeps the design's aspect ratio and the
    scale is remembered for the next opening (VARDORC.settings, per user).

    Threads: message thread. Owned by the host's editor window.
*/
class WrappedVardoEditor : public juce::AudioProcessorEditor,
                           public juce::ValueTree::Listener
{
public:
    static constexpr double aspectRatio = (double) VardoEditor::designWidth / (double) VardoEditor::designHeight;
    static inline const juce::Identifier scaleFactorKey { "scaleFactor" };

    WrappedVardoEditor (QELDevice& device, VardoImageManager& imageManager, juce::AudioProcessorValueTreeState& valueTreeState);
    ~WrappedVardoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** PLUGIN_SIZE, the settings page's "Plug-In Size", resizes the window. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** The window scale for a PLUGIN_SIZE value: tenths of the design size,
        at least a quarter; 0 or none means "leave the size alone" (0). */
    static double scaleForPluginSize (const juce::var& pluginSize);

    /** Where the scale is kept: the same options as the editor uses. */
    static juce::PropertiesFile::Options getScaleFileOptions();

    VardoEditor& getDeviceEditor() noexcept { return deviceEditor; }

private:
    juce::PropertiesFile* getScaleSettings();

    VardoEditor deviceEditor;
    juce::AudioProcessorValueTreeState& parameterState;
    QELDevice& deviceProcessor;
    juce::ApplicationProperties appProperties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedVardoEditor)
};
} // namespace QEL
