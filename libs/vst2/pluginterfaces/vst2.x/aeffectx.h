// See aeffect.h: FST keeps both halves of the VST 2.4 interface in one header.
#pragma once
#include "aeffect.h"
