#include "workbench/prefs/prefs.h"

namespace pelko {

// least form
base::Status Prefs::ensureSettings() { return base::Fail("settings are not available yet"); }

}  // namespace pelko
