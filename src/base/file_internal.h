// Helpers shared by the platform files of base's file functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace base::internal {

// The wall clock, nanoseconds since the Unix epoch: a look's SeenNs, read before its stat.
int64_t WallNs();
// A look from the answer of a stat taken after the clock reading seenNs: an absent path is a look
// that saw no file, any other failure fails; a file on the volume of `clock` carries its reading.
Result<FileLook> LookFrom(int64_t seenNs, Result<FileStat> info, const FileClock* clock);

// The temporary sibling's name: the pattern's last "*" replaced by random characters (appended
// when there is none), or the target's name with ".tmp".
std::string TempSibling(const std::string& dir, const std::string& name, const std::string& pattern);

// RemoveAll's refusals of a path that Clean made clean: "." and "..", and a root ("/", "C:\",
// "\\host\share\").
Status CheckRemovable(const std::string& path, const std::string& clean);

// The platform's "not a directory" error for op on path (ENOTDIR, ERROR_DIRECTORY).
Error NotDirectoryError(std::string_view op, const std::string& path);

// Appends what read gives until it gives 0 bytes (the end), or until out holds more than max
// bytes (max < 0: no bound). read(buf, want) fills at most want bytes of buf and returns how many,
// or the error of the read. A template so that the platform's read call is inlined into the loop.
template <class ReadChunk>
Status ReadUntilEnd(std::string& out, int64_t max, ReadChunk&& read) {
  char buf[65536];
  while (true) {
    size_t want = sizeof buf;
    if (max >= 0) {
      int64_t room = max + 1 - static_cast<int64_t>(out.size());
      if (room <= 0) break;
      want = std::min<size_t>(want, static_cast<size_t>(room));
    }
    Result<size_t> got = read(buf, want);
    if (!got) return Fail(std::move(got.error()));
    if (*got == 0) break;
    out.append(buf, *got);
  }
  return Ok();
}

// ReadFileLimit once the file is open and known to be a regular file of size bytes: refuses it
// when it is larger than limit (limit <= 0: no limit), before the read and again after it, so that
// a file that grows while it is read is still refused. read_all(out, max) is the platform's bounded
// read of the open file.
Result<std::string> ReadWithinLimit(const std::string& path, int64_t size, int64_t limit,
                                    const std::function<Status(std::string& out, int64_t max)>& read_all);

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

// Maps in, with a system call per 2 MiB, the pages of a buffer that is about to be filled in full,
// instead of taking a page fault for each 4 KiB page on the first write (faults are costly, the
// more so in virtual machines). Only a hint: a system without it takes the faults as before.
// A call holds the process's address-space lock as a reader while it clears its pages; one call
// for a whole 60 MiB buffer held it for tens of milliseconds (more when the thread was preempted
// meanwhile), and every other thread's mapping of memory (a large allocation, an arena's growth)
// waited for it, and their page faults behind those. A call per 2 MiB lets them in between.
inline void PrefaultForWrite(void* data, size_t size) {
#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14; older headers lack the name
#endif
  constexpr size_t kPage = 4096, kWorth = size_t{256} << 10, kPiece = size_t{2} << 20;
  if (size < kWorth) return;
  auto begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kPage - 1);
  for (uintptr_t at = begin; at < end; at += kPiece) {
    const uintptr_t n = end - at < kPiece ? end - at : kPiece;
    if (::madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) break;
  }
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace base::internal
