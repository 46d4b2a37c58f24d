// The user's PATH lives in the Windows registry; elsewhere there is no such store.
#include "oskel/cli/cli.h"

namespace oskel::cli {

base::Result<PathValue> UserPathStore::Read() { return base::Fail(base::kNotSupported); }

base::Status UserPathStore::Write(const PathValue&) { return base::Fail(base::kNotSupported); }

base::Result<std::string> InstallSystem(const std::string&, const std::string&) {
  return base::Fail(base::kNotSupported);
}

base::Result<std::vector<std::string>> UninstallSystem(const std::string&) { return base::Fail(base::kNotSupported); }

}  // namespace oskel::cli
