/*******************************************************************************
 BEGIN_JUCE_MODULE_DECLARATION

  ID:                 qel_tcp_ip
  vendor:             Morvane
  version:            0.1.0
  name:               HTTP client over TCP
  description:        Socket layer with deadlines; minimal HTTP/1.1 client towards the unit, connection probe and remembered address.
  license:            Proprietary
  minimumCppStandard: 17

  dependencies:       juce_core, juce_data_structures, qel_ids, qel_debug

 END_JUCE_MODULE_DECLARATION
*******************************************************************************/

#pragma once
#define QEL_TCP_IP_H_INCLUDED

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <qel_debug/qel_debug.h>
#include <qel_ids/qel_ids.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <utility>

#include "qel_tcp_ip/Ipv4Address.h"
#include "qel_tcp_ip/Socket.h"
#include "qel_tcp_ip/SafeAndLoad.h"
#include "qel_tcp_ip/TcpIp.h"
