#include "base/crypto.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

namespace base {

namespace {

void EnsureSodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without a working random source nothing secure can be made; that is fatal.
    if (sodium_init() < 0) std::abort();
  });
}

static_assert(sizeof(crypto_hash_sha256_state) <= 256, "Sha256 state buffer too small");

crypto_hash_sha256_state* State(unsigned char* raw) {
  return reinterpret_cast<crypto_hash_sha256_state*>(raw);
}

}  // namespace

std::string HexEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string Sha256Hex(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.HexDigest();
}

Sha256::Sha256() {
  EnsureSodium();
  crypto_hash_sha256_init(State(state_));
}

Sha256::~Sha256() { sodium_memzero(state_, sizeof state_); }

void Sha256::Update(std::string_view data) {
  crypto_hash_sha256_update(State(state_), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size());
}

std::string Sha256::Digest() {
  unsigned char out[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(State(state_), out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string Sha256::HexDigest() { return HexEncode(Digest()); }

std::string RandomBytes(size_t n) {
  EnsureSodium();
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

std::string ID() { return HexEncode(RandomBytes(8)); }

}  // namespace base
