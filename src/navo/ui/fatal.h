// Misuse of the toolkit is fatal by contract: the program stops with a "ui: " message.
#pragma once

#include <string>
#include <string_view>

namespace navo::ui {

// Writes the message and a line feed to the standard error stream and aborts the process.
[[noreturn]] void Fatal(std::string_view message);

// Go-style double quoting of a text ("%q"): backslash escapes for quotes, backslashes and
// control characters; bytes that are not valid UTF-8 become \x escapes.
std::string Quote(std::string_view s);

}  // namespace navo::ui
