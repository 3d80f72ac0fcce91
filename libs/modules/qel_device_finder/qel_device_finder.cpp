#include "qel_device_finder.h"

#include "qel_device_finder/DeviceFinder.cpp"
