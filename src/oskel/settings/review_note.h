// One saved review note inside a folder's layout in state.json.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace oskel::settings {

struct ReviewNote {
  std::string ID;                    // "id", left out when empty
  std::string Layer;                 // "layer", left out when empty
  std::string Path;                  // "path"
  std::string Commit;                // "commit", left out when empty
  bool Staged = false;               // "staged", left out when false
  bool OldSide = false;              // "oldSide", left out when false
  int64_t From = 0;                  // "from"
  int64_t To = 0;                    // "to"
  bool Diff = false;                 // "diff", left out when false
  std::vector<std::string> Snippet;  // "snippet", left out when empty
  std::vector<std::string> Lines;    // "lines", left out when empty
  std::string Text;                  // "text"

  bool operator==(const ReviewNote&) const = default;
};

base::Json ToJson(const ReviewNote& v);
// Reads the fields present in j into out; fields missing or null keep their values.
base::Status FromJson(const base::Json& j, ReviewNote& out);

}  // namespace oskel::settings
