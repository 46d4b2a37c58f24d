// Entry header: recent documents and the document registry.
#pragma once

#include "navo/menu/recent.h"
