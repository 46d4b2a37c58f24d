#include "sourcecontrol/internal.h"

namespace sourcecontrol {

// The identity-checked lock needs an open handle and a rename over a file that may be open; not
// built for Windows yet.
base::Result<std::unique_ptr<IndexTransaction>> lockLocalIndex(const std::string&,
                                                               const std::string&, uint32_t) {
  return base::Fail(base::Error(base::kNotSupported));
}

}  // namespace sourcecontrol
