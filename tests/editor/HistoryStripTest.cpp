#include "EditorFixture.h"
#include "SimUnits.h"

#include <memory>
#include <optional>

// The gain-reduction strip under the panel: the line follows the unit's
// readings over the last ten seconds with the peak in view marked, it
// repaints only for what changes, says why it is empty without a unit, and
// the menu shows or hides it, kept as the project's and the user's setting.
// The line is read back from the strip's picture, column by column.
namespace vardo::test
{
namespace
{
namespace IDs = QEL::IDs;
using QEL::GainHistory;
using QEL::GainHistoryStrip;

bool isLine (juce::Colour c) { return c.getRed() > 200 && c.getGreen() > 120 && c.getGreen() < 220 && c.getBlue() < 80; }
bool isPeak (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 120 && c.getBlue() > 80; }

/** What the picture shows of the strip, in its own pixels. */
struct StripPicture
{
    explicit StripPicture (GainHistoryStrip& strip)
        : image (strip.createComponentSnapshot (strip.getLocalBounds())), plot (strip.getPlotArea())
    {
    }

    /** The column where time `at` is drawn when the picture was taken at `now`. */
    int columnAt (double at, double now) const
    {
        return juce::roundToInt (plot.getRight() - (float) ((now - at) / 10000.0) * plot.getWidth());
    }

    /** The reading (0..255 for 0..20 dB, top to bottom) where the line
        crosses this column, or nothing where the line is not. */
    std::optional<float> readingAt (int x) const
    {
        float sum = 0.0f;
        int count = 0;
        for (int y = (int) plot.getY() - 4; y <= (int) plot.getBottom() + 4; ++y)
            if (isLine (image.getPixelAt (x, y)))
            {
                sum += (float) y + 0.5f;
                ++count;
            }
        if (count == 0)
            return {};
        return (sum / (float) count - plot.getY()) / plot.getHeight() * 255.0f;
    }

    /** True when the peak mark runs along the level of this reading (where
        the line does not cover it). */
    bool peakMarkedAt (float reading) const
    {
        const auto y = juce::roundToInt (plot.getY() + reading / 255.0f * plot.getHeight());
        const auto near = [&] (int x, bool (*kind) (juce::Colour))
        {
            for (int dy = -4; dy <= 4; ++dy)
                if (kind (image.getPixelAt (x, y + dy)))
                    return true;
            return false;
        };
        int marked = 0, columns = 0;
        for (int x = (int) plot.getX(); x < (int) plot.getRight(); x += 3)
            if (! near (x, isLine))
            {
                ++columns;
                marked += near (x, isPeak) ? 1 : 0;
            }
        return columns > 0 && marked > columns / 3; // dashed
    }

    int countOf (bool (*kind) (juce::Colour)) const
    {
        int n = 0;
        for (int y = (int) plot.getY(); y < (int) plot.getBottom(); ++y)
            for (int x = (int) plot.getX(); x < (int) plot.getRight(); ++x)
                n += kind (image.getPixelAt (x, y)) ? 1 : 0;
        return n;
    }

    juce::Image image;
    juce::Rectangle<float> plot;
};

class HistoryStripTest : public OpenEditorFixture
{
protected:
    GainHistoryStrip& strip() { return editor().getHistoryStrip(); }
    QEL::GainHistory& history() { return device->getGainHistory(); }
    juce::File userSettingsFile() const { return home.getChildFile (".config/VARDORC.settings"); }

    /** The menu's strip item: whether it is there, and ticked. */
    std::pair<bool, bool> historyItem()
    {
        const auto menu = editor().getMenu().createMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == EditorMenu::historyItem)
                return { true, it.getItem().isTicked };
        return { false, false };
    }

    void showOnDesktop()
    {
        wrapper->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        wrapper->setVisible (true);
        ASSERT_TRUE (waitFor ([this] { return wrapper->isShowing(); }));
    }

    SimUnits sim;
};
} // namespace

