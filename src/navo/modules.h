// Entry header: the service modules (shell, dialogs, clipboard, theme, power, network, displays, global shortcuts, notifications).
#pragma once

#include "navo/modules/modules.h"
