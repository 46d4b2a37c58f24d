// The outcome of a step that can fail part-way and still leave something behind (a recovery
// record written, the output a failing command printed): what is left, and the failure, when
// there was one. A step that leaves nothing on failure returns base::Result instead.
#pragma once

#include <concepts>
#include <optional>

#include "base/error.h"

namespace base {

// E is the failure's type: base::Error, or a richer record of a package's own (git's failed
// command with its arguments and standard error).
template <typename T, typename E = Error>
struct Outcome {
  T Value{};             // what the step left, whether or not it failed
  std::optional<E> Err;  // the failure, or none

  bool Ok() const { return !Err.has_value(); }
  // The failure alone, for a caller that does not need what is left.
  Status AsStatus() const requires std::same_as<E, Error> {
    if (Err) return Fail(*Err);
    return {};
  }
};

}  // namespace base
