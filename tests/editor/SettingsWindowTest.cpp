#include "EditorFixture.h"

#include <thread>

namespace vardo::test
{
namespace
{
namespace IDs = QEL::IDs;

class SettingsWindowTest : public OpenEditorFixture
{
};
} // namespace

//==============================================================================
TEST_F (SettingsWindowTest, HiddenAtFirstOpenedFromTheMenuWithOneTabPerPageAndClosingHidesIt)
{
    open();
    auto* window = editor().getSettingsWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Settings");
    EXPECT_EQ (window->getWidth(), 400);
    EXPECT_EQ (window->getHeight(), 300);
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (window->getContentComponent(), &window->getTabs());

    auto& tabs = window->getTabs();
    ASSERT_EQ (tabs.getNumTabs(), 2);
    EXPECT_EQ (tabs.getTabContentComponent (0), editor().getDeviceSettings());
    EXPECT_EQ (tabs.getTabContentComponent (1), editor().getPluginSettings());

    editor().handleMenuResult (QELGenericEditor::settingsItem);
    EXPECT_TRUE (waitFor ([&] { return window->isVisible() && window->isOnDesktop(); }))
        << "visible " << window->isVisible() << ", on the desktop " << window->isOnDesktop();
    for (int tab = 0; tab < 2; ++tab)
    {
        tabs.setCurrentTabIndex (tab);
        savePng (*window, "settings-window-" + juce::String (tab) + ".png");
        // Nothing on a page is cut off at the window's first size.
        auto* page = tabs.getTabContentComponent (tab);
        for (auto* box : page->getChildren())
            EXPECT_TRUE (page->getLocalBounds().reduced (0, 10).getUnion (page->getLocalBounds().withHeight (10)).contains (box->getBounds()))
                << box->getName() << " " << box->getBounds().toString() << " on " << page->getLocalBounds().toString();
    }

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (editor().getSettingsWindow(), window);
    EXPECT_EQ (tabs.getNumTabs(), 2);

    // Shown again, with its pages intact.
    editor().handleMenuResult (QELGenericEditor::settingsItem);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (tabs.getTabContentComponent (1), editor().getPluginSettings());
}

TEST_F (SettingsWindowTest, PagesStackTheirControlsAsACentredColumnFromTheTop)
{
    open();
    auto* plugIn = editor().getPluginSettings();
    ASSERT_NE (plugIn, nullptr);
    plugIn->setBounds (0, 0, 600, 400);

    // Knob resolution, frame rate, size: each 220 x 80, centred, 10 apart.
    juce::Component* column[] = { plugIn->knobResolutionSlider.get(), plugIn->fpsSlider.get(), plugIn->sizeSlider.get() };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (column[i]->getBounds(), juce::Rectangle<int> (195, 10 + 90 * i, 220, 80)) << i;
    EXPECT_EQ (plugIn->knobResolutionSlider->getName(), IDs::KNOB_RESOLUTION.toString());
    EXPECT_EQ (plugIn->getNumChildComponents(), 3) << "a control with no effect on this platform is left out";

    auto* unitPage = editor().getDeviceSettings();
    unitPage->setBounds (0, 0, 600, 400);
    EXPECT_EQ (unitPage->brightnessSlider->getBounds(), juce::Rectangle<int> (195, 10, 220, 80));

    // A frame-rate limit above ten is shown as it is stored, not clipped to the slider.
    tree().setProperty (IDs::LIMIT_FPS, 30, nullptr);
    EXPECT_EQ (plugIn->fpsSlider->slider.getValue(), 30.0);
    EXPECT_EQ (plugIn->fpsSlider->slider.getMaximum(), (double) QELGenericEditor::maxFramesPerSecond);
    EXPECT_EQ (QELGenericEditor::repaintIntervalMs (30), 33);

    // The page is painted in its own colour.
    const auto picture = plugIn->createComponentSnapshot ({ 0, 0, 600, 400 });
    EXPECT_EQ (picture.getPixelAt (5, 395), juce::Colours::darkslategrey);

    // In the 400 x 300 window the column shrinks to fit instead of being cut off.
    auto* window = editor().getSettingsWindow();
    window->getTabs().setCurrentTabIndex (1);
    window->getTabs().resized();
    const auto visible = plugIn->getLocalBounds();
    ASSERT_GT (visible.getHeight(), 0);
    ASSERT_LE (visible.getHeight(), 3 * 90);
    for (auto* box : column)
    {
        EXPECT_TRUE (visible.contains (box->getBounds())) << box->getName() << " " << box->getBounds().toString();
        EXPECT_GE (box->getHeight(), 56);
    }
}

TEST_F (SettingsWindowTest, TheKnobResolutionSliderWritesKnobResolutionAndMakesTheKnobsFiner)
{
    open();
    auto* slider = editor().getSettingsSlider (IDs::KNOB_RESOLUTION);
    ASSERT_NE (slider, nullptr);
    EXPECT_EQ (editor().getSettingsSlider (IDs::knobResolutionSetting), nullptr);

    const auto target = slider->slider.getMaximum();
    ASSERT_NE ((double) tree()[IDs::KNOB_RESOLUTION], target);
    slider->slider.setValue (target, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ ((double) tree()[IDs::KNOB_RESOLUTION], target);
    EXPECT_FALSE (tree().hasProperty (IDs::knobResolutionSetting));

    // The knobs follow: a drag of more pixels for the same travel.
    const auto followed = [&]
    {
        for (auto* knob : editor().getKnobWidgets())
            if (knob->slider.getMouseDragSensitivity() != QELGenericEditor::dragSensitivityFor (target))
                return false;
        return true;
    };
    EXPECT_FALSE (editor().getKnobWidgets().isEmpty());
    EXPECT_TRUE (waitFor (followed)) << "a knob kept its old drag sensitivity";
    EXPECT_GT (QELGenericEditor::dragSensitivityFor (target), QELGenericEditor::dragSensitivityFor (juce::var()));
}

TEST_F (SettingsWindowTest, ThePlugInSizeSliderResizesTheWindowInTenthsOfTheDesignSize)
{
    open();
    auto* slider = editor().getSettingsSlider (IDs::PLUGIN_SIZE);
    ASSERT_NE (slider, nullptr);
    const auto before = wrapper->getBounds();

    slider->slider.setValue (5.0, juce::sendNotificationSync);
    EXPECT_EQ (wrapper->getWidth(), juce::roundToInt (2465 * 0.5));
    EXPECT_EQ (wrapper->getHeight(), 225);
    EXPECT_NE (wrapper->getBounds(), before);

    // Zero leaves the window as it is; tiny values stop at a quarter.
    slider->slider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (wrapper->getHeight(), 225);
    EXPECT_DOUBLE_EQ (QEL::WrappedVardoEditor::scaleForPluginSize (0.5), 0.25);
    EXPECT_DOUBLE_EQ (QEL::WrappedVardoEditor::scaleForPluginSize (10.0), 1.0);
    EXPECT_DOUBLE_EQ (QEL::WrappedVardoEditor::scaleForPluginSize (juce::var()), 0.0);

    // A write from another thread is left alone.
    std::thread writer ([this] { tree().setProperty (IDs::PLUGIN_SIZE, 10.0, nullptr); });
    writer.join();
    EXPECT_EQ (wrapper->getHeight(), 225);
}

TEST (KnobResolution, MapsToDragPixelsWithinBounds)
{
    struct Case
    {
        juce::var resolution;
        int pixels;
    };
    for (const auto& c : { Case { juce::var(), 250 }, Case { 0.0, 250 }, Case { 4.0, 550 }, Case { 10.0, 1000 },
                           Case { -3.0, 250 }, Case { 99.0, 1000 } })
        EXPECT_EQ (QELGenericEditor::dragSensitivityFor (c.resolution), c.pixels) << c.resolution.toString();
}
} // namespace vardo::test
