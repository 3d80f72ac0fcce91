#include "qel_meter_needle.h"

#include "qel_meter_needle/MeterNeedle.cpp"
