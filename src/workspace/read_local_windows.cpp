#include "base/file.h"
#include "workspace/read_local.h"

namespace workspace {

base::Result<std::string> readLocalLimit(const std::string& path, int64_t limit) {
  return base::ReadFileLimit(path, limit);
}

}  // namespace workspace
