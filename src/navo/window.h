// Entry header: framework windows.
#pragma once

#include "navo/window/window.h"
