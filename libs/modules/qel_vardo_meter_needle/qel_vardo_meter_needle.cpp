#include "qel_vardo_meter_needle.h"

#include "qel_vardo_meter_needle/VardoMeterNeedle.cpp"
