/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_meter_needle
  vendor:             Morvane
  version:            0.1.0
  name:               Meter needle
  description:        A needle drawn over a meter face, for any device's meter.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_core, juce_events, juce_graphics, juce_gui_basics

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_METER_NEEDLE_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "qel_meter_needle/MeterNeedle.h"
