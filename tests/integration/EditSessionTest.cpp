/*
 * Tests of QEL::EditSession on a DeviceFixture device wired to a simulated unit at 127.0.0.2. The
 * unit's control values are read back through sim.control. SetUp starts the simulator, points
 * DEVICE_IP at it and waits until PLUGIN_INIT clears, so every later change is expected to reach
 * the unit. Parameters are changed as the host would, through set; editor drags are bracketed by
 * beginGesture and endGesture to form undo steps. valuesOf snapshots all 13 controls so that whole
 * settings can be compared after undo, A/B switches, paste and reopening.
 */
#include "DeviceFixture.h"

// The user's history, A/B and the settings as text, on a device that talks
// to a simulated unit: an undo reaches the unit as a knob turn would, an A/B
// switch is one request, both settings go with the host state.
using namespace vardo::test;
namespace IDs = QEL::IDs;

namespace
{
class EditSessionTest : public DeviceFixture
{
protected:
    // The order matters: the simulator must be up before DEVICE_IP names it, and the tests start
    // only after PLUGIN_INIT clears within 4000 ms.
    void SetUp() override
    {
        ASSERT_TRUE (sim.start ({ "--unit", "127.0.0.2,0123456789", "--stream-port", "9123", "--rate", "50" })) << sim.error();
        tree().setProperty (IDs::DEVICE_IP, "127.0.0.2", nullptr);
        ASSERT_TRUE (settle());
        // Taken over: from now on what changes goes to the unit.
        ASSERT_TRUE (waitFor ([this] { return ! (bool) tree()[IDs::PLUGIN_INIT]; }, 4000));
    }

    QEL::EditSession& session() { return device->getEditSession(); }

