// Entry header: the main-thread queue.
#pragma once

#include "navo/core/queue.h"
