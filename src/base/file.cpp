// File helpers shared by every platform.
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/crypto.h"
#include "base/file.h"
#include "base/file_internal.h"
#include "base/path.h"

namespace base {

Status CheckOverwritable(const std::string& path, std::string_view name,
                         const std::function<Status(std::string_view)>& parses) {
  auto content = ReadFile(path);
  Error problem("");
  if (!content) {
    if (Is(content.error(), kNotExist)) return Ok();
    // A file that exists but cannot be read cannot be loaded either.
    problem = content.error();
  } else {
    Status ok = parses(*content);
    if (ok) return Ok();
    problem = ok.error();
  }
  return Failw(problem,
               "cannot save {}: existing file cannot be loaded; repair it first (original "
               "preserved): {}",
               name, problem.Message());
}

Result<std::string> MakeTempDir(const std::string& parent, std::string_view pattern) {
  std::string dir = parent.empty() ? TempDir() : parent;
  std::string prefix, suffix;
  if (size_t star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, star));
    suffix = std::string(pattern.substr(star + 1));
  } else {
    prefix = std::string(pattern);
  }
  if (prefix.find_first_of("/\\") != std::string::npos ||
      suffix.find_first_of("/\\") != std::string::npos) {
    return Failf("mkdirtemp {}: pattern contains path separator", pattern);
  }
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = filepath::Join(dir, prefix + HexEncode(RandomBytes(5)) + suffix);
    auto made = MakeDir(name, 0700);
    if (made) return name;
    if (!Is(made.error(), kExist)) return Fail(made.error());
  }
  return Failf("mkdirtemp {}: too many attempts", filepath::Join(dir, pattern));
}

}  // namespace base

namespace base::internal {

std::string TempSibling(const std::string& dir, const std::string& name, const std::string& pattern) {
  if (pattern.empty()) return filepath::Join(dir, name + ".tmp");
  std::string random = HexEncode(RandomBytes(6));
  std::string base = pattern;
  if (size_t star = base.rfind('*'); star != std::string::npos) {
    base.replace(star, 1, random);
  } else {
    base += random;
  }
  return filepath::Join(dir, base);
}

}  // namespace base::internal