//==============================================================================
// The unit's meter ramps up to full scale and down again: the line drawn
// follows what the unit was told, column by column, and the peak stays marked.
// The history's clock is the test's, moved on by hand before each reading, so
// where each one lands in the picture does not depend on how fast the
// machine is; each reading is waited for until it has come from the unit.
TEST_F (HistoryStripTest, FollowsAMeterRampFromTheUnit)
{
    const auto clock = std::make_shared<double> (1.0e6); // the history may outlive this body
    history().setClock ([clock] { return *clock; });
    ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789", "--rate", "50", "--meter", "0" })) << sim.error();
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.2", nullptr);
    ASSERT_TRUE (settle());
    ASSERT_EQ (tree()[IDs::DEVICE_IP].toString(), "127.0.0.2");
    ASSERT_TRUE (waitFor ([this] { return ! (bool) tree()[IDs::PLUGIN_INIT]; }, 8000)) << "the unit's stream never came";
    open();
    ASSERT_TRUE (waitFor ([this] { return ! history().isEmpty(); })) << "the reading in force was not taken";

    // 120 ms apart: the whole ramp fits in the ten seconds in view.
    constexpr double step = 120.0;
    std::vector<GainHistory::Reading> told; // when each reading came, and what it was
    const auto tell = [&] (int reading)
    {
        *clock += step;
        ASSERT_TRUE (sim.control.setMeter ("", reading));
        ASSERT_TRUE (waitFor ([&] { return juce::approximatelyEqual (history().latest().value, (float) reading); }, 8000))
            << "the unit's reading " << reading << " never came";
        told.push_back (history().latest());
    };
    for (int reading = 0; reading <= 255 && ! HasFatalFailure(); reading += 5)
        tell (reading);
    for (int reading = 250; reading >= 100 && ! HasFatalFailure(); reading -= 10)
        tell (reading);
    ASSERT_FALSE (HasFatalFailure());

    // The picture a while after the last reading came.
    *clock += step;
    const auto now = *clock;
    ASSERT_LT (now - told.front().timeMs, GainHistory::spanMs) << "the ramp does not fit in view";
    savePng (*wrapper, "history-ramp.png"); // the strip beside the needle, for a person to look at
    savePng (strip(), "history-ramp-strip.png");
    const StripPicture picture (strip());

    // Each value in the middle of the time it was in force.
    int followed = 0;
    juce::StringArray misses;
    for (size_t i = 0; i < told.size(); ++i)
    {
        const auto until = i + 1 < told.size() ? told[i + 1].timeMs : now;
        const auto shown = picture.readingAt (picture.columnAt ((told[i].timeMs + until) / 2.0, now));
        if (shown.has_value() && std::abs (*shown - told[i].value) <= 8.0f)
            ++followed;
        else
            misses.add (juce::String (told[i].value) + " shown as " + (shown ? juce::String (*shown, 1) : juce::String ("nothing")));
    }
    EXPECT_EQ (followed, (int) told.size()) << "the line missed: " << misses.joinIntoString (", ");

    // The peak held while in view: full scale, though the unit is back at 100.
    EXPECT_TRUE (picture.peakMarkedAt (255.0f));
    EXPECT_FALSE (picture.peakMarkedAt (100.0f));
}

// Readings at known times: the ten seconds in view, the reading in force at
// the left edge, the peak of what is in view only. Without a unit: nothing
// drawn, and the strip says why.
TEST_F (HistoryStripTest, DrawsTheLastTenSecondsAndOnlyThePeakInView)
{
    double clock = 100000.0;
    history().setClock ([&clock] { return clock; });
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
    open();

    struct Reading
    {
        double at;
        int value;
    };
    // 200 leaves the view before the picture; 50 is in force at its left edge.
    for (const auto r : { Reading { 0, 200 }, Reading { 1000, 50 }, Reading { 6000, 120 }, Reading { 12000, 80 } })
    {
        clock = 100000.0 + r.at;
        tree().setProperty (IDs::COMP, r.value, nullptr);
    }
    clock = 100000.0 + 14000.0;
    EXPECT_TRUE (strip().getMessage().isEmpty());
    savePng (strip(), "history-steps.png");
    const StripPicture picture (strip());

    for (const auto c : { Reading { 4050, 50 }, Reading { 5900, 50 }, Reading { 6100, 120 }, Reading { 11900, 120 },
                          Reading { 12100, 80 }, Reading { 13980, 80 } })
    {
        const auto shown = picture.readingAt (picture.columnAt (100000.0 + c.at, clock));
        ASSERT_TRUE (shown.has_value()) << "no line at " << c.at;
        EXPECT_NEAR (*shown, (float) c.value, 4.0f) << "at " << c.at;
    }
    EXPECT_TRUE (picture.peakMarkedAt (120.0f));
    EXPECT_FALSE (picture.peakMarkedAt (200.0f)) << "a peak out of view is still marked";

    // The unit goes: its readings with it, and the strip says why it is empty.
    tree().setProperty (IDs::DEVICE_IP, "", nullptr);
    EXPECT_TRUE (history().isEmpty());
    EXPECT_EQ (strip().getMessage(), GainHistoryStrip::noUnitText());
    savePng (strip(), "history-no-unit.png");
    const StripPicture empty (strip());
    EXPECT_EQ (empty.countOf (isLine), 0);
    EXPECT_EQ (empty.countOf (isPeak), 0);

    // A reading kept in the tree without a unit is nobody's: not drawn.
    tree().setProperty (IDs::COMP, 30, nullptr);
    EXPECT_TRUE (history().isEmpty());
}