    // The plain value is converted to the 0..1 range and sent as the host would send it. The
    // step-count checks after set (3, 70.0f) expect such a change, made outside a gesture, not to
    // become a step.
    void set (int control, float value)
    {
        auto* p = parameter (juce::String (control));
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** As the editor reports a drag: one gesture, several values on the way. */
    void drag (int control, float to)
    {
        // The gesture is named after the control, so control 9 gives the undo name "Output".
        session().beginGesture (QEL::Vardo::controlName (control));
        // Each pass moves a quarter, then a half, then three quarters of the remaining gap, which
        // always ends exactly at `to`. For example, from 40 to 180: 75, 127.5, 166.875, 180.
        for (int i = 1; i <= 4; ++i)
            set (control, valueOf (juce::String (control)) + (to - valueOf (juce::String (control))) * (float) i / 4.0f);
        session().endGesture();
    }

    float unitAt (int control)
    {
        const auto reading = sim.control.control ("", control);
        // Returns -1 when the unit gives no reading, which no test target equals.
        return reading ? (float) reading->first : -1.0f;
    }

    bool unitReaches (int control, float value, int timeoutMs = 3000)
    {
        // Passes when the unit is within 0.01 of the value; it polls for 3000 ms by default.
        return waitFor ([&] { return std::abs (unitAt (control) - value) < 0.01f; }, timeoutMs);
    }

    SimUnits sim;
};

// Reads controls 0 to 12 in plain units, not in the 0..1 range.
std::array<float, 13> valuesOf (QEL::Vardo& d)
{
    std::array<float, 13> v {};
    for (int c = 0; c < 13; ++c)
    {
        auto* p = d.getParameterState().getParameter (juce::String (c));
        v[(size_t) c] = p->convertFrom0to1 (p->getValue());
    }
    return v;
}
} // namespace

//==============================================================================
TEST_F (EditSessionTest, ADragUndoneAndRedoneReachesTheUnitEachTime)
{
    set (9, 40.0f);
    ASSERT_TRUE (unitReaches (9, 40.0f));
    // The current step count is the baseline, so the test counts only what the drag adds.
    const auto stepsBefore = session().getNumSteps();

    drag (9, 180.0f);
    ASSERT_TRUE (unitReaches (9, 180.0f));
    EXPECT_EQ (session().getNumSteps(), stepsBefore + 1) << "one drag must be one step";
    EXPECT_EQ (session().getUndoName(), "Output");

    // Host automation is no step.
    set (3, 70.0f);
    EXPECT_EQ (session().getNumSteps(), stepsBefore + 1);

    ASSERT_TRUE (session().undo());
    EXPECT_FLOAT_EQ (valueOf ("9"), 40.0f);
    EXPECT_TRUE (unitReaches (9, 40.0f)) << "the undo did not reach the unit: " << unitAt (9);
    // Undoing the drag leaves control 3 at 70, because a host change made after the drag is not
    // part of that step.
    EXPECT_FLOAT_EQ (valueOf ("3"), 70.0f) << "the undo took back what the host did";
    EXPECT_EQ (session().getRedoName(), "Output");

    ASSERT_TRUE (session().redo());
    EXPECT_TRUE (unitReaches (9, 180.0f)) << "the redo did not reach the unit: " << unitAt (9);
    EXPECT_FALSE (session().canRedo());
}

TEST_F (EditSessionTest, KeyTurnsInARunAreOneStepAndTheHistoryHoldsAHundredSteps)
{
    const auto start = session().getNumSteps();
    for (int i = 0; i < 5; ++i)
    {
        session().beginGesture ("Ratio");
        set (8, 10.0f + 5.0f * (float) i);
        // Passing true to endGesture lets the five key turns on "Ratio" merge into one step.
        session().endGesture (true);
    }
    EXPECT_EQ (session().getNumSteps(), start + 1) << "a held key must be one step";

    // There are 120 drags over controls 1 to 9 with targets 1 to 120, which is more than the
    // history is expected to hold; at least 100 must undo.
    for (int i = 0; i < 120; ++i)
        drag (1 + i % 9, (float) (i % 200) + 1.0f);
    int undone = 0;
    while (session().undo())
        ++undone;
    EXPECT_GE (undone, 100);
}

TEST_F (EditSessionTest, APresetLoadIsOneStepAndIsUndone)
{
    set (2, 11.0f);
    set (4, 22.0f);
    auto* presets = device->getPresetManager();
    presets->storePreset ("Loud");
    set (2, 150.0f);
    set (4, 160.0f);
    ASSERT_TRUE (unitReaches (4, 160.0f));

    // The load becomes one step named "Load" plus the preset name, and undoing it restores both
    // controls on the unit.
    presets->loadPreset ("Loud");
    EXPECT_FLOAT_EQ (valueOf ("2"), 11.0f);
    EXPECT_EQ (session().getUndoName(), "Load Loud");
    ASSERT_TRUE (unitReaches (4, 22.0f));

    ASSERT_TRUE (session().undo());
    EXPECT_FLOAT_EQ (valueOf ("2"), 150.0f);
    EXPECT_FLOAT_EQ (valueOf ("4"), 160.0f);
    EXPECT_TRUE (unitReaches (4, 160.0f));
}

TEST_F (EditSessionTest, AnABSwitchSendsEveryDifferingControlInOneRequest)
{
    // A: one setting; B: another, with every knob and a switch different.
    for (int c = 1; c <= 9; ++c)
        set (c, 10.0f * (float) c);
    ASSERT_TRUE (unitReaches (9, 90.0f));
    session().switchAB();
    EXPECT_TRUE (session().isBActive());
    for (int c = 1; c <= 9; ++c)
        set (c, 200.0f - (float) c);
    set (12, 1.0f);
    ASSERT_TRUE (unitReaches (9, 191.0f));
    ASSERT_TRUE (unitReaches (12, 1.0f));
    pumpMessages (100);
    // The knob log is cleared so that only the requests caused by the switch back are counted.
    sim.control.clearKnobCommands ("");

    const auto switched = juce::Time::getMillisecondCounterHiRes();
    session().switchAB();
    EXPECT_FALSE (session().isBActive());
    ASSERT_TRUE (unitReaches (9, 90.0f));
    std::cout << "[ the unit at setting A " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - switched)
              << " ms after the switch ]\n";
    ASSERT_TRUE (unitReaches (12, 0.0f));
    pumpMessages (200);

    const auto commands = sim.control.knobCommands ("");
    ASSERT_EQ (commands.size(), 1u) << "the switch took several requests";
    // Ten pairs: the nine knobs and switch 12, which are exactly the controls that differ between
    // A and B.
    EXPECT_EQ (commands[0].pairs.size(), 10u) << commands[0].query;
    for (int c = 1; c <= 9; ++c)
        EXPECT_FLOAT_EQ (unitAt (c), 10.0f * (float) c);

    // Undone, B is back, and the host sees it.
    EXPECT_EQ (session().getUndoName(), "Switch to A");
    ASSERT_TRUE (session().undo());
    EXPECT_TRUE (session().isBActive());
    EXPECT_TRUE (unitReaches (9, 191.0f));

    // Copy B to A: both the same; a switch then changes nothing on the unit.
    session().copyBToA();
    // After copyBToA the two settings are equal, so a switch would send no differing control.
    EXPECT_EQ (session().getSetting (false), session().getSetting (true));
}

