// Entry header: framework file watchers.
#pragma once

#include "navo/app/filewatch.h"
