// Helpers shared by the platform files of base's file functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace base::internal {

// The temporary sibling's name: the pattern's last "*" replaced by random characters (appended
// when there is none), or the target's name with ".tmp".
std::string TempSibling(const std::string& dir, const std::string& name, const std::string& pattern);

// Asks the system to back a large buffer that is about to be filled with huge pages: one page
// fault per 2 MiB instead of one per 4 KiB when hundreds of megabytes are read or decoded. Only a
// hint; nothing happens on systems without it or for small buffers.
// Inline: code that carries single base files into other libraries (the VT library takes the
// Base64 codec) needs no file functions for it.
inline void PreferHugePages(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHuge = size_t{2} << 20;
  if (size < 4 * kHuge) return;
  auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

// Maps in, with one system call, the pages of a buffer that is about to be filled in full, instead
// of taking a page fault for each 4 KiB page on the first write (faults are costly, the more so in
// virtual machines). Only a hint: a system without it takes the faults as before.
inline void PrefaultForWrite(void* data, size_t size) {
#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older headers lack the name
#endif
  constexpr size_t kPage = 4096, kWorth = size_t{256} << 10;
  if (size < kWorth) return;
  auto begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace base::internal
