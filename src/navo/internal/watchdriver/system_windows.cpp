#include "navo/internal/watchdriver/watchdriver.h"

namespace navo::watchdriver {

// The Windows directory watch belongs to the Win32 back end, which does not exist yet.
base::Result<std::unique_ptr<Driver>> NewSystemDriver() { return base::Fail(base::kNotSupported); }

}  // namespace navo::watchdriver
