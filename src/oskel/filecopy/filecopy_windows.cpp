// The local copy primitives are not built into the Windows program yet.
#include "oskel/filecopy/filecopy.h"

namespace oskel::filecopy {

base::Status copyFile(const std::string&, const std::string&, uint32_t) { return base::Fail(base::kNotSupported); }

}  // namespace oskel::filecopy
