// What the library asks of the host system.
#pragma once

#include <string>

namespace vtlib {

// This machine's host name, or empty when it cannot be read.
std::string HostName();
// A path from a file URL in the system's form: on Windows "/C:/x" becomes "C:/x".
std::string NativePath(const std::string& url_path);

}  // namespace vtlib
