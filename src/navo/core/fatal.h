// Misuse of the framework is fatal by contract: the program stops with a "navo: " message.
#pragma once

#include <string_view>

namespace navo {

// Writes the message and a line feed to the standard error stream and aborts the process.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace navo
