/*
 * Refuses index locking on this platform: Create always fails with kNotSupported before touching
 * the path, so callers get an error instead of a lock.
 */
#include "workspace/index_lock.h"

namespace workspace {

base::Result<std::unique_ptr<IndexLock>> IndexLock::Create(const std::string&, uint32_t) {
  return base::Fail(base::kNotSupported);
}

void IndexLock::close() {}

IndexLock::~IndexLock() = default;

base::Status IndexLock::Fill(std::string_view) { return base::Fail(base::kNotSupported); }

bool IndexLock::Ours() const { return false; }

base::Status IndexLock::Publish(const std::string&) { return base::Fail(base::kNotSupported); }

}  // namespace workspace
