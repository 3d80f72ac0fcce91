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

    auto scale = 1.0;
    if (auto* settings = getScaleSettings())
        scale = settings->getDoubleValue (scaleFactorKey, 1.0);
    if (! (scale > 0.0))
        scale = 1.0;

    setResizable (true, true);
    setSize ((int) (VardoEditor::designWidth * scale), (int) (VardoEditor::designHeight * scale));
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
    return juce::jlimit (0.25, 1.0, tenths / 10.0);
}

void WrappedVardoEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The slider writes on the message thread; other writers of the tree
    // (the receiver thread) never touch this property.
    if (property != IDs::PLUGIN_SIZE || tree != parameterState.state || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    const auto scale = scaleForPluginSize (tree[property]);
    if (scale > 0.0)
        setSize (juce::roundToInt (VardoEditor::designWidth * scale), juce::roundToInt (VardoEditor::designHeight * scale));
}

void WrappedVardoEditor::paint (juce::Graphics& g)
{
    g.fillAll();
}

void WrappedVardoEditor::resized()
{
    const auto scale = (float) getWidth() / (float) VardoEditor::designWidth;

    if (auto* settings = getScaleSettings())
        settings->setValue (scaleFactorKey, (double) scale);

    deviceEditor.setTransform (juce::AffineTransform::scale (scale));
    deviceEditor.setBounds (0, 0, VardoEditor::designWidth, VardoEditor::designHeight);
}
} // namespace QEL
