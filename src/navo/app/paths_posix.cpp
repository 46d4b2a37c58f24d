#include "navo/app/paths.h"

namespace navo {

bool inUseCode(int) { return false; }

}  // namespace navo
