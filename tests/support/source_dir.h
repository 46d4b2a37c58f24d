// The project's source tree, where the tests find their data files and the sources they compare
// with what was compiled in.
#pragma once

#include <string>

namespace support {

// $PELKO_SOURCE_DIR (ctest sets it; the Windows tests under Wine set it to the tree as Wine sees
// it), else the tree the test programs were built from, so a test program also runs by hand.
std::string SourceDir();

}  // namespace support
