// The duplicate-key reports of one window: each id is reported once, logged, and the last 50
// reports are kept for the inspector's issue list.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "navo/ui/input/key_hash.h"

namespace navo::ui {

class KeyReports {
 public:
  // Reports that two elements share the key of id: logs it and keeps it, once per id. True when
  // the report is new.
  bool report(uint64_t id, const KeyLiteral& key);
  // The ids reported so far, in report order.
  const std::vector<uint64_t>& ids() const { return ids_; }
  // The last 50 reports' messages, oldest first.
  const std::deque<std::string>& messages() const { return messages_; }

 private:
  std::vector<uint64_t> ids_;
  std::deque<std::string> messages_;
};

}  // namespace navo::ui
