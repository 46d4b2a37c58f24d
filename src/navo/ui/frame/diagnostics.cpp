// Diagnostics of the build: duplicate keys, logged once per id and kept for the inspector.
#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/key_reports.h"

namespace navo::ui {

std::string KeyLiteralText(const KeyLiteral& key) {
  switch (key.kind) {
    case KeyLiteral::kSigned:
      return fmt::format("{}", key.i);
    case KeyLiteral::kUnsigned:
      return fmt::format("{:#x}", key.u);
    case KeyLiteral::kText:
      return base::Quote(key.text);
    case KeyLiteral::kOther:
      return key.text;
    case KeyLiteral::kNone:
      break;
  }
  return "?";
}

bool KeyReports::report(uint64_t id, const KeyLiteral& key) {
  if (std::find(ids_.begin(), ids_.end(), id) != ids_.end()) return false;
  ids_.push_back(id);
  std::string message = fmt::format(
      "ui: two elements under one parent have the key {}, and share one state: give each a key of its own",
      KeyLiteralText(key));
  // The caller's position, by file name and line, points at the keying call to change.
  if (key.file != nullptr && *key.file != '\0') {
    message += fmt::format(" ({}:{})", base::filepath::Base(key.file), key.line);
  }
  base::LogLine(message);
  // The inspector's issue list keeps the last 50 reports.
  if (messages_.size() >= 50) messages_.pop_front();
  messages_.push_back(std::move(message));
  return true;
}

void Engine::duplicateKey(uint64_t id, const KeyLiteral& key) {
  if (keyReports.report(id, key)) insp.changed = true;
}

}  // namespace navo::ui
