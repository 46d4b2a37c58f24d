/*
 * Reads the process arguments from /proc/self/cmdline, splitting at NUL bytes; empty arguments are
 * kept, and an unreadable file gives an empty list.
 */
#include "navo/app/launch.h"

#include "base/file.h"

namespace navo {

std::vector<std::string> processArgs() {
  std::vector<std::string> out;
  auto data = base::ReadFile("/proc/self/cmdline");
  if (!data) return out;
  size_t start = 0;
  while (start < data->size()) {
    size_t nul = data->find('\0', start);
    if (nul == std::string::npos) nul = data->size();
    out.emplace_back(data->substr(start, nul - start));
    start = nul + 1;
  }
  return out;
}

}  // namespace navo