// Drawn when a reading comes; between readings it moves on only while a
// change is in view; a steady unit repaints nothing. The strip's repaints are
// counted against the ticks of a timer of its own interval, not against time:
// where nothing should be drawn, the strip has had two ticks to draw first.
TEST_F (HistoryStripTest, RepaintsForANewReadingAndOnlyWhileAChangeIsInView)
{
    const auto clock = std::make_shared<double> (0.0); // the history may outlive this body
    history().setClock ([clock] { return *clock; });
    tree().setProperty (IDs::DEVICE_IP, "127.0.0.9", nullptr);
    tree().setProperty (IDs::COMP, 100, nullptr);
    device->stopTimer(); // the unit watch would call the silent unit lost after two seconds
    open();
    showOnDesktop();
    ASSERT_TRUE (handlePendingMessages()); // what showing it asked for
    auto* counter = new RepaintCounter (strip());
    const auto stripTicks = [this] { return letTimersRun (strip().getRepaintInterval(), 3); };

    counter->repaints = 0;
    ASSERT_TRUE (stripTicks());
    EXPECT_EQ (counter->repaints, 0) << "a steady unit";
    tree().setProperty (IDs::COMP, 100, nullptr);
    history().add (100.0f); // the same reading in every datagram
    EXPECT_EQ (counter->repaints, 0);

    *clock = 1000.0;
    tree().setProperty (IDs::COMP, 150, nullptr);
    EXPECT_GE (counter->repaints, 1) << "a new reading is drawn at once";

    *clock = 5000.0;
    counter->repaints = 0;
    EXPECT_TRUE (waitFor ([&] { return counter->repaints >= 2; }, 8000)) << "the change in view did not move on";

    // The change has left the view (all of it reads 150): drawn flat once, then nothing.
    *clock = 11001.0;
    counter->repaints = 0;
    EXPECT_TRUE (waitFor ([&] { return counter->repaints >= 1; }, 8000)) << "the line was not drawn flat";
    counter->repaints = 0;
    ASSERT_TRUE (stripTicks());
    EXPECT_EQ (counter->repaints, 0) << "repainted with nothing in view moving";
    wrapper->removeFromDesktop();
}

// The menu's item (ticked while shown) shows and hides the strip; the window
// keeps its scale and gives the strip's height back. The choice is the
// project's (presets carry none) and this user's for new projects.
TEST_F (HistoryStripTest, TheMenuShowsAndHidesItAndTheChoiceIsKept)
{
    open();
    EXPECT_TRUE (strip().isVisible()) << "shown by default";
    EXPECT_EQ (historyItem(), std::make_pair (true, true));
    const auto width = wrapper->getWidth();
    const auto scale = wrapper->getScale();
    EXPECT_EQ (wrapper->getHeight(), juce::roundToInt (570 * scale));

    editor().handleMenuResult (EditorMenu::historyItem);
    EXPECT_FALSE (strip().isVisible());
    EXPECT_EQ (historyItem(), std::make_pair (true, false));
    EXPECT_EQ (wrapper->getWidth(), width);
    EXPECT_EQ (wrapper->getHeight(), juce::roundToInt (450 * scale));
    EXPECT_FALSE ((bool) tree()[IDs::SHOW_GR_HISTORY]);

    // A preset is a sound, not a view: loading one leaves the strip as it is.
    auto* presets = device->getPresetManager();
    ASSERT_NE (presets, nullptr);
    presets->storePreset ("Strip Hidden");
    editor().handleMenuResult (EditorMenu::historyItem);
    ASSERT_TRUE (strip().isVisible());
    presets->loadPreset ("Strip Hidden");
    EXPECT_TRUE (strip().isVisible()) << "the preset carried the view";
    EXPECT_EQ (wrapper->getHeight(), juce::roundToInt (570 * scale));

    // Hidden again; a project with no choice of its own opens as this user last chose.
    editor().handleMenuResult (EditorMenu::historyItem);
    wrapper.reset();
    EXPECT_FALSE (juce::PropertiesFile (userSettingsFile(), {}).getBoolValue ("showGainHistory", true));
    tree().removeProperty (IDs::SHOW_GR_HISTORY, nullptr);
    open();
    EXPECT_FALSE (strip().isVisible());

    // The project's own choice wins over the user's.
    wrapper.reset();
    tree().setProperty (IDs::SHOW_GR_HISTORY, true, nullptr);
    open();
    EXPECT_TRUE (strip().isVisible());

    // A project restored while the editor is open brings its choice along.
    auto restored = tree().createCopy();
    restored.setProperty (IDs::SHOW_GR_HISTORY, false, nullptr);
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (*restored.createXml(), chunk);
    device->setStateInformation (chunk.getData(), (int) chunk.getSize());
    EXPECT_FALSE (strip().isVisible());
    EXPECT_EQ (wrapper->getHeight(), juce::roundToInt (450 * wrapper->getScale()));
    EXPECT_TRUE (settle()); // the restore's unit check, before the device goes
}
} // namespace vardo::test
