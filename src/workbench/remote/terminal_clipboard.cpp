// Quoting of host paths pasted or dropped into a terminal.
#include <string>
#include <string_view>
#include <vector>

#include "workbench/remote/remote.h"

namespace pelko {

namespace {

bool barePath(std::string_view path) {
  if (path.empty()) return false;
  constexpr std::string_view kSafe =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
  return path.find_first_not_of(kSafe) == std::string_view::npos;
}

}  // namespace

std::string quoteTerminalPaths(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& path : paths) {
    if (barePath(path)) {
      out += path;
    } else {
      out += '\'';
      for (char ch : path) {
        if (ch == '\'') {
          out += "'\\''";
        } else if (ch == '\\') {
          // Inside single quotes fish reads \\ and \' as escapes; outside them every shell
          // reads \\ as one backslash.
          out += "'\\\\'";
        } else {
          out += ch;
        }
      }
      out += '\'';
    }
    out += ' ';
  }
  return out;
}

}  // namespace pelko
