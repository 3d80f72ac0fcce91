#pragma once

#include "VardoEditor.h"

namespace QEL
{
//==============================================================================
/** The editor the host sees: the Vardo editor at its design size, scaled as
    a whole to the window. The window keeps the design's aspect ratio; the
    design is the front panel and, when shown, the gain-reduction strip under
    it, so showing or hiding the strip changes the window's height at the
    same scale (shrunk where the taller window would not fit).

    Whether the strip shows: SHOW_GR_HISTORY in the project, else what this
    user last chose (showGainHistory in VARDORC.settings, for new instances),
    else shown. The menu's "Gain Reduction History" and Ctrl+Shift+G switch it.

    Its size: what the user chose (a corner drag, a host's resize, the
    settings page's "Plug-In Size", kept as PLUGIN_SIZE in the project and
    as the scale in VARDORC.settings for new instances), else the largest
    scale at which the window fits in 90 % of the work area of the display
    it opens on. A chosen size that does not fit that display's work area
    (another computer, a laptop) is shrunk until it does, never clipped; the window
    can never be dragged larger than the display's work area. PLUGIN_SIZE
    always shows the real size.

    Threads: message thread. Owned by the host's editor window.
*/
class WrappedVardoEditor : public juce::AudioProcessorEditor,
                           public juce::ValueTree::Listener
{
public:
    static inline const juce::Identifier scaleFactorKey { "scaleFactor" };
    static inline const juce::Identifier showHistoryKey { "showGainHistory" };
    static constexpr double minScale = 0.25, maxScale = 2.0;
    /** The share of the work area a default-sized window fills at most. */
    static constexpr double screenShare = 0.9;

    WrappedVardoEditor (QELDevice& device, VardoImageManager& imageManager, juce::AudioProcessorValueTreeState& valueTreeState,
                        GainHistory& gainHistory);
    ~WrappedVardoEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    /** PLUGIN_SIZE, the settings page's "Plug-In Size", resizes the window. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    void valueTreeRedirected (juce::ValueTree& tree) override;
    void parentHierarchyChanged() override;

    /** A host on a high-density screen draws the window this much larger:
        the size is fitted to the work area again in the host's pixels. */
    void setScaleFactor (float newScale) override;

    /** F10 opens the menu wherever the focus is; Tab from the window itself
        goes to the menu button, where the panel's Tab order begins. */
    bool keyPressed (const juce::KeyPress& key) override;
    static inline const juce::KeyPress menuKey { juce::KeyPress::F10Key };

    /** Ctrl+Shift+G shows or hides the gain-reduction strip. */
    static bool isHistoryKey (const juce::KeyPress& key);

    /** The strip's setting: kept in the project and as this user's choice. */
    void setHistoryShown (bool shown);
    bool isHistoryShown() const noexcept { return deviceEditor.isHistoryShown(); }

    /** The window scale for a PLUGIN_SIZE value: tenths of the design size,
        from a quarter to twice; 0 or none means "leave the size alone" (0). */
    static double scaleForPluginSize (const juce::var& pluginSize);

    /** The largest scale at which the design (VardoEditor::designWidth by
        designHeight), with `frame` around it (the window's title bar and
        borders), fits in `share` of this work area, within minScale and maxScale. */
    static double fittingScale (juce::Rectangle<int> workArea, int designHeight, double share = screenShare, juce::Point<int> frame = {});

    /** The scale the window has now. */
    double getScale() const noexcept { return (double) getWidth() / (double) VardoEditor::designWidth; }

    /** Where the scale is kept: the same options as the editor uses. */
    static juce::PropertiesFile::Options getScaleFileOptions();

    VardoEditor& getDeviceEditor() noexcept { return deviceEditor; }

private:
    juce::PropertiesFile* getScaleSettings();
    const juce::Displays::Display* displayNow() const;
    void fitTo (const juce::Displays::Display* display);
    void applyScale (double scale);
    void showRealSize();
    void applyHistoryShown (bool shown);

    double chosenScale = 0.0; // 0: the user has not chosen; the display decides
    double hostScale = 1.0;   // what the host scales the window by (setScaleFactor)
    juce::Rectangle<int> fittedArea; // the work area the size was last fitted to
    juce::Point<int> frame;          // what the window adds around the editor, once it is in one
    bool applyingSize = false, writingPluginSize = false;

    VardoEditor deviceEditor;
    juce::AudioProcessorValueTreeState& parameterState;
    QELDevice& deviceProcessor;
    juce::ApplicationProperties appProperties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedVardoEditor)
};
} // namespace QEL
