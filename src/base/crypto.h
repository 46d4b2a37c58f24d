// SHA-256, secure random bytes and identifiers (libsodium).
#pragma once

#include <string>
#include <string_view>

namespace base {

// Lower-case hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(std::string_view data);

// Incremental SHA-256 for digests over several pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view data);
  std::string HexDigest();  // finishes the hash
  std::string Digest();     // finishes the hash: 32 raw bytes

 private:
  alignas(16) unsigned char state_[256];
};

// Cryptographically secure random bytes.
std::string RandomBytes(size_t n);
// 16 lower-case hexadecimal digits made from 8 random bytes.
std::string ID();
std::string HexEncode(std::string_view bytes);

}  // namespace base
