// Entry header: listener lists and cancellable events.
#pragma once

#include "navo/core/listeners.h"
