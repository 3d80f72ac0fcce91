/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_preset_panel
  vendor:             Morvane
  version:            0.1.0
  name:               Presets
  description:        Preset files and the preset bar.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_core, juce_data_structures, juce_audio_processors, juce_gui_basics, qel_ids, qel_debug

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_PRESET_PANEL_H_INCLUDED

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <qel_debug/qel_debug.h>
#include <qel_ids/qel_ids.h>

#include "qel_preset_panel/PresetManager.h"
#include "qel_preset_panel/PresetPanel.h"
