/*
 * Allocates a decompressor for each call, decodes the whole stream in one step and maps
 * libdeflate's result to InflateStatus, so calls share no state.
 */
#include <libdeflate.h>

#include "base/inflate.h"

namespace base {

Inflated InflateInto(InflateFormat format, std::string_view in, char* out, size_t size) {
  Inflated r;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (d == nullptr) {
    r.status = InflateStatus::kNoMemory;
    return r;
  }
  // A non-null &r.written lets a stream end before the buffer is full; given null, libdeflate
  // would demand exactly size bytes.
  const libdeflate_result rc =
      format == InflateFormat::kZlib
          ? libdeflate_zlib_decompress_ex(d, in.data(), in.size(), out, size, &r.consumed, &r.written)
          : libdeflate_deflate_decompress_ex(d, in.data(), in.size(), out, size, &r.consumed, &r.written);
  libdeflate_free_decompressor(d);
  switch (rc) {
    case LIBDEFLATE_SUCCESS:
      r.status = InflateStatus::kOk;
      break;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      r.status = InflateStatus::kNoSpace;
      break;
    default:
      // libdeflate does not tell a cut stream from a damaged one.
      r.status = InflateStatus::kDamaged;
      break;
  }
  // Failure returns zero counts, whatever the decoder stored there.
  if (r.status != InflateStatus::kOk) r.written = r.consumed = 0;
  return r;
}

}  // namespace base
