#pragma once

#include "DeviceFixture.h"
#include "WrappedVardoEditor.h"

#include <unistd.h>

namespace vardo::test
{
//==============================================================================
/** Counts the repaints asked of a component or of anything in it, in the
    place of its picture cache; the component paints as if it had none.
    Owned by the component. */
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (juce::Component& componentToWatch) : component (componentToWatch)
    {
        component.setCachedComponentImage (this);
    }

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override { return ++repaints > 0; }
    bool invalidate (const juce::Rectangle<int>&) override { return ++repaints > 0; }
    void releaseResources() override {}

    juce::Component& component;
    int repaints = 0;
};

//==============================================================================
/** A device with its editor open; web pages are recorded, never opened. */
class OpenEditorFixture : public DeviceFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (usePrivateDisplay (1280, 800)); // dialogs and menus are real windows
        QELGenericEditor::setUrlLauncher ([this] (const juce::URL& url) { launched.add (url.toString (true)); });
    }

    void TearDown() override
    {
        closeDialogs();
        wrapper.reset();
        QELGenericEditor::setUrlLauncher ([] (const juce::URL& url) { ADD_FAILURE() << "browser opened on " << url.toString (true); });
    }

    void open()
    {
        wrapper.reset (dynamic_cast<QEL::WrappedVardoEditor*> (device->createEditor()));
        ASSERT_NE (wrapper, nullptr);
    }

    QEL::VardoEditor& editor() { return wrapper->getDeviceEditor(); }

    /** The front-most dialog, once it has appeared. */
    static juce::AlertWindow* findDialog (const juce::String& title)
    {
        juce::AlertWindow* found = nullptr;
        waitFor ([&]
                 {
                     found = nullptr;
                     auto& manager = *juce::ModalComponentManager::getInstance();
                     for (int i = 0; i < manager.getNumModalComponents(); ++i)
                         if (auto* window = dynamic_cast<juce::AlertWindow*> (manager.getModalComponent (i)))
                             if (window->getName() == title)
                                 found = window;
                     return found != nullptr;
                 },
                 500);
        return found;
    }

    static int numDialogs() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

    static void closeDialogs()
    {
        auto& manager = *juce::ModalComponentManager::getInstance();
        while (manager.getNumModalComponents() > 0)
        {
            const auto count = manager.getNumModalComponents();
            manager.getModalComponent (0)->exitModalState (0);
            if (! waitFor ([&] { return manager.getNumModalComponents() < count; }, 2000))
                break;
        }
        handlePendingMessages(); // the dialogs' answers
    }

    /** Clicks the dialog's button with this text, as the user would, and
        waits until the dialog has gone. */
    static void click (juce::AlertWindow& window, const juce::String& text)
    {
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            {
                juce::Component::SafePointer<juce::AlertWindow> dialog (&window);
                button->triggerClick(); // posted, as a click is
                EXPECT_TRUE (waitFor ([&] { return dialog == nullptr || ! dialog->isCurrentlyModal (false); }, 2000))
                    << "the dialog stayed after " << text;
                EXPECT_TRUE (handlePendingMessages()); // what the answer posted
                return;
            }
        ADD_FAILURE() << "no button " << text;
    }

    /** A mouse click on a component, as the window system would deliver it. */
    static void clickOn (juce::Component& component)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &component, &component, now, centre, now, 1, false);
        component.mouseDown (e);
        component.mouseUp (e);
    }

    /** Runs xdotool (real key events through the X server) against this
        process's display while the message loop runs; false if it failed. */
    static bool xdotool (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        if (! process.start (command, 0))
            return false;
        waitFor ([&] { return ! process.isRunning(); }, 5000);
        return ! process.isRunning() && process.getExitCode() == 0;
    }

    static bool hasXdotool() { return juce::File ("/usr/bin/xdotool").existsAsFile() || juce::File ("/usr/local/bin/xdotool").existsAsFile(); }

    /** Saves a picture of the component for a person to look at (build/test-artifacts),
        in the screen's pixels: scale is how many there are per component pixel. */
    static void savePng (juce::Component& component, const juce::String& name, float scale = 1.0f)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getParentDirectory().getParentDirectory().getChildFile ("test-artifacts");
        folder.createDirectory();
        auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds(), true, scale), out));
    }

    juce::StringArray launched;
    std::unique_ptr<QEL::WrappedVardoEditor> wrapper; // goes before the device
};
} // namespace vardo::test
