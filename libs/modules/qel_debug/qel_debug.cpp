#include "qel_debug.h"

#include "qel_debug/DebugLog.cpp"
#include "qel_debug/Threads.cpp"
#include "qel_debug/Utf8Text.cpp"
