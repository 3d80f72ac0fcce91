/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_ids
  vendor:             Morvane
  version:            0.1.0
  name:               Settings tree identifiers
  description:        The names of every settings-tree property and child tree.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_core, juce_data_structures

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_IDS_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// Each translation unit gets its own copies; identifiers compare by their
// pooled string, so copies from different files name the same property.
namespace QEL::IDs
{
#define QEL_DECLARE_ID(name) static const juce::Identifier name (#name);

QEL_DECLARE_ID (PORT)
QEL_DECLARE_ID (METER_IMAGE_INDEX)
QEL_DECLARE_ID (NUM_METER_IMAGES)
QEL_DECLARE_ID (KNOB_RESOLUTION)
static const juce::Identifier BRIGHTNESS_SCREEN_AND_LED ("BRIGHTNESS_SCREEN_LED"); // stored name kept for old projects
QEL_DECLARE_ID (BALANCE)
QEL_DECLARE_ID (LIMIT_FPS)
QEL_DECLARE_ID (PLUGIN_SIZE)
QEL_DECLARE_ID (DUAL_MONO)
QEL_DECLARE_ID (PROTOOLS_IGNORE)
QEL_DECLARE_ID (TCP_QUIT)
QEL_DECLARE_ID (TCP_EXIT)
QEL_DECLARE_ID (SLAVE_CONNECTED_IP)
QEL_DECLARE_ID (BROADCAST)
QEL_DECLARE_ID (BROADCAST_DOWN)
QEL_DECLARE_ID (DEVICE_NAME)
QEL_DECLARE_ID (DEVICE_FINDER)
QEL_DECLARE_ID (DEVICE_PORT)
QEL_DECLARE_ID (DEVICE_IP)
QEL_DECLARE_ID (DEVICE_IP_LIST)
QEL_DECLARE_ID (DEVICE_COUNT)
QEL_DECLARE_ID (DEVICE_CHECKER)
QEL_DECLARE_ID (DEVICE_FINDER_RESULT)
QEL_DECLARE_ID (DEVICE_FINDER_SEARCHING)
QEL_DECLARE_ID (DEVICE_QEL_TYPE)
QEL_DECLARE_ID (DNAME_ARRAY)
QEL_DECLARE_ID (DNAME_ITEM)
QEL_DECLARE_ID (CONNECTION)
QEL_DECLARE_ID (EXIT_LOAD_AND_SAFE)
QEL_DECLARE_ID (SERVER)
QEL_DECLARE_ID (SLAVE_INDEX)
QEL_DECLARE_ID (IMAGE_PATH)
QEL_DECLARE_ID (APPDATA_PATH)
QEL_DECLARE_ID (IP_LOADED)
QEL_DECLARE_ID (KONNEKTOR_SKALE)
QEL_DECLARE_ID (IMAGE_LEVEL)
QEL_DECLARE_ID (IMAGE_STATE)
QEL_DECLARE_ID (PLUGIN_HEIGHT)
QEL_DECLARE_ID (PLUGIN_WIDTH)
QEL_DECLARE_ID (BACKGROUND_COLOUR)
QEL_DECLARE_ID (FRAME_COLOUR)
QEL_DECLARE_ID (SERIAL)
QEL_DECLARE_ID (SERIAL_ARRAY)
QEL_DECLARE_ID (SERIAL_ARRAY_ITEM)
QEL_DECLARE_ID (SERIAL_ALERT_WRONG_SERIAL)
QEL_DECLARE_ID (TOGGLE_KONNEKTOR_SKALE)
QEL_DECLARE_ID (KNOB_SOLUTION_TOGGLE)
QEL_DECLARE_ID (IN_SEND_SEQUENCE)
QEL_DECLARE_ID (SEARCHING_DEVICE_NUMBER)
QEL_DECLARE_ID (PLUGIN_COUNT)
QEL_DECLARE_ID (BYPASS)
QEL_DECLARE_ID (AUTOGAIN)
QEL_DECLARE_ID (MANUAL_OVERRIDE)
QEL_DECLARE_ID (INITIALIZED)
QEL_DECLARE_ID (COMP)
static const juce::Identifier PARAID22 ("22");
QEL_DECLARE_ID (PLUGIN_INIT)
QEL_DECLARE_ID (MOUSE_DRAG)
QEL_DECLARE_ID (UDP_CONNECTED)
QEL_DECLARE_ID (UDP_JSON_DATA)
QEL_DECLARE_ID (UDP_CONNECTION_REASON)
QEL_DECLARE_ID (UDP_JSON_DATA_KNOBS)
QEL_DECLARE_ID (UDP_JSON_DATA_COMP)
// The unit an instance is bound to: SERIAL names it, LAST_DEVICE_IP is where
// it last answered as that serial (DEVICE_IP is only set while it is verified
// there). WAITING_FOR_UNIT: 0 not waiting, 1 waiting for a unit not met yet
// in this session (a restore with the unit absent), 2 the unit went quiet,
// 3 another computer uses the unit: nothing is sent until the user takes it back.
QEL_DECLARE_ID (LAST_DEVICE_IP)
QEL_DECLARE_ID (WAITING_FOR_UNIT)
// The A/B comparison: which setting is active ("A"/"B") and the other one's
// values by control number (c0..c12). Kept in the host state, not in presets.
QEL_DECLARE_ID (AB_COMPARE)
// Whether the editor shows the gain-reduction strip under the panel. Kept in
// the host state, not in presets.
QEL_DECLARE_ID (SHOW_GR_HISTORY)

#undef QEL_DECLARE_ID

// Root properties that are named by plain strings rather than identifiers.
static const juce::Identifier presetName ("presetName");
static const juce::Identifier knobResolutionSetting ("KnobResolution");
} // namespace QEL::IDs
