/*
 * Builds a QEL::Vardo and checks its 13 host parameters against hostOrder. The checks cover IDs,
 * names, ranges and defaults, and whether the knob and switch records agree with that order and
 * with fixed panel bounds. They also cover name cutting and renaming, snapping knob values to 0.01
 * inside 0..255, and showing knobs on the panel's 0-10 scale while the stored value stays raw.
 * Each test gets its own device from the fixture.
 */
#include <gtest/gtest.h>

#include "Renameable.h"
#include "Vardo.h"

namespace
{
// One expected host parameter, listed in host order.
struct Row
{
    // The paramID text, not the position. Position 0 holds "1", and "0" (Bypass) sits at position
    // 9.
    const char* id;
    const char* name;
    // True requires a Renameable float knob. False requires a Renameable bool switch.
    bool isKnob;
};

// Host order as the unit's front panel lays it out.
const Row hostOrder[] = {
    { "1", "Low Boost", true },  { "3", "Low Freq", true }, { "5", "High Freq", true }, { "7", "Hi Boost", true },
    { "9", "Output", true },     { "2", "Threshold", true }, { "4", "Attack", true },   { "6", "Release", true },
    { "8", "Ratio", true },      { "0", "Bypass", false },   { "10", "60 Hz", false },  { "11", "120 Hz", false },
    { "12", "Routing", false },
};

// gtest builds a new fixture for each test, so a rename or a set value never carries into the next
// test.
class Parameters : public ::testing::Test
{
protected:
    QEL::Vardo device;
    // Declared after device, so it binds only once device is constructed.
    const juce::Array<juce::AudioProcessorParameter*>& params = device.getParameters();
};
} // namespace

TEST_F (Parameters, HostOrderIdsNamesRangesAndDefaults)
{
    // Thirteen means 9 knobs plus 4 switches, matching the 13 rows of hostOrder. The ASSERT stops
    // the test before the loop could index past the end.
    ASSERT_EQ (params.size(), 13);

    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = hostOrder[i];
        // A null result means the parameter has no paramID to compare.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (row.id));
        // A length of 100 is long enough that no name gets cut.
        EXPECT_EQ (params[i]->getName (100), juce::String (row.name));
        EXPECT_TRUE (params[i]->isAutomatable());
        EXPECT_EQ (params[i]->getLabel(), juce::String());

        if (row.isKnob)
        {
            // Knobs run linearly from 0 to 255 in steps of 0.01 and start at 0.
            auto* knob = dynamic_cast<Renameable<juce::AudioParameterFloat>*> (params[i]);
            ASSERT_NE (knob, nullptr);
            EXPECT_FLOAT_EQ (knob->range.start, 0.0f);
            EXPECT_FLOAT_EQ (knob->range.end, 255.0f);
            EXPECT_FLOAT_EQ (knob->range.interval, 0.01f);
            EXPECT_FLOAT_EQ (knob->range.skew, 1.0f);
            EXPECT_FLOAT_EQ (knob->get(), 0.0f);
        }
        else
        {
            auto* button = dynamic_cast<Renameable<juce::AudioParameterBool>*> (params[i]);
            ASSERT_NE (button, nullptr);
            EXPECT_FALSE (button->get());
        }
    }
}

// The knob records follow hostOrder rows 0-8, and the switches follow rows 9-12. That is why a
// button's row is 9 + i.
TEST_F (Parameters, ControlRecordsMatchTheHostParameters)
{
    ASSERT_EQ (device.getNumKnobs(), 9);
    ASSERT_EQ (device.getNumButtons(), 4);

    for (int i = 0; i < device.getNumKnobs(); ++i)
    {
        const auto* knob = device.getKnobParameters (i);
        EXPECT_EQ (knob->parameterID.getParamID(), juce::String (hostOrder[i].id));
        EXPECT_EQ (knob->parameterID.getVersionHint(), 1);
        EXPECT_EQ (knob->bounds.getWidth(), 194);
        EXPECT_EQ (knob->bounds.getHeight(), 179);
    }
    for (int i = 0; i < device.getNumButtons(); ++i)
    {
        const auto* button = device.getButtonParameters (i);
        EXPECT_EQ (button->parameterID.getParamID(), juce::String (hostOrder[9 + i].id));
        // The expected rectangle is built from the button's own position, so only its 80 x 80 size
        // is checked here. The lines below pin three positions.
        EXPECT_EQ (button->bounds, juce::Rectangle<int> (button->bounds.getX(), button->bounds.getY(), 80, 80));
    }

    EXPECT_EQ (device.getKnobParameters (0)->bounds.getPosition(), juce::Point<int> (363, 71));
    EXPECT_EQ (device.getKnobParameters (8)->bounds.getPosition(), juce::Point<int> (1348, 251));
    EXPECT_EQ (device.getButtonParameters (3)->bounds.getPosition(), juce::Point<int> (1644, 300));
}

