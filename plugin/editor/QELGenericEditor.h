#pragma once

#include "BackgroundImage.h"
#include "CompareBar.h"
#include "DeviceSettingsComponent.h"
#include "EditorMenu.h"
#include "ImageManager.h"
#include "LabeledSlider.h"
#include "LookAndFeelSlider.h"
#include "PlugInSettingsComponent.h"
#include "QELDevice.h"
#include "SettingsWindow.h"
#include "SliderWithOverrideLED.h"
#include "StatusLine.h"

//==============================================================================
/** The device-independent editor: the front-panel photograph with one knob
    per knob record and one push switch per switch record, each bound to its
    host parameter, the preset bar along the top and the menu button.

    Drawn at the device's design size; a wrapper scales it as a whole. What
    differs between devices (meters and their places) comes from the hooks.
    The menu and the dialogs it opens are the EditorMenu's, owned here.

    Nothing repaints on a clock: every widget repaints itself when what it
    shows changes (a knob its value, a switch its state, a lamp its flag),
    and a device's meter animates only while its reading moves, at most at
    the LIMIT_FPS rate.

    Threads: message thread only. Owned by the device editor it is the base
    of; borrows the image manager, which must outlive it.
*/
class QELGenericEditor : public juce::Component,
                         private juce::Value::Listener,
                         private juce::Slider::Listener,
                         private juce::Button::Listener
{
public:
    static constexpr int defaultFramesPerSecond = 10; // the meter's rate while it moves
    static constexpr int maxFramesPerSecond = 60;
    static constexpr int maxKnobResolution = 10;        // KNOB_RESOLUTION's steps
    static constexpr double pixelsPerResolutionStep = 75.0;

    QELGenericEditor (QELDevice& device, ImageManager& imageManager, juce::AudioProcessorValueTreeState& valueTreeState);
    ~QELGenericEditor() override;

    //==============================================================================
    virtual int numImagesForMeter() = 0;
    virtual bool hasVUMeter() = 0;
    virtual bool hasVUNeedle() = 0;
    virtual juce::Rectangle<float> getMeterPosition() = 0;
    virtual juce::Rectangle<float> getDMMeterPosition() = 0;
    virtual juce::Rectangle<float> getNeedlePosition() = 0;
    virtual juce::Component* getVUMeterComponent() { return nullptr; }
    virtual juce::Component* getDMVUMeterComponent() { return nullptr; }
    virtual juce::Component* getVUMeterNeedleComponent() { return nullptr; }
    virtual void setDeviceSpecificComponents() = 0;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Pixels of drag for a knob's full travel: KNOB_RESOLUTION 0 (or none) is
        the framework's 250, each step up makes the knobs finer by 75. */
    static int dragSensitivityFor (const juce::var& knobResolution);

    /** LIMIT_FPS is a frame rate (the meter's highest); missing or not
        positive means the default. */
    static int framesPerSecondFor (const juce::var& limitFps);
    static int repaintIntervalMs (const juce::var& limitFps);

    //==============================================================================
    /** The menu behind the menu button and what it opens. */
    EditorMenu& getMenu() const noexcept { return *editorMenu; }

    // The menu's names kept on the editor for its callers.
    using MenuItem = EditorMenu::MenuItem;
    static constexpr MenuItem settingsItem = EditorMenu::settingsItem;
    using UrlLauncher = EditorMenu::UrlLauncher;
    static void setUrlLauncher (UrlLauncher launcher) { EditorMenu::setUrlLauncher (std::move (launcher)); }
    void handleMenuResult (int result) { editorMenu->handleMenuResult (result); }

    //==============================================================================
    // Read by the device editor, tests and the scaling wrapper.
    const juce::OwnedArray<QEL::SliderWithOverrideLED>& getKnobWidgets() const noexcept { return knobWidgets; }
    const juce::OwnedArray<QEL::KeyboardImageButton>& getSwitchButtons() const noexcept { return switchButtons; }
    juce::Component* getPresetPanel() const noexcept { return presetPanel.get(); }
    QEL::StatusLine& getStatusLine() const noexcept { return *statusLine; }
    QEL::CompareBar* getCompareBar() const noexcept { return compareBar.get(); }
    QEL::KeyboardImageButton* getMenuButton() const noexcept { return menuButton.get(); }
    QEL::BackgroundImage* getBackground() const noexcept { return background.get(); }
    LabeledSlider* getSettingsSlider (const juce::Identifier& property) const;
    SettingsWindow* getSettingsWindow() const noexcept { return settingsWindow.get(); }
    DeviceSettingsComponent* getDeviceSettings() const noexcept { return deviceSettings.get(); }
    PlugInSettingsComponent* getPluginSettings() const noexcept { return pluginSettings.get(); }
    ImageManager& getImageManager() const noexcept { return *imageManager; }

protected:
    /** The height of the front panel's part of the editor (a device may draw
        more under it). */
    virtual int getPanelHeight() const { return getHeight(); }

    /** The preset bar's place along the top. */
    void recreatePresetPanel();

    /** After the settings tree was replaced (a preset load, a restore): every
        widget bound to a node or property of the old tree binds to the new one
        and shows what it holds. Message thread. */
    void followReplacedTree();

    juce::AudioProcessorValueTreeState& valueTreeState;
    QELDevice& device;
    juce::Image menuImage, menuDownImage;
    ImageManager* imageManager = nullptr;
    bool showDualMonoMeter = false;

    // Slot for the preset bar: an empty component until the bar exists.
    std::unique_ptr<juce::Component> presetPanel;

    LookAndFeelSlider lookAndFeel;
    juce::OwnedArray<QEL::SliderWithOverrideLED> knobWidgets;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<QEL::KeyboardImageButton> switchButtons;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    std::unique_ptr<QEL::KeyboardImageButton> menuButton;

    // The settings pages, shown as tabs of the settings window.
    std::unique_ptr<DeviceSettingsComponent> deviceSettings;
    std::unique_ptr<PlugInSettingsComponent> pluginSettings;
    std::unique_ptr<SettingsWindow> settingsWindow;

    std::unique_ptr<QEL::BackgroundImage> background;
    juce::Value deviceIpValue; // the unit's address, read and written by the menu
    juce::Value knobResolutionValue;

private:
    /** The knob positions the knobs will show now, for the pictures to decode ahead. */
    std::vector<int> knobPositionsShown (int numFrames) const;
    void addKnobWidget (int index);
    void addSwitchButton (int index);
    void applyFocusOrder();
    void buildSettingsPages();
    void valueChanged (juce::Value& value) override;
    void applyKnobResolution();

    // The user's gestures on the panel become steps of the session's history.
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;
    bool dragByMouse = false;
    juce::Array<int> knobsInDrag; // message thread: gestures begun and not yet ended

    std::unique_ptr<QEL::CompareBar> compareBar;

    // After the settings window: the menu opens it.
    std::unique_ptr<EditorMenu> editorMenu;

    // After the menu: a click on it opens the address dialog.
    std::unique_ptr<QEL::StatusLine> statusLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QELGenericEditor)
};
