/*
 * Checks that every identifier in QEL::IDs turns into the exact text stored in host projects and
 * preset files. Each row pairs a constant with its expected text, and the test compares each row's
 * text. It also puts every text into a set to prove that no two constants share a stored name. Two
 * identifiers outside the table are checked on their own.
 */
#include <gtest/gtest.h>
#include <qel_ids/qel_ids.h>

namespace IDs = QEL::IDs;

// The strings are what host projects and preset files store: they may never drift.
TEST (Identifiers, EveryConstantCarriesItsStoredName)
{
    // The literal in each row is the stored name, and it can differ from the constant's name. For
    // example, BRIGHTNESS_SCREEN_AND_LED stores "BRIGHTNESS_SCREEN_LED", and PARAID22 stores "22".
    const std::vector<std::pair<juce::Identifier, const char*>> table {
        { IDs::PORT, "PORT" },
        { IDs::METER_IMAGE_INDEX, "METER_IMAGE_INDEX" },
        { IDs::NUM_METER_IMAGES, "NUM_METER_IMAGES" },
        { IDs::KNOB_RESOLUTION, "KNOB_RESOLUTION" },
        { IDs::BRIGHTNESS_SCREEN_AND_LED, "BRIGHTNESS_SCREEN_LED" },
        { IDs::BALANCE, "BALANCE" },
        { IDs::LIMIT_FPS, "LIMIT_FPS" },
        { IDs::PLUGIN_SIZE, "PLUGIN_SIZE" },
        { IDs::DUAL_MONO, "DUAL_MONO" },
        { IDs::PROTOOLS_IGNORE, "PROTOOLS_IGNORE" },
        { IDs::TCP_QUIT, "TCP_QUIT" },
        { IDs::TCP_EXIT, "TCP_EXIT" },
        { IDs::SLAVE_CONNECTED_IP, "SLAVE_CONNECTED_IP" },
        { IDs::BROADCAST, "BROADCAST" },
        { IDs::BROADCAST_DOWN, "BROADCAST_DOWN" },
        { IDs::DEVICE_NAME, "DEVICE_NAME" },
        { IDs::DEVICE_FINDER, "DEVICE_FINDER" },
        { IDs::DEVICE_PORT, "DEVICE_PORT" },
        { IDs::DEVICE_IP, "DEVICE_IP" },
        { IDs::DEVICE_IP_LIST, "DEVICE_IP_LIST" },
        { IDs::DEVICE_COUNT, "DEVICE_COUNT" },
        { IDs::DEVICE_CHECKER, "DEVICE_CHECKER" },
        { IDs::DEVICE_FINDER_RESULT, "DEVICE_FINDER_RESULT" },
        { IDs::DEVICE_FINDER_SEARCHING, "DEVICE_FINDER_SEARCHING" },
        { IDs::DEVICE_QEL_TYPE, "DEVICE_QEL_TYPE" },
        { IDs::DNAME_ARRAY, "DNAME_ARRAY" },
        { IDs::DNAME_ITEM, "DNAME_ITEM" },
        { IDs::CONNECTION, "CONNECTION" },
        { IDs::EXIT_LOAD_AND_SAFE, "EXIT_LOAD_AND_SAFE" },
        { IDs::SERVER, "SERVER" },
        { IDs::SLAVE_INDEX, "SLAVE_INDEX" },
        { IDs::IMAGE_PATH, "IMAGE_PATH" },
        { IDs::APPDATA_PATH, "APPDATA_PATH" },
        { IDs::IP_LOADED, "IP_LOADED" },
        { IDs::KONNEKTOR_SKALE, "KONNEKTOR_SKALE" },
        { IDs::IMAGE_LEVEL, "IMAGE_LEVEL" },
        { IDs::IMAGE_STATE, "IMAGE_STATE" },
        { IDs::PLUGIN_HEIGHT, "PLUGIN_HEIGHT" },
        { IDs::PLUGIN_WIDTH, "PLUGIN_WIDTH" },
        { IDs::BACKGROUND_COLOUR, "BACKGROUND_COLOUR" },
        { IDs::FRAME_COLOUR, "FRAME_COLOUR" },
        { IDs::SERIAL, "SERIAL" },
        { IDs::SERIAL_ARRAY, "SERIAL_ARRAY" },
        { IDs::SERIAL_ARRAY_ITEM, "SERIAL_ARRAY_ITEM" },
        { IDs::SERIAL_ALERT_WRONG_SERIAL, "SERIAL_ALERT_WRONG_SERIAL" },
        { IDs::TOGGLE_KONNEKTOR_SKALE, "TOGGLE_KONNEKTOR_SKALE" },
        { IDs::KNOB_SOLUTION_TOGGLE, "KNOB_SOLUTION_TOGGLE" },
        { IDs::IN_SEND_SEQUENCE, "IN_SEND_SEQUENCE" },
        { IDs::SEARCHING_DEVICE_NUMBER, "SEARCHING_DEVICE_NUMBER" },
        { IDs::PLUGIN_COUNT, "PLUGIN_COUNT" },
        { IDs::BYPASS, "BYPASS" },
        { IDs::AUTOGAIN, "AUTOGAIN" },
        { IDs::MANUAL_OVERRIDE, "MANUAL_OVERRIDE" },
        { IDs::INITIALIZED, "INITIALIZED" },
        { IDs::COMP, "COMP" },
        { IDs::PARAID22, "22" },
        { IDs::PLUGIN_INIT, "PLUGIN_INIT" },
        { IDs::MOUSE_DRAG, "MOUSE_DRAG" },
        { IDs::UDP_CONNECTED, "UDP_CONNECTED" },
        { IDs::UDP_JSON_DATA, "UDP_JSON_DATA" },
        { IDs::UDP_CONNECTION_REASON, "UDP_CONNECTION_REASON" },
        { IDs::UDP_JSON_DATA_KNOBS, "UDP_JSON_DATA_KNOBS" },
        { IDs::UDP_JSON_DATA_COMP, "UDP_JSON_DATA_COMP" },
    };

    // A set keeps each text once. Any repeat among the rows leaves it smaller than the table.
    std::set<juce::String> distinct;
    for (const auto& [id, text] : table)
    {
        // A juce::Identifier is compared through toString, so the check covers the exact
        // characters, including case.
        EXPECT_EQ (id.toString(), juce::String (text));
        distinct.insert (id.toString());
    }

    // Pins the row count. Adding or removing a row fails here until this number changes with it.
    EXPECT_EQ (table.size(), 63u);
    // For example, if two rows both stored "PORT", the set would hold 62 against 63.
    EXPECT_EQ (distinct.size(), table.size()) << "two constants share a stored name";

    // These two use mixed case and are not in the uniqueness check. knobResolutionSetting stores
    // "KnobResolution", which is a different text from KNOB_RESOLUTION's "KNOB_RESOLUTION".
    EXPECT_EQ (IDs::presetName.toString(), "presetName");
    EXPECT_EQ (IDs::knobResolutionSetting.toString(), "KnobResolution");
}
