// The strict reading of Conn::LookUnder's answer. Package-internal; exposed for its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/tar_stream.h"

namespace oskel::remote {

// One answer: a record per path, in order, or the root's refusal.
struct LookAnswer {
  std::vector<Conn::LookedItem> items;
  std::optional<base::Error> rootRefused;
};

// Reads the answer for `count` paths: "R<refusal>\0" alone, or one record per path then "E\n" and
// the end of the stream. None when anything is malformed, missing, in excess or larger than
// `limit`; `cut` then tells an answer that ended early (the process or connection failed). Once
// the contents kept pass `total` bytes (0: no cap), later files are passed over as kUnread.
std::optional<LookAnswer> ReadLookAnswer(Stream& in, size_t count, int64_t limit, int64_t total, bool& cut);

}  // namespace oskel::remote
