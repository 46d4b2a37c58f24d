// Misuse of the toolkit is fatal by contract: the program stops with a "ui: " message.
#pragma once

#include <string>
#include <string_view>

namespace navo::ui {

// Writes the message and a line feed to the standard error stream and aborts the process.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace navo::ui
