#include <zlib.h>

#include <algorithm>
#include <climits>

#include "base/inflate.h"

namespace base {

Inflated InflateInto(InflateFormat format, std::string_view in, char* out, size_t size) {
  Inflated r;
  z_stream z{};
  if (inflateInit2(&z, format == InflateFormat::kZlib ? 15 : -15) != Z_OK) {
    r.status = InflateStatus::kNoMemory;
    return r;
  }
  // zlib counts in 32-bit units: larger spans are fed and filled a piece at a time. Once the
  // buffer is full, one spare byte tells a stream that ends there from one that holds more.
  constexpr size_t kStep = UINT_MAX;
  size_t fed = 0, filled = 0;
  unsigned char spare = 0;
  bool probing = false;
  r.status = InflateStatus::kDamaged;
  while (true) {
    if (z.avail_in == 0 && fed < in.size()) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
      z.avail_in = static_cast<uInt>(std::min(kStep, in.size() - fed));
      fed += z.avail_in;
    }
    if (z.avail_out == 0 && !probing) {
      if (filled < size) {
        z.next_out = reinterpret_cast<Bytef*>(out + filled);
        z.avail_out = static_cast<uInt>(std::min(kStep, size - filled));
        filled += z.avail_out;
      } else {
        probing = true;
        z.next_out = &spare;
        z.avail_out = 1;
      }
    }
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (probing && z.avail_out == 0) {
      r.status = InflateStatus::kNoSpace;
      break;
    }
    if (rc == Z_STREAM_END) {
      r.status = InflateStatus::kOk;
      r.written = probing ? size : filled - z.avail_out;
      r.consumed = fed - z.avail_in;
      break;
    }
    if (rc == Z_MEM_ERROR) {
      r.status = InflateStatus::kNoMemory;
      break;
    }
    // Damaged data, or no progress with every input byte taken: the stream is cut short.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || (z.avail_in == 0 && fed == in.size() && z.avail_out != 0)) break;
  }
  inflateEnd(&z);
  return r;
}

}  // namespace base
