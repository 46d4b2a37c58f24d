/*
 * Classifies the two Windows error codes that retryInUse treats as temporary.
 */
#include "navo/app/paths.h"

namespace navo {

bool inUseCode(int code) { return code == 32 || code == 5; }

}  // namespace navo
