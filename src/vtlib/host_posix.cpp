#include <unistd.h>

#include "vtlib/host.h"

namespace vtlib {

std::string HostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::string NativePath(const std::string& url_path) { return url_path; }

}  // namespace vtlib
