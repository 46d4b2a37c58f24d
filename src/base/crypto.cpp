#include "base/crypto.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__) && defined(__GNUC__)
#define BASE_SHA256_NI 1

// The round constants of SHA-256, four to a vector as the round instructions take them.
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// `blocks` 64-byte blocks compressed into the eight state words (libsodium's order, a to h) with
// the processor's SHA instructions: two rounds an instruction, the message schedule four words at
// a time. libsodium's portable rounds take several times as long on a large file.
__attribute__((target("sha,ssse3,sse4.1"))) void sha256BlocksNI(uint32_t state[8], const unsigned char* p,
                                                                size_t blocks) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The state as the instructions hold it: ABEF and CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
  __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abefSaved = abef, cdghSaved = cdgh;
    __m128i w[4];
    // Unrolled, the four schedule vectors are registers: indexed at run time they lived in memory,
    // and every group's rounds waited on stores and loads (half the speed).
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i& cur = w[g & 3];
      if (g < 4) {
        cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), swap);
      } else {
        // Words 4g..4g+3 from the four groups before them (the oldest is the one replaced).
        const __m128i& w1 = w[(g + 1) & 3];
        const __m128i& w2 = w[(g + 2) & 3];
        const __m128i& w3 = w[(g + 3) & 3];
        cur = _mm_add_epi32(_mm_sha256msg1_epu32(cur, w1), _mm_alignr_epi8(w3, w2, 4));
        cur = _mm_sha256msg2_epu32(cur, w3);
      }
      __m128i msg = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(msg, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }
  tmp = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(tmp, cdgh, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(cdgh, tmp, 8));
}

bool haveSHAInstructions() {
  static const bool have =
      __builtin_cpu_supports("sha") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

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
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
#ifdef BASE_SHA256_NI
  // The whole blocks go through the SHA instructions, straight into libsodium's state (its words
  // and its count of bits), once the bytes libsodium holds of a partial block make one whole;
  // libsodium keeps the rest and finishes.
  crypto_hash_sha256_state* st = State(state_);
  if (n >= 128 && haveSHAInstructions()) {
    const size_t held = static_cast<size_t>((st->count >> 3) & 63);
    if (held != 0) {
      crypto_hash_sha256_update(st, p, 64 - held);
      p += 64 - held;
      n -= 64 - held;
    }
    const size_t blocks = n / 64;
    sha256BlocksNI(st->state, p, blocks);
    st->count += static_cast<uint64_t>(blocks) * 512;
    p += blocks * 64;
    n -= blocks * 64;
  }
#endif
  crypto_hash_sha256_update(State(state_), p, n);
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
