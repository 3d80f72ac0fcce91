/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_broadcast
  vendor:             Morvane
  version:            0.1.0
  name:               Broadcast discovery
  description:        Finds units on the local network by UDP broadcast.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_core, juce_events, juce_data_structures, qel_ids, qel_debug, qel_tcp_ip

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_BROADCAST_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <qel_debug/qel_debug.h>
#include <qel_ids/qel_ids.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include "qel_broadcast/Broadcast.h"
