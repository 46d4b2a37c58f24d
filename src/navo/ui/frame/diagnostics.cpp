// Diagnostics of the build: duplicate keys, logged once per id and kept for the inspector.
#include <fmt/format.h>

#include "base/log.h"
#include "base/path.h"
#include "base/strings.h"
#include "navo/ui/frame/engine.h"

namespace navo::ui {

std::string KeyLiteralText(const KeyLiteral& key) {
  switch (key.kind) {
    case KeyLiteral::kSigned: return fmt::format("{}", key.i);
    case KeyLiteral::kUnsigned: return fmt::format("{:#x}", key.u);
    case KeyLiteral::kText: return base::Quote(key.text);
    case KeyLiteral::kOther: return key.text;
    case KeyLiteral::kNone: break;
  }
  return "?";
}

void Engine::duplicateKey(uint64_t id, const KeyLiteral& key) {
  if (std::find(duplicates.begin(), duplicates.end(), id) != duplicates.end()) return;
  duplicates.push_back(id);
  std::string message = fmt::format(
      "ui: two elements under one parent have the key {}, and share one state: give each a key of its own",
      KeyLiteralText(key));
  // The caller's position, by file name and line, points at the keying call to change.
  if (key.file != nullptr && *key.file != '\0') {
    message += fmt::format(" ({}:{})", base::filepath::Base(key.file), key.line);
  }
  base::LogLine(message);
  // The inspector's issue list keeps the last 50 reports.
  if (warnings.size() >= 50) warnings.pop_front();
  warnings.push_back(std::move(message));
  insp.changed = true;
}

}  // namespace navo::ui
