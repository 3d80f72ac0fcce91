#pragma once

#include "BackgroundImage.h"
#include "ImageManager.h"
#include "LabeledSlider.h"
#include "LookAndFeelSlider.h"
#include "QELDevice.h"
#include "SliderWithOverrideLED.h"

//==============================================================================
/** The device-independent editor: the front-panel photograph with one knob
    per knob record and one push switch per switch record, each bound to its
    host parameter, the preset bar along the top and the menu button.

    Drawn at the device's design size; a wrapper scales it as a whole. What
    differs between devices (meters and their places) comes from the hooks.

    Threads: message thread only. Owned by the device editor it is the base
    of; keeps plain pointers into the image manager, which must outlive it.
*/
class QELGenericEditor : public juce::Component,
                         public juce::Timer
{
public:
    static constexpr int defaultFramesPerSecond = 30;
    static constexpr int maxFramesPerSecond = 60;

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

    /** The periodic full repaint, at the LIMIT_FPS rate of the settings tree. */
    void timerCallback() override;

    /** LIMIT_FPS is a frame rate; missing or not positive means the default. */
    static int repaintIntervalMs (const juce::var& limitFps);

    //==============================================================================
    /** The menu's answer: 6 asks for the unit's address. */
    void handleMenuResult (int result);

    /** Digits and dots with at least three dots: the unit takes nothing else. */
    static bool isPlausibleAddress (const juce::String& text);

    /** Takes an address the user typed: a new plausible one becomes the unit's
        address, a new implausible one is refused with a message. */
    void applyEnteredAddress (const juce::String& text);

    //==============================================================================
    // Read by the device editor, tests and the scaling wrapper.
    const juce::OwnedArray<QEL::SliderWithOverrideLED>& getKnobWidgets() const noexcept { return knobWidgets; }
    const juce::OwnedArray<juce::ImageButton>& getSwitchButtons() const noexcept { return switchButtons; }
    juce::Component* getPresetPanel() const noexcept { return presetPanel.get(); }
    juce::ImageButton* getMenuButton() const noexcept { return menuButton.get(); }
    QEL::BackgroundImage* getBackground() const noexcept { return background.get(); }
    LabeledSlider* getSettingsSlider (const juce::Identifier& property) const;
    const juce::Image* getKnobStripImage() const noexcept { return knobStripImage; }

protected:
    /** The preset bar's place along the top. */
    void recreatePresetPanel();

    juce::AudioProcessorValueTreeState& valueTreeState;
    QELDevice& device;
    juce::Image* backgroundImage = nullptr;
    juce::Image* knobOnImage = nullptr;
    juce::Image* knobOffImage = nullptr;
    juce::Image menuImage, menuDownImage;
    ImageManager* imageManager = nullptr;
    bool showDualMonoMeter = false;

    // Slot for the preset bar: an empty component until the bar exists.
    std::unique_ptr<juce::Component> presetPanel;

    LookAndFeelSlider lookAndFeel;
    juce::Image* knobStripImage = nullptr;
    juce::OwnedArray<QEL::SliderWithOverrideLED> knobWidgets;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachments;
    juce::OwnedArray<juce::ImageButton> switchButtons;
    juce::OwnedArray<juce::AudioProcessorValueTreeState::ButtonAttachment> buttonAttachments;
    std::unique_ptr<juce::ImageButton> menuButton;

    // The settings pages (the window that shows them is not built yet): they
    // hold the settings sliders, which show the stored values.
    std::unique_ptr<juce::Component> deviceSettings;
    std::unique_ptr<juce::Component> pluginSettings;
    juce::OwnedArray<juce::Component> settingsControls;

    std::unique_ptr<QEL::BackgroundImage> background;
    juce::Value deviceIpValue;

private:
    void addKnobWidget (int index);
    void addSwitchButton (int index);
    void buildSettingsPages();

    JUCE_DECLARE_WEAK_REFERENCEABLE (QELGenericEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QELGenericEditor)
};
