// Entry header: launch arguments, deep links and start at login.
#pragma once

#include "navo/app/launch.h"
