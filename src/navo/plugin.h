// Entry header: plug-ins.
#pragma once

#include "navo/app/plugin.h"
