/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_device_finder
  vendor:             Morvane
  version:            0.1.0
  name:               Device finder
  description:        Chooses and verifies the unit the plug-in talks to.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_core, juce_data_structures, qel_ids, qel_debug, qel_tcp_ip, qel_broadcast

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_DEVICE_FINDER_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <qel_broadcast/qel_broadcast.h>
#include <qel_debug/qel_debug.h>
#include <qel_ids/qel_ids.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include "qel_device_finder/DeviceFinder.h"
