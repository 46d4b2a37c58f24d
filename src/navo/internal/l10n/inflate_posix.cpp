// Inflating the compiled blocks with libdeflate: it decodes the same raw deflate stream two to
// three times faster than zlib, which matters for the first use of the dates block.
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "navo/internal/l10n/data.h"

namespace navo::l10n::data {

namespace {

uintptr_t PageSize() {
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  return page;
}

// Maps the whole pages of a fresh output buffer in one call: page faults one by one cost more than
// the inflating itself on first use. Only a hint; an older kernel that refuses it loses nothing.
void PrefaultOutput(char* p, size_t n) {
  const uintptr_t page = PageSize();
  uintptr_t from = (uintptr_t(p) + page - 1) & ~(page - 1);
  uintptr_t to = (uintptr_t(p) + n) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

// The same for the compressed block in the program's read-only data: the pages holding its first
// and last byte are mapped, so the range rounded out to whole pages stays inside the mapping.
void PrefaultInput(const unsigned char* p, size_t n) {
  const uintptr_t page = PageSize();
  uintptr_t from = uintptr_t(p) & ~(page - 1);
  uintptr_t to = (uintptr_t(p) + n + page - 1) & ~(page - 1);
#ifdef MADV_POPULATE_READ
  if (n > 0) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ);
#endif
}

}  // namespace

bool Inflate(const unsigned char* data, size_t size, size_t inflated, std::string& out, std::string& err) {
  // Every byte is written by the decompressor; resize_and_overwrite skips zero-filling first.
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (d == nullptr) {
    err = "cannot start the inflater";
    return false;
  }
  PrefaultInput(data, size);
  size_t got = 0;
  libdeflate_result rc = LIBDEFLATE_SUCCESS;
  out.resize_and_overwrite(inflated, [&](char* p, size_t n) {
    PrefaultOutput(p, n);
    rc = libdeflate_deflate_decompress(d, data, size, p, n, &got);
    return rc == LIBDEFLATE_SUCCESS ? got : size_t(0);
  });
  libdeflate_free_decompressor(d);
  switch (rc) {
    case LIBDEFLATE_SUCCESS:
      if (got == inflated) {
        err.clear();
        return true;
      }
      err = "unexpected length";
      return false;
    case LIBDEFLATE_SHORT_OUTPUT:
      err = "unexpected end of data";
      return false;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      err = "unexpected length";
      return false;
    default:
      // libdeflate does not tell a cut stream from a damaged one.
      err = "damaged or cut deflate data";
      return false;
  }
}

}  // namespace navo::l10n::data
