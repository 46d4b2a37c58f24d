// The program's log: "2006/01/02 15:04:05 message" lines (local time), to stderr by default.
#pragma once

#include <cstdio>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace base {

void LogLine(std::string_view message);
template <typename... Args>
void Log(fmt::format_string<Args...> f, Args&&... args) {
  LogLine(fmt::format(f, std::forward<Args>(args)...));
}
// Also append every line to a file (the self test's "<report>.log"); empty path stops that.
void SetLogFile(const std::string& path);
// Redirects the stream that receives lines (stderr by default); for tests.
void SetLogStream(std::FILE* stream);

}  // namespace base
