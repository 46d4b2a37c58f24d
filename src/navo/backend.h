// Entry header: the platform back end of the process.
#pragma once

#include "navo/core/backend.h"
