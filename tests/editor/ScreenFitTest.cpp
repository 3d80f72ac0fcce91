#include "EditorFixture.h"

// The editor in a real window on real screens (a private X server of the
// size named, one per test process): the whole window inside the work area,
// the menu button on the screen, at the density the desktop asks for.
// Snapshots go to the test artifacts (screen-WxH.png).
namespace vardo::test
{
namespace
{
struct Screen
{
    const char* name;
    int width, height;
    float hostScale; // what a host on this screen scales plug-in windows by
};

inline void PrintTo (const Screen& s, std::ostream* os) { *os << s.name; }

class ScreenFit : public OpenEditorFixture,
                  public ::testing::WithParamInterface<Screen>
{
protected:
    void SetUp() override {} // each test starts the display of its own size
};
} // namespace

TEST_P (ScreenFit, TheWholeWindowIsInsideTheWorkAreaAndTheMenuOnScreen)
{
    const auto& screen = GetParam();
    ASSERT_TRUE (usePrivateDisplay (screen.width, screen.height));

    // A plug-in's displays are in the screen's pixels; the host says how
    // much it scales plug-in windows (the Standalone reads the desktop's
    // density instead: standalone-screens.sh).
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;

    // As the Standalone shows it: a window with a title bar, centred.
    open();
    auto& editor = wrapper;
    if (screen.hostScale != 1.0f)
        editor->setScaleFactor (screen.hostScale);
    juce::DocumentWindow window ("Vardo RC", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setContentNonOwned (editor.get(), true);
    window.centreWithSize (window.getWidth(), window.getHeight());
    window.setVisible (true);
    ASSERT_TRUE (waitFor ([&] { return window.isShowing(); }));
    pumpMessages (100);

    EXPECT_TRUE (area.contains (window.getScreenBounds())) << "window " << window.getScreenBounds().toString() << " in "
                                                          << area.toString();
    EXPECT_TRUE (area.contains (editor->getDeviceEditor().getMenuButton()->getScreenBounds()));
    EXPECT_LE (editor->getScreenBounds().getWidth(), juce::roundToInt (area.getWidth() * 0.9)) << "wider than 90 % of the work area";
    // The design is the panel and the gain-reduction strip under it (shown by default).
    constexpr int designHeight = 450 + 120;
    ASSERT_TRUE (editor->getDeviceEditor().getHistoryStrip().isShowing());
    // (A host that scales the window sizes its own window to the scaled
    // editor; this plain window does not, so only the unscaled ones show all of it.)
    if (juce::approximatelyEqual (screen.hostScale, 1.0f))
    {
        EXPECT_TRUE (area.contains (editor->getDeviceEditor().getHistoryStrip().getScreenBounds()))
            << "the strip is cut off: " << editor->getDeviceEditor().getHistoryStrip().getScreenBounds().toString();
    }
    EXPECT_NEAR (editor->getScale(), QEL::WrappedVardoEditor::fittingScale ((area.toFloat() / screen.hostScale).toNearestInt(), designHeight),
                 1.0 / 2465.0)
        << "not the largest scale that fits";
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 2465.0 / designHeight, 0.02);

    std::cout << "[ " << screen.name << ": work area " << area.toString() << ", host scale " << screen.hostScale << ", window "
              << window.getScreenBounds().toString() << ", editor " << editor->getWidth() << " x " << editor->getHeight()
              << " at " << juce::roundToInt (editor->getScale() * 100.0) << " % ]\n";
    savePng (window, juce::String ("screen-") + screen.name + ".png", screen.hostScale);

    // Hidden, the strip gives its height back at the same scale, and shown
    // again the window still fits.
    const auto scale = editor->getScale();
    editor->setHistoryShown (false);
    EXPECT_DOUBLE_EQ (editor->getScale(), scale);
    EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 2465.0 / 450.0, 0.02);
    editor->setHistoryShown (true);
    pumpMessages (50);
    EXPECT_TRUE (area.contains (window.getScreenBounds())) << "window " << window.getScreenBounds().toString();
    EXPECT_DOUBLE_EQ (editor->getScale(), scale);
    window.clearContentComponent();
}

INSTANTIATE_TEST_SUITE_P (Screens, ScreenFit,
                          ::testing::Values (Screen { "1366x768", 1366, 768, 1.0f }, Screen { "1920x1080", 1920, 1080, 1.0f },
                                             Screen { "2560x1440", 2560, 1440, 1.0f },
                                             Screen { "3840x2160Scale2", 3840, 2160, 2.0f }),
                          [] (const auto& p) { return std::string (p.param.name); });
} // namespace vardo::test
