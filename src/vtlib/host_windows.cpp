#include <windows.h>

#include "vtlib/host.h"

namespace vtlib {

std::string HostName() {
  char buf[256] = {};
  DWORD n = sizeof buf;
  if (!GetComputerNameExA(ComputerNameDnsHostname, buf, &n)) return "";
  return std::string(buf, n);
}

std::string NativePath(const std::string& url_path) {
  // "/C:/Users/x" names drive C: the slash before the drive letter is dropped.
  if (url_path.size() >= 3 && url_path[0] == '/' && url_path[2] == ':' &&
      ((url_path[1] >= 'A' && url_path[1] <= 'Z') || (url_path[1] >= 'a' && url_path[1] <= 'z')))
    return url_path.substr(1);
  return url_path;
}

}  // namespace vtlib
