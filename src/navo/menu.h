// Entry header: menus and menu items.
#pragma once

#include "navo/menu/menu.h"
