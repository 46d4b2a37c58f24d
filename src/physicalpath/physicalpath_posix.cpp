// POSIX: realpath(3) of the absolute path resolves every symbolic link on the way.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/file.h"
#include "base/path.h"
#include "physicalpath/physicalpath.h"

namespace physicalpath {

base::Result<std::string> Resolve(std::string_view path) {
  std::string abs = TRY(base::filepath::Abs(path));
  if (abs.find('\0') != std::string::npos) {
    return base::Fail(base::PathError("resolve", path, EINVAL));
  }
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(abs.c_str(), nullptr), &std::free);
  if (!real) return base::Fail(base::PathError("resolve", path, errno));
  return std::string(real.get());
}

}  // namespace physicalpath
