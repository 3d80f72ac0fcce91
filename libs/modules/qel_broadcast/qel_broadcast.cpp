#include "qel_broadcast.h"

#include "qel_broadcast/Broadcast.cpp"