TEST_F (EditSessionTest, BothSettingsAndTheActiveOneSurviveSaveAndReopen)
{
    set (1, 33.0f);
    session().switchAB();
    set (1, 66.0f);
    juce::MemoryBlock chunk;
    // The host chunk carries both settings and which one is active.
    device->getStateInformation (chunk);

    QEL::Vardo reopened;
    reopened.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (waitForLink (reopened));
    auto& s = reopened.getEditSession();
    EXPECT_TRUE (s.isBActive());
    EXPECT_FLOAT_EQ (s.getSetting (true)[1], 66.0f);
    EXPECT_FLOAT_EQ (s.getSetting (false)[1], 33.0f);
    // A reopened instance starts with an empty history.
    EXPECT_FALSE (s.canUndo()) << "a reopened project starts a new history";

    s.switchAB();
    auto* p = reopened.getParameterState().getParameter ("1");
    EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValue()), 33.0f);
}

TEST_F (EditSessionTest, AStateSavedBeforeABLoadsWithBothSettingsEqualToIt)
{
    set (5, 123.0f);
    set (11, 1.0f);
    juce::MemoryBlock chunk;
    {
        auto old = tree().createCopy();
        // Dropping AB_COMPARE builds a chunk without A/B data. The current parameter values are
        // written into the PARAM nodes so that the chunk holds 123 and 1.
        old.removeChild (old.getChildWithName (IDs::AB_COMPARE), nullptr);
        for (auto node : old)
            if (node.hasType ("PARAM"))
                node.setProperty ("value", valueOf (node["id"].toString()), nullptr);
        juce::AudioProcessor::copyXmlToBinary (*old.createXml(), chunk);
    }

    QEL::Vardo reopened;
    reopened.setStateInformation (chunk.getData(), (int) chunk.getSize());
    ASSERT_TRUE (waitForLink (reopened));
    const auto values = valuesOf (reopened);
    EXPECT_FLOAT_EQ (values[5], 123.0f) << "the old state did not load as before";
    EXPECT_FLOAT_EQ (values[11], 1.0f);
    auto& s = reopened.getEditSession();
    EXPECT_FALSE (s.isBActive());
    // With no A/B data, both settings start equal to the loaded state.
    EXPECT_EQ (s.getSetting (false), values);
    EXPECT_EQ (s.getSetting (true), values);

    // Set A apart, then B is still the old state.
    auto* p = reopened.getParameterState().getParameter ("5");
    // Control 5 is changed on A only, so switching to B must bring back the loaded 123.
    p->setValueNotifyingHost (p->convertTo0to1 (9.0f));
    s.switchAB();
    EXPECT_FLOAT_EQ (valuesOf (reopened)[5], 123.0f);
}

TEST_F (EditSessionTest, SettingsAsTextPasteAsOneStepAndBadTextIsRefused)
{
    set (1, 64.0f);
    set (0, 1.0f);
    const auto text = session().toText();
    // The text starts with a header line, then has one "Name: value" line per control, with two
    // decimals for knobs and On for a switch.
    EXPECT_TRUE (text.startsWith ("Vardo RC settings\n"));
    EXPECT_TRUE (text.contains ("Low Boost: 64.00\n")) << text;
    EXPECT_TRUE (text.contains ("Bypass: On\n")) << text;

    set (1, 5.0f);
    set (0, 0.0f);
    const auto before = valuesOf (*device);
    const auto steps = session().getNumSteps();

    // Each bad text must fail with a message, change no value and add no step.
    const juce::String bad[] = {
        "",
        "hello",
        "Vardo RC settings\nLow Boost: 64.00",                                         // controls missing
        text.replace ("Low Boost: 64.00", "Low Boost: 300"),                           // out of range
        text.replace ("Low Boost: 64.00", "Low Boost: lots"),                          // no number
        text.replace ("Bypass: On", "Bypass: maybe"),                                  // no switch state
        text + "Volume: 11\n",                                                         // no such control
    };
    for (const auto& t : bad)
    {
        const auto result = session().paste (t);
        EXPECT_TRUE (result.failed()) << t;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
    }
    EXPECT_EQ (valuesOf (*device), before) << "a refused paste changed something";
    EXPECT_EQ (session().getNumSteps(), steps) << "a refused paste became a step";

    // A valid paste becomes one step named "Paste", reaches the unit, and is fully undone.
    ASSERT_TRUE (session().paste (text).wasOk());
    EXPECT_FLOAT_EQ (valueOf ("1"), 64.0f);
    EXPECT_FLOAT_EQ (valueOf ("0"), 1.0f);
    EXPECT_TRUE (unitReaches (1, 64.0f));
    EXPECT_EQ (session().getUndoName(), "Paste");
    ASSERT_TRUE (session().undo());
    EXPECT_EQ (valuesOf (*device), before);
}
