// The local checker's reads on Windows: the full check, then a read by path.
#include "oskel/editor/editor.h"

namespace oskel::editor {

LocalChecker::~LocalChecker() = default;

base::Result<bool> LocalChecker::ReadChecked(const std::string& path, int64_t limit, std::string& out) {
  return checkThenRead(path, limit, out);
}

}  // namespace oskel::editor
