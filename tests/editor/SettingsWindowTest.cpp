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
    EXPECT_EQ (plugIn->fpsSlider->getShownText(), "30 fps");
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

    // The slider shows the drag in pixels; the tree keeps the resolution's steps.
    const auto pixels = slider->slider.getMaximum();
    ASSERT_EQ (pixels, 1000.0);
    ASSERT_FALSE (tree().hasProperty (IDs::KNOB_RESOLUTION));
    slider->slider.setValue (pixels, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ ((double) tree()[IDs::KNOB_RESOLUTION], 10.0);
    EXPECT_FALSE (tree().hasProperty (IDs::knobResolutionSetting));

    // The knobs follow: a drag of more pixels for the same travel.
    const auto followed = [&]
    {
        for (auto* knob : editor().getKnobWidgets())
            if (knob->slider.getMouseDragSensitivity() != 1000)
                return false;
        return true;
    };
    EXPECT_FALSE (editor().getKnobWidgets().isEmpty());
    EXPECT_TRUE (waitFor (followed)) << "a knob kept its old drag sensitivity";
}

TEST_F (SettingsWindowTest, ThePlugInSizeSliderResizesTheWindowInPerCentOfTheDesignSize)
{
    open();
    auto* slider = editor().getSettingsSlider (IDs::PLUGIN_SIZE);
    ASSERT_NE (slider, nullptr);
    const auto before = wrapper->getBounds();

    slider->slider.setValue (50.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ ((double) tree()[IDs::PLUGIN_SIZE], 5.0) << "stored in tenths, as before";
    EXPECT_EQ (wrapper->getWidth(), juce::roundToInt (2465 * 0.5));
    EXPECT_EQ (wrapper->getHeight(), 285) << "the panel and the gain-reduction strip at half their size";
    EXPECT_NE (wrapper->getBounds(), before);

    // The smallest position is a quarter; none stored or 0 leaves the size alone.
    slider->slider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (slider->getShownText(), "25 %");
    EXPECT_EQ (wrapper->getWidth(), juce::roundToInt (2465 * 0.25));
    EXPECT_DOUBLE_EQ (QEL::WrappedVardoEditor::scaleForPluginSize (0.5), 0.25);
    EXPECT_DOUBLE_EQ (QEL::WrappedVardoEditor::scaleForPluginSize (10.0), 1.0);
    EXPECT_DOUBLE_EQ (QEL::WrappedVardoEditor::scaleForPluginSize (0), 0.0);
    EXPECT_DOUBLE_EQ (QEL::WrappedVardoEditor::scaleForPluginSize (juce::var()), 0.0);

    // A host's restore from its own thread leaves the window alone; the slider
    // shows the restored size once the message thread has it.
    const auto height = wrapper->getHeight();
    auto restored = tree().createCopy();
    restored.setProperty (IDs::PLUGIN_SIZE, 10.0, nullptr);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*restored.createXml(), chunk);
    std::thread restorer ([this, &chunk] { device->setStateInformation (chunk.getData(), (int) chunk.getSize()); });
    restorer.join();
    EXPECT_EQ (wrapper->getHeight(), height);
    // The project's 100 % does not fit this 1280-wide display: shrunk, and shown as it is.
    EXPECT_TRUE (waitFor ([&] { return slider->getShownText() == "51 %"; })) << slider->getShownText();
    EXPECT_EQ (wrapper->getWidth(), juce::roundToInt (2465 * 0.51));
    EXPECT_TRUE (settle()); // the restore's unit check, before the device goes
}

