/*
 * Turns start-up text into paths that no longer depend on the working folder. ArgPaths and
 * LocationWith make no check that a name exists; SplitPaths is the step that asks the file system
 * and drops what it cannot stat. Location only picks the path rules for LocationWith, which takes
 * its numbers from the right end of the text. No state is kept between calls.
 */
#include "oskel/launch/launch.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/file.h"
#include "base/path.h"

namespace oskel::launch {

std::vector<std::string> ArgPaths(const std::vector<std::string>& args, std::string_view wd) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    // A lone "-" is skipped too; a file whose name begins with a dash has to come as "./-x".
    if (a.empty() || a[0] == '-') continue;
    out.push_back(base::filepath::IsAbs(a) ? a : base::filepath::Join(wd, a));
  }
  return out;
}

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The index of the last ":" of `s` that separates a number, or npos. A colon in first place, or the
// colon of a leading drive ("C:") followed by "\" or "/", belongs to the path.
size_t NumberSeparator(std::string_view s) {
  size_t i = s.rfind(':');
  if (i == std::string_view::npos || i == 0) return std::string_view::npos;
  if (i == 1 && IsLetter(s[0]) && s.size() > 2 && (s[2] == '\\' || s[2] == '/')) return std::string_view::npos;
  return i;
}

// A whole number above 0 that fits an int, with an optional leading sign.
std::optional<int> Positive(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  else if (!s.empty() && s[0] == '-') return std::nullopt;  // a negative number is never above 0
  if (s.empty()) return std::nullopt;
  int v = 0;
  // from_chars takes no leading plus, hence the strip above, but it does take a minus: "+-5"
  // parses as -5 and falls to the v <= 0 test. The end test refuses "12x".
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v <= 0) return std::nullopt;
  return v;
}

}  // namespace

base::Result<Target> LocationWith(std::string_view text, std::string_view wd, bool windows_rules) {
  Target t;
  std::string_view path = text;
  size_t last = NumberSeparator(text);
  if (last != std::string_view::npos) {
    std::optional<int> n = Positive(text.substr(last + 1));
    if (!n) return base::Fail("--goto requires file:line[:column]");
    std::string_view before = text.substr(0, last);
    size_t second = NumberSeparator(before);
    if (second != std::string_view::npos) {
      std::optional<int> line = Positive(before.substr(second + 1));
      if (!line) return base::Fail("--goto requires positive line and column");
      t.line = *line;
      t.column = *n;
      path = before.substr(0, second);
    } else {
      t.line = *n;
      path = before;
    }
  }
  // Reached only by an empty text, since NumberSeparator never returns 0.
  if (path.empty()) return base::Fail("--goto requires a file");
  if (windows_rules) {
    t.path = base::winpath::IsAbs(path) ? base::winpath::Clean(path) : base::winpath::Join(wd, path);
  } else {
    t.path = base::posixpath::IsAbs(path) ? base::posixpath::Clean(path) : base::posixpath::Join(wd, path);
  }
  return t;
}

base::Result<Target> Location(std::string_view text, std::string_view wd) {
#ifdef _WIN32
  return LocationWith(text, wd, true);
#else
  return LocationWith(text, wd, false);
#endif
}

Split SplitPaths(const std::vector<std::string>& paths) {
  Split out;
  for (const std::string& p : paths) {
    auto st = base::Stat(p);
    if (!st) continue;
    std::string clean = base::filepath::Clean(p);
    if (st->IsDir()) {
      if (std::find(out.folders.begin(), out.folders.end(), clean) == out.folders.end()) out.folders.push_back(clean);
    } else if (st->IsRegular()) {
      out.files.push_back(clean);
    }
  }
  return out;
}

}  // namespace oskel::launch
