#include "qel_debug.h"

#include "qel_debug/DebugLog.cpp"
