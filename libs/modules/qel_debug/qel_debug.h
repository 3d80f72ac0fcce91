/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_debug
  vendor:             Morvane
  version:            0.1.0
  name:               Debug log
  description:        One-line-per-event log file that users can send in; text from outside bytes; thread checks and hand-overs.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_core, juce_events

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_DEBUG_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "qel_debug/DebugLog.h"
#include "qel_debug/Threads.h"
#include "qel_debug/Utf8Text.h"
