// Helpers shared by the platform files of base's file functions.
#pragma once

#include <cstddef>
#include <string>

namespace base::internal {

// The temporary sibling's name: the pattern's last "*" replaced by random characters (appended
// when there is none), or the target's name with ".tmp".
std::string TempSibling(const std::string& dir, const std::string& name, const std::string& pattern);

// Asks the system to back a large buffer that is about to be filled with huge pages: one page
// fault per 2 MiB instead of one per 4 KiB when hundreds of megabytes are read or decoded. Only a
// hint; nothing happens on systems without it or for small buffers.
void PreferHugePages(void* data, size_t size);

}  // namespace base::internal