// getName(n) gives the first n characters. Zero or a negative n gives an empty name, and any n
// past the end gives the whole name.
TEST_F (Parameters, NameIsCutToTheLengthTheHostAsksFor)
{
    auto* threshold = device.getParameterState().getParameter ("2");
    ASSERT_NE (threshold, nullptr);

    const std::pair<int, const char*> cases[] = { { 4, "Thre" }, { 1, "T" }, { 9, "Threshold" }, { 50, "Threshold" },
                                                  { 0, "" },     { -3, "" } };
    for (const auto& [length, expected] : cases)
        EXPECT_EQ (threshold->getName (length), juce::String (expected)) << "length " << length;
}

// The new name replaces the host name, and cutting still applies: 4 gives "Side".
TEST_F (Parameters, RenameReplacesTheHostName)
{
    auto* routing = dynamic_cast<Renameable<juce::AudioParameterBool>*> (device.getParameterState().getParameter ("12"));
    ASSERT_NE (routing, nullptr);
    routing->setName ("Side Chain");
    EXPECT_EQ (routing->getName (32), "Side Chain");
    EXPECT_EQ (routing->getName (4), "Side");
}

// Values snap to 0.01 steps and are clamped. For example, 12.345 becomes 12.35, 0.004 becomes 0,
// 300 becomes 255 and -1 becomes 0.
TEST_F (Parameters, KnobValuesKeepTwoDecimalPlaces)
{
    auto* lowBoost = device.getParameterState().getParameter ("1");
    ASSERT_NE (lowBoost, nullptr);

    const std::pair<float, float> cases[] = { { 12.345f, 12.35f }, { 12.3f, 12.3f }, { 0.004f, 0.0f },
                                              { 254.996f, 255.0f }, { 300.0f, 255.0f }, { -1.0f, 0.0f } };
    for (const auto& [requested, expected] : cases)
    {
        lowBoost->setValueNotifyingHost (lowBoost->convertTo0to1 (requested));
        const auto value = lowBoost->convertFrom0to1 (lowBoost->getValue());
        EXPECT_NEAR (value, expected, 1.0e-3f) << "requested " << requested;
    }

}

// Hosts read and type a knob as the panel reads it (0-10, one decimal); the
// value itself stays raw, so projects, presets and the unit's commands keep it.
TEST_F (Parameters, KnobTextsReadLikeThePanelAndSwitchesOnOff)
{
    auto* output = device.getParameterState().getParameter ("9");
    ASSERT_NE (output, nullptr);

    // Shown text is raw / 25.5 to one decimal. For example, 64 gives 2.51, shown as "2.5", and
    // 12.74 gives 0.4996, shown as "0.5".
    const std::pair<float, const char*> shown[] = { { 153.0f, "6.0" }, { 0.0f, "0.0" },    { 255.0f, "10.0" },
                                                    { 127.5f, "5.0" }, { 64.0f, "2.5" },   { 25.5f, "1.0" },
                                                    { 12.74f, "0.5" }, { 254.99f, "10.0" } };
    for (const auto& [raw, text] : shown)
    {
        EXPECT_EQ (output->getText (output->convertTo0to1 (raw), 64), text) << "raw " << raw;
        output->setValueNotifyingHost (output->convertTo0to1 (raw));
        EXPECT_EQ (output->getCurrentValueAsText(), text) << "raw " << raw;
        EXPECT_NEAR (output->convertFrom0to1 (output->getValue()), raw, 1.0e-3f) << "the stored value stays raw";
    }
    // A length of 2 cuts "6.0" to "6.".
    EXPECT_EQ (output->getText (output->convertTo0to1 (153.0f), 2), "6.") << "a host's length limit is kept";

    // Typed text is multiplied by 25.5 and clamped, so "2.5" gives 63.75 and "11" gives 255.
    // Surrounding spaces are ignored, and "abc" reads as 0.
    const std::pair<const char*, float> typed[] = { { "6", 153.0f },  { "6.0", 153.0f }, { " 6.0 ", 153.0f }, { "10", 255.0f },
                                                    { "0", 0.0f },    { "2.5", 63.75f }, { "11", 255.0f },    { "-3", 0.0f },
                                                    { "abc", 0.0f } };
    for (const auto& [text, raw] : typed)
        EXPECT_NEAR (output->convertFrom0to1 (output->getValueForText (text)), raw, 1.0e-3f) << "typed \"" << text << "\"";

    // Switches show "On" and "Off", and typing "On" gives a normalised 1.
    auto* bypass = device.getParameterState().getParameter ("0");
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getText (1.0f, 64), "On");
    EXPECT_EQ (bypass->getText (0.0f, 64), "Off");
    EXPECT_EQ (bypass->getValueForText ("On"), 1.0f);

    // Ranges and steps are as they were: 0..255 in steps of 0.01.
    const auto& range = output->getNormalisableRange();
    EXPECT_EQ (range.start, 0.0f);
    EXPECT_EQ (range.end, 255.0f);
    EXPECT_EQ (range.interval, 0.01f);
}
