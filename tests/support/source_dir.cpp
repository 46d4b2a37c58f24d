/*
 * Resolves the source tree's path afresh on each call, environment before build-time macro.
 */
#include "support/source_dir.h"

#include <cstdlib>

namespace support {

std::string SourceDir() {
  // A variable set to "" counts as unset.
  if (const char* s = std::getenv("PELKO_SOURCE_DIR"); s != nullptr && *s != '\0') return s;
  return PELKO_TEST_SOURCE_DIR;
}

}  // namespace support
