/*
 * Checks the device's settings ValueTree. The constructor writes eight properties in a fixed
 * order, and the device link adds three more after a start-up search. Properties nobody writes
 * read as void. The 13 parameters appear as PARAM children of the state copy, and the saved
 * brightness attribute has a name of its own. The search results assume a machine with only a
 * loopback network, and waitFor comes from TestEnvironment.h.
 */
#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "Vardo.h"

namespace IDs = QEL::IDs;

TEST (SettingsTree, StartPropertiesInTheirOrder)
{
    QEL::Vardo device;
    const auto& state = device.getSettingsTree();

    EXPECT_EQ (state.getType().toString(), "VARDORC");

    // Processor set-up, then the controller: instance link, brightness; then,
    // applied by the device link a moment later, a start-up search that finds
    // no network here (only loopback).
    const juce::Identifier expectedOrder[] = { IDs::PORT,
                                               IDs::DEVICE_NAME,
                                               IDs::PLUGIN_INIT,
                                               IDs::MOUSE_DRAG,
                                               IDs::APPDATA_PATH,
                                               IDs::MANUAL_OVERRIDE,
                                               IDs::SERVER,
                                               IDs::BRIGHTNESS_SCREEN_AND_LED,
                                               IDs::SEARCHING_DEVICE_NUMBER,
                                               IDs::BROADCAST,
                                               IDs::DEVICE_FINDER_SEARCHING };
    // These are the first eight identifiers, PORT through BRIGHTNESS_SCREEN_AND_LED. Counting them
    // before waiting shows the last three arrive only once the search runs.
    constexpr int writtenByTheConstructor = 8;
    ASSERT_EQ (state.getNumProperties(), writtenByTheConstructor) << "the constructor waits for no search";
    // Polls until the device link is no longer busy, failing the test if that takes longer than
    // the 8000 limit given to waitFor.
    ASSERT_TRUE (vardo::test::waitFor ([&] { return ! device.getDeviceLink()->isBusy(); }, 8000));

    ASSERT_EQ (state.getNumProperties(), (int) std::size (expectedOrder));
    // A ValueTree keeps properties in the order they were first set, so position i must hold
    // expectedOrder[i].
    for (int i = 0; i < state.getNumProperties(); ++i)
        EXPECT_EQ (state.getPropertyName (i), expectedOrder[i]) << "position " << i;

    // PORT must be stored as an int, not as a string or a double that merely converts to 21.
    EXPECT_TRUE (state[IDs::PORT].isInt());
    EXPECT_EQ ((int) state[IDs::PORT], 21);
    EXPECT_EQ (state[IDs::DEVICE_NAME].toString(), "VARDORC");
    EXPECT_TRUE ((bool) state[IDs::PLUGIN_INIT]);
    EXPECT_FALSE ((bool) state[IDs::MOUSE_DRAG]);
    EXPECT_FALSE ((bool) state[IDs::MANUAL_OVERRIDE]);
    EXPECT_TRUE (state[IDs::BRIGHTNESS_SCREEN_AND_LED].isDouble());
    EXPECT_DOUBLE_EQ ((double) state[IDs::BRIGHTNESS_SCREEN_AND_LED], 0.5);
    EXPECT_FLOAT_EQ (device.getBrightness(), 0.5f);
    EXPECT_TRUE ((bool) state[IDs::SERVER]) << "the only instance serves the instance link";
    EXPECT_EQ ((int) state[IDs::SEARCHING_DEVICE_NUMBER], 1);
    EXPECT_FALSE ((bool) state[IDs::BROADCAST]);
    EXPECT_FALSE ((bool) state[IDs::DEVICE_FINDER_SEARCHING]);

    // ~/.config on Linux, %APPDATA% on Windows.
    const auto expectedAppData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                     .getChildFile ("Morvane/VARDORC");
    // Compared as full path strings, so the separators and the Morvane/VARDORC child must match
    // exactly.
    EXPECT_EQ (state[IDs::APPDATA_PATH].toString(), expectedAppData.getFullPathName());
}

TEST (SettingsTree, PropertiesNoWriterSetReadAsVoid)
{
    QEL::Vardo device;
    const auto& state = device.getSettingsTree();

    // A missing property reads through operator[] as a void var, which converts to false, 0 and an
    // empty string.
    for (const auto& id : { IDs::COMP, IDs::UDP_CONNECTED, IDs::PLUGIN_COUNT, IDs::SLAVE_INDEX, IDs::DEVICE_QEL_TYPE,
                            IDs::KNOB_RESOLUTION })
    {
        EXPECT_TRUE (state[id].isVoid()) << id.toString();
        EXPECT_FALSE ((bool) state[id]);
        EXPECT_EQ ((int) state[id], 0);
        EXPECT_EQ (state[id].toString(), juce::String());
    }
}

TEST (SettingsTree, ParametersLiveInTheTreeAsParamChildren)
{
    QEL::Vardo device;
    device.getParameterState().getParameter ("7")->setValueNotifyingHost (100.0f / 255.0f);

    const auto copy = device.getParameterState().copyState();
    const auto node = copy.getChildWithProperty ("id", "7");
    ASSERT_TRUE (node.isValid());
    EXPECT_EQ (node.getType().toString(), "PARAM");
    EXPECT_NEAR ((double) node["value"], 100.0, 0.01);
    int params = 0;
    // Counts only PARAM children; the other children, such as the IP list and name array nodes,
    // are not parameters.
    for (const auto& child : copy)
        params += child.hasType ("PARAM") ? 1 : 0;
    EXPECT_EQ (params, 13);
    EXPECT_TRUE (copy.getChildWithName (IDs::DEVICE_IP_LIST).isValid());
    EXPECT_TRUE (copy.getChildWithName (IDs::DNAME_ARRAY).isValid());
}

TEST (SettingsTree, BrightnessRoundTripsThroughSetterAndStoredName)
{
    QEL::Vardo device;
    // 7.25 lies outside 0 to 1 and must come back unchanged, so the setter does no clamping.
    device.setBrightness (7.25f);
    EXPECT_FLOAT_EQ (device.getBrightness(), 7.25f);

    juce::MemoryBlock chunk;
    device.getStateInformation (chunk);
    // getStateInformation must produce the JUCE binary XML form; otherwise getXmlFromBinary gives
    // nullptr and the test stops.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VARDORC");
    // The saved attribute is BRIGHTNESS_SCREEN_LED, even though the live tree uses the identifier
    // BRIGHTNESS_SCREEN_AND_LED.
    EXPECT_TRUE (xml->hasAttribute ("BRIGHTNESS_SCREEN_LED"));
    EXPECT_FALSE (xml->hasAttribute ("BRIGHTNESS_SCREEN_AND_LED"));
}
