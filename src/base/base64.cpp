#include "base/base64.h"

#include <sodium.h>

namespace base {

std::string Base64Encode(std::string_view data) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  const size_t size = sodium_base64_ENCODED_LEN(data.size(), kVariant);  // with the final NUL
  std::string out;
  // Written in place: no zero-filling of a (possibly large) result first.
  // The size is captured: libstdc++ 12 may pass a larger capacity as the second argument.
  out.resize_and_overwrite(size, [&](char* dst, size_t) -> size_t {
    sodium_bin2base64(dst, size, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      kVariant);
    return size - 1;
  });
  return out;
}

Result<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return Fail("illegal base64 data: bad length");
  const size_t max = text.size() / 4 * 3;
  const char* end = text.data();
  int rc = 0;
  std::string out;
  out.resize_and_overwrite(max, [&](char* dst, size_t) -> size_t {
    size_t len = 0;
    rc = sodium_base642bin(reinterpret_cast<unsigned char*>(dst), max, text.data(), text.size(),
                           nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL);
    return rc == 0 ? len : 0;
  });
  if (rc != 0 || end != text.data() + text.size()) {
    return Failf("illegal base64 data at input byte {}", end - text.data());
  }
  return out;
}

}  // namespace base
