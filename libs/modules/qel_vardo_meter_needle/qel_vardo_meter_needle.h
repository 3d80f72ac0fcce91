/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_vardo_meter_needle
  vendor:             Morvane
  version:            0.1.0
  name:               Vardo meter needle
  description:        The Vardo's gain-reduction needle and its scale.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       qel_meter_needle

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_VARDO_METER_NEEDLE_H_INCLUDED

#include <qel_meter_needle/qel_meter_needle.h>

#include "qel_vardo_meter_needle/VardoMeterNeedle.h"
