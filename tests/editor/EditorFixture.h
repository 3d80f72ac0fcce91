#pragma once

#include "DeviceFixture.h"
#include "WrappedVardoEditor.h"

#include <unistd.h>

namespace vardo::test
{
//==============================================================================
/** A device with its editor open; web pages are recorded, never opened. */
class OpenEditorFixture : public DeviceFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (usePrivateDisplay());
        QELGenericEditor::setUrlLauncher ([this] (const juce::URL& url) { launched.add (url.toString (true)); });
    }

    void TearDown() override
    {
        closeDialogs();
        wrapper.reset();
        QELGenericEditor::setUrlLauncher ([] (const juce::URL& url) { ADD_FAILURE() << "browser opened on " << url.toString (true); });
    }

    /** Dialogs and menus are real windows: they get an X server of this
        process's own, started before anything looks for a display. It ends
        with its last client, this process. */
    static bool usePrivateDisplay()
    {
        static const bool started = []
        {
            const auto display = ":" + juce::String (700 + (int) (::getpid() % 2000));
            juce::ChildProcess xvfb;
            if (! xvfb.start (juce::StringArray { "Xvfb", display, "-terminate", "-nolisten", "tcp", "-screen", "0", "1280x800x24" }, 0))
                return false;
            const auto socket = juce::File ("/tmp/.X11-unix/X" + display.substring (1));
            if (! waitFor ([&] { return socket.exists(); }, 5000))
                return false;
            ::setenv ("DISPLAY", display.toRawUTF8(), 1);
            return internWindowManagerAtoms (display);
        }();
        return started;
    }

    /** With no window manager running, the framework looks up window-manager
        names that nobody has registered and sends them as 0, which the server
        refuses. Registering them first, as a window manager would, avoids that. */
    static bool internWindowManagerAtoms (const juce::String& display)
    {
        static juce::DynamicLibrary x11; // unloading it would take the framework's copy too
        if (! x11.open ("libX11.so.6"))
            return false;
        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        auto openDisplay = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (x11.getFunction ("XInternAtom"));
        if (openDisplay == nullptr || internAtom == nullptr)
            return false;
        // Kept where LeakSanitizer can see it: it stays open on purpose.
        static void* connection = openDisplay (display.toRawUTF8());
        if (connection == nullptr)
            return false;
        for (auto* name : { "WM_STATE", "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "KWM_WIN_DECORATION",
                            "_WIN_HINTS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_ACTIVE_WINDOW",
                            "_NET_FRAME_EXTENTS", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE",
                            "_NET_WM_ACTION_RESIZE", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ICON", "_NET_WM_PID", "_NET_WM_PING",
                            "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_SKIP_TASKBAR",
                            "_NET_WM_USER_TIME", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WORKAREA" })
            internAtom (connection, name, 0);
        // Left open: with "-terminate" the server would end with its last client.
        return true;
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
            manager.getModalComponent (0)->exitModalState (0);
            pumpMessages (10);
        }
    }

    /** Clicks the dialog's button with this text, as the user would. */
    static void click (juce::AlertWindow& window, const juce::String& text)
    {
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            {
                button->triggerClick();
                pumpMessages (20);
                return;
            }
        ADD_FAILURE() << "no button " << text;
    }

    static void savePng (juce::Component& component, const juce::String& name)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getParentDirectory().getParentDirectory().getChildFile ("test-artifacts");
        folder.createDirectory();
        auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (component.createComponentSnapshot (component.getLocalBounds()), out));
    }

    juce::StringArray launched;
    std::unique_ptr<QEL::WrappedVardoEditor> wrapper; // goes before the device
};
} // namespace vardo::test