// Each setting shows the value in force in the unit a person reads: nothing
// stored shows what the plug-in uses then, never a bare 0.
TEST_F (SettingsWindowTest, EverySettingShowsTheValueInForce)
{
    struct Case
    {
        juce::Identifier property;
        juce::var stored; // void: none stored
        const char* shown;
    };
    const Case cases[] = {
        { IDs::KNOB_RESOLUTION, {}, "250 px" },     { IDs::KNOB_RESOLUTION, 0, "250 px" },
        { IDs::KNOB_RESOLUTION, 4, "550 px" },      { IDs::KNOB_RESOLUTION, 10, "1000 px" },
        { IDs::LIMIT_FPS, {}, "10 fps" },           { IDs::LIMIT_FPS, 0, "10 fps" },
        { IDs::LIMIT_FPS, 30, "30 fps" },           { IDs::LIMIT_FPS, 1000, "60 fps" },
        { IDs::PLUGIN_SIZE, {}, "46 %" },           { IDs::PLUGIN_SIZE, 0, "46 %" }, // what fits the 1280-wide display
        { IDs::PLUGIN_SIZE, 5, "50 %" },            { IDs::PLUGIN_SIZE, 3.5, "35 %" },
        { IDs::BRIGHTNESS_SCREEN_AND_LED, 0.5, "0.5" }, { IDs::BRIGHTNESS_SCREEN_AND_LED, 3, "3" },
        { IDs::BRIGHTNESS_SCREEN_AND_LED, 0.75, "0.75" },
    };

    open();
    // At start: the device's own brightness and nothing else stored.
    EXPECT_EQ (editor().getSettingsSlider (IDs::BRIGHTNESS_SCREEN_AND_LED)->getShownText(), "0.5");

    for (const auto& c : cases)
    {
        if (c.stored.isVoid())
            tree().removeProperty (c.property, nullptr);
        else
            tree().setProperty (c.property, c.stored, nullptr);
        auto* slider = editor().getSettingsSlider (c.property);
        ASSERT_NE (slider, nullptr);
        EXPECT_EQ (slider->getShownText(), c.shown) << c.property.toString() << " = " << c.stored.toString();
    }

    // A drag is the user's choice: the setting shows it and keeps it.
    tree().removeProperty (IDs::PLUGIN_SIZE, nullptr);
    wrapper->setSize (1232, 225);
    editor().handleMenuResult (QELGenericEditor::settingsItem);
    EXPECT_EQ (editor().getSettingsSlider (IDs::PLUGIN_SIZE)->getShownText(), "50 %");
    EXPECT_DOUBLE_EQ ((double) tree()[IDs::PLUGIN_SIZE], 5.0);
}

TEST_F (SettingsWindowTest, MovingAControlWritesOnlyThatSetting)
{
    struct Case
    {
        juce::Identifier property;
        double position;
        juce::var written;
    };
    const Case cases[] = { { IDs::KNOB_RESOLUTION, 400.0, 2.0 },
                           { IDs::LIMIT_FPS, 24.0, 24 },
                           { IDs::PLUGIN_SIZE, 40.0, 4.0 },
                           { IDs::BRIGHTNESS_SCREEN_AND_LED, 1.25, 1.25 } };
    open();
    ASSERT_TRUE (settle()); // the start-up search writes its findings first
    for (const auto& c : cases)
    {
        const auto before = tree().createCopy();
        editor().getSettingsSlider (c.property)->slider.setValue (c.position, juce::sendNotificationSync);
        EXPECT_EQ (tree()[c.property], c.written) << c.property.toString();

        auto expected = before.createCopy();
        expected.setProperty (c.property, c.written, nullptr);
        EXPECT_TRUE (tree().isEquivalentTo (expected)) << c.property.toString() << " moved; the tree is now\n"
                                                      << tree().toXmlString() << "\ninstead of\n" << expected.toXmlString();
    }
}

// The window opens centred over its editor, in front; every editor has its
// own, and it goes with the editor.
TEST_F (SettingsWindowTest, OpensCentredOverItsEditorOnePerEditorAndClosesWithIt)
{
    open();
    wrapper->setSize (986, 228); // 40 %: the panel and the gain-reduction strip
    wrapper->addToDesktop (0);
    wrapper->setTopLeftPosition (200, 300);
    wrapper->setVisible (true);

    editor().handleMenuResult (QELGenericEditor::settingsItem);
    auto* window = editor().getSettingsWindow();
    ASSERT_TRUE (waitFor ([&] { return window->isShowing(); }));
    const auto editorCentre = wrapper->getScreenBounds().getCentre();
    const auto windowCentre = window->getScreenBounds().getCentre();
    EXPECT_LE (editorCentre.getDistanceFrom (windowCentre), 2) << "editor at " << wrapper->getScreenBounds().toString()
                                                               << ", window at " << window->getScreenBounds().toString();
    // In front: the top-most showing window of the desktop.
    juce::Component* frontMost = nullptr;
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c->isShowing())
        {
            frontMost = c;
            break;
        }
    EXPECT_EQ (frontMost, window);

    // A second editor of the same instance has a window of its own.
    std::unique_ptr<QEL::WrappedVardoEditor> second (dynamic_cast<QEL::WrappedVardoEditor*> (device->createEditor()));
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second->getDeviceEditor().getSettingsWindow(), window);
    second.reset();
    EXPECT_TRUE (window->isShowing()) << "another editor's going closed this one's window";

    // Closing the editor takes its window off the screen.
    juce::Component::SafePointer<juce::Component> gone (window);
    wrapper.reset();
    EXPECT_EQ (gone, nullptr);
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_NE (juce::Desktop::getInstance().getComponent (i)->getName(), "Settings");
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
