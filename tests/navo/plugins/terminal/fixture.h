// Shared helpers of the terminal object tests: the library named by NAVO_GHOSTTY_VT, a byte
// stream over pipes, and waits with a generous limit (a broken wait fails instead of hanging).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "navo/plugins/terminal/terminal.h"

namespace navo::plugins::terminal::testing {

// Points the loader at the library this build made; call before the first New.
void UseBuiltLibrary();

// Polls until `done` holds or 20 s passed; false then.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The terminal's screen and scrollback, as plain text.
inline bool Shows(Terminal& t, std::string_view s) { return t.Text().find(s) != std::string::npos; }

}  // namespace navo::plugins::terminal::testing
