#include "DeviceFixture.h"
#include "RemoteWindow.h"
#include "WrappedVardoEditor.h"

// The Standalone's window as the unit's remote: the editor and nothing
// else (no audio device, no notice above the editor, no audio options),
// the window following the editor's size, and the session kept from one run
// to the next. Started as a program on real screens: standalone-screens.sh.
namespace vardo::test
{
namespace
{
void savePngOf (juce::Component& component, const juce::String& name)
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
} // namespace

TEST (RemoteWindow, ShowsTheEditorAloneAndKeepsTheSessionFromRunToRun)
{
    const auto home = useFreshHome();
    ASSERT_TRUE (usePrivateDisplay (1920, 1080));
    juce::PropertiesFile settings (home.getChildFile (".config/Vardo RC.settings"), {});
    constexpr int output = 9; // the unit's number for Output

    {
        QEL::RemoteWindow window ("Vardo RC", settings);
        auto* editor = dynamic_cast<QEL::WrappedVardoEditor*> (window.getEditor());
        auto* device = dynamic_cast<QEL::Vardo*> (window.getProcessor());
        ASSERT_NE (editor, nullptr);
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
        window.setVisible (true);
        ASSERT_TRUE (waitFor ([&] { return window.isShowing() && editor->isShowing(); }));

        // The editor is the window's whole content, right under the title bar.
        EXPECT_EQ (window.getContentComponent(), editor);
        const auto border = window.getContentComponentBorder();
        EXPECT_EQ (editor->getBounds().getY(), border.getTop()) << "something sits above the editor";
        EXPECT_EQ (window.getHeight(), border.getTopAndBottom() + editor->getHeight());
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        EXPECT_TRUE (display->userArea.contains (window.getBounds()));
        savePngOf (window, "remote-window.png");

        // Options: the session, nothing about audio.
        juce::StringArray options;
        const auto menu = window.createOptionsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                options.add (it.getItem().text);
        const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
        EXPECT_EQ (options.joinIntoString (" | "), "Save Session" + ellipsis + " | Load Session" + ellipsis + " | New Session" + ellipsis);

        // The window follows the editor: the strip hidden, it is lower.
        const auto tall = window.getHeight();
        editor->setHistoryShown (false);
        EXPECT_LT (window.getHeight(), tall);
        EXPECT_EQ (window.getHeight(), border.getTopAndBottom() + editor->getHeight());

        // A file that holds no session is refused, and nothing changes.
        setIn (*device, output, 64.0f);
        EXPECT_FALSE (window.loadSession (juce::MemoryBlock ("no session", 10)));
        EXPECT_EQ (valueIn (*device, output), 64.0f);

        bool closed = false;
        window.onClose = [&] { closed = true; };
        window.closeButtonPressed();
        EXPECT_TRUE (closed);
        waitForLink (*device);
    }

    // The next run: the session as it was left, the strip's choice included.
    QEL::RemoteWindow window ("Vardo RC", settings);
    auto* device = dynamic_cast<QEL::Vardo*> (window.getProcessor());
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (valueIn (*device, output), 64.0f);
    auto* editor = dynamic_cast<QEL::WrappedVardoEditor*> (window.getEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->isHistoryShown());
    waitForLink (*device);
}
} // namespace vardo::test
