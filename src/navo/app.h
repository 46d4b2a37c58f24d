// Entry header: the application object and its life cycle.
#pragma once

#include "navo/app/application.h"
