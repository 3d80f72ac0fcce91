#include "qel_preset_panel.h"

#include "qel_preset_panel/PresetManager.cpp"
#include "qel_preset_panel/PresetPanel.cpp"
