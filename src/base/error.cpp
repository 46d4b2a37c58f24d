/*
 * Searches an error's cause chain from the outermost link inward, and extends it.
 */
#include "base/error.h"

namespace base {

bool Is(const Error& err, const ErrorKind& kind) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Kind() == &kind) return true;
  }
  return false;
}

int CodeOf(const Error& err) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    // Zero means this link has no code, so its cause is tried.
    if (e->Code() != 0) return e->Code();
  }
  return 0;
}

Error Wrap(const Error& cause, std::string_view prefix) {
  return Error(fmt::format("{}: {}", prefix, cause.Message()), cause);
}

}  // namespace base
