// "Go to Line…" (the ":line:column" query of Quick Open) and "Reveal Active File in Explorer".
#include <charconv>
#include <optional>

#include "base/strings.h"
#include "navo/app.h"
#include "navo/modules/modules.h"
#include "oskel/remote/location.h"
#include "workbench/app/application.h"
#include "workbench/commands/commands.h"

namespace pelko {

namespace {

// A decimal integer with an optional sign and surrounding white space; none when the text is
// anything else or does not fit in 64 bits.
std::optional<int64_t> parseInteger(std::string_view text) {
  text = base::TrimSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (!negative && magnitude > kMax) return std::nullopt;
  if (negative && magnitude > kMax + 1) return std::nullopt;
  if (negative) return magnitude == kMax + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  return static_cast<int64_t>(magnitude);
}

}  // namespace

GotoTarget gotoLine(std::string_view text) {
  text = base::TrimSpace(text);
  if (!text.starts_with(':')) return {};
  std::string_view rest = text.substr(1);
  std::string_view first = rest, second;
  bool hasColumn = false;
  if (size_t colon = rest.find(':'); colon != std::string_view::npos) {
    first = rest.substr(0, colon);
    second = rest.substr(colon + 1);
    hasColumn = true;
  }
  auto line = parseInteger(first);
  if (!line) return {0, 0, text == ":"};
  int64_t column = 0;
  if (hasColumn) column = parseInteger(second).value_or(0);
  return {*line, column, true};
}

bool Commands::revealActiveAllowed() {
  if (app_.busy()) return false;
  std::string path = app_.activeTabPath();
  return !path.empty() && !oskel::remote::Is(path);
}

void Commands::revealActiveFile() {
  if (!revealActiveAllowed()) return;
  navo::Shell.ShowItemInFolder(app_.activeTabPath());
}

}  // namespace pelko
