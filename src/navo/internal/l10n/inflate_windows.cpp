// Inflating the compiled blocks with zlib.
#include <zlib.h>

#include "navo/internal/l10n/data.h"

namespace navo::l10n::data {

bool Inflate(const unsigned char* data, size_t size, size_t inflated, std::string& out, std::string& err) {
  out.assign(inflated, '\0');
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    err = z.msg ? z.msg : "cannot start the inflater";
    return false;
  }
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<unsigned char*>(out.data());
  z.avail_out = static_cast<uInt>(inflated);
  int rc = inflate(&z, Z_FINISH);
  err = z.msg ? z.msg : (rc == Z_STREAM_END ? "" : "unexpected end of data");
  bool ok = rc == Z_STREAM_END && z.total_out == inflated;
  if (rc == Z_STREAM_END && !ok) err = "unexpected length";
  inflateEnd(&z);
  return ok;
}

}  // namespace navo::l10n::data
