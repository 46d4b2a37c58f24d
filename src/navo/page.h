// Entry header: the web page of a window.
#pragma once

#include "navo/window/page.h"
