// Table-driven Base64. libsodium's codec (sodium_bin2base64 / sodium_base642bin) is constant-time,
// which costs a branch-free pass per character: about ten times slower than the tables here, too
// slow for sessions.json, whose hundreds of megabytes are almost all Base64. Secrets are never
// encoded through this codec, so timing does not matter; bench/sessions measures both.
#include "base/base64.h"
#include "base/file_internal.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kBad = 0x01000000;

// Two output characters per 12 input bits.
struct EncodeTable {
  std::array<uint16_t, 4096> pairs{};
  EncodeTable() {
    for (int i = 0; i < 4096; ++i) {
      char two[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
      std::memcpy(&pairs[static_cast<size_t>(i)], two, 2);
    }
  }
};

// The value of a character at each of the four positions of a group, already shifted into place
// in the 24 bits of the group; kBad for a character outside the alphabet.
struct DecodeTables {
  std::array<std::array<uint32_t, 256>, 4> at{};
  DecodeTables() {
    for (auto& t : at) t.fill(kBad);
    for (uint32_t i = 0; i < 64; ++i) {
      const auto c = static_cast<unsigned char>(kAlphabet[i]);
      at[0][c] = i << 18;
      at[1][c] = i << 12;
      at[2][c] = i << 6;
      at[3][c] = i;
    }
  }
};

// A word loaded from memory as the big-endian number its bytes spell.
uint32_t be32(uint32_t loaded) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(loaded);
  return loaded;
}

const EncodeTable& encodeTable() {
  static const EncodeTable t;
  return t;
}

const DecodeTables& decodeTables() {
  static const DecodeTables t;
  return t;
}

#if defined(__x86_64__)
// Thirty-two characters at a time with AVX2 (the classification and the arithmetic of
// Muła and Lemire's vector decoder): returns how many input bytes were decoded, a multiple of
// 32, stopping before the first block that holds a character outside the alphabet (the scalar
// loop then names it). `room` is the output space; each step stores 32 bytes, 24 of them used.
__attribute__((target("avx2"))) size_t decodeAvx2(const unsigned char* src, size_t n, char* dst, size_t room) {
  const __m256i lutLo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lutRoll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                           -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                        10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t i = 0, o = 0;
  for (; i + 32 <= n && o + 32 <= room; i += 32, o += 24) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask2F);
    const __m256i loNibbles = _mm256_and_si256(in, mask2F);
    const __m256i lo = _mm256_shuffle_epi8(lutLo, loNibbles);
    const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i eq2F = _mm256_cmpeq_epi8(in, mask2F);
    const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles));
    const __m256i values = _mm256_add_epi8(in, roll);
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + o), bytes);
  }
  return i;
}

bool haveAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

void Base64EncodeTo(std::string& out, std::string_view data) {
  const auto& pairs = encodeTable().pairs;
  const size_t size = (data.size() + 2) / 3 * 4;
  const size_t at = out.size();
  const auto* src = reinterpret_cast<const unsigned char*>(data.data());
  const size_t full = data.size() / 3 * 3;
  // Written in place: no zero-filling of a (possibly large) result first. The sizes are
  // captured: libstdc++ 12 may pass a larger capacity as the callback's second argument.
  out.resize_and_overwrite(at + size, [&](char* buf, size_t) -> size_t {
    char* dst = buf + at;
    size_t i = 0;
    // Four groups per step: twelve bytes read as three words, sixteen characters written.
    for (; i + 12 <= full; i += 12) {
      uint32_t w[3];
      std::memcpy(w, src + i, 12);
      const uint32_t a = be32(w[0]), b = be32(w[1]), c = be32(w[2]);
      const uint32_t g0 = a >> 8, g1 = ((a & 0xFF) << 16) | (b >> 16), g2 = ((b & 0xFFFF) << 8) | (c >> 24),
                     g3 = c & 0xFFFFFF;
      std::memcpy(dst, &pairs[g0 >> 12], 2);
      std::memcpy(dst + 2, &pairs[g0 & 4095], 2);
      std::memcpy(dst + 4, &pairs[g1 >> 12], 2);
      std::memcpy(dst + 6, &pairs[g1 & 4095], 2);
      std::memcpy(dst + 8, &pairs[g2 >> 12], 2);
      std::memcpy(dst + 10, &pairs[g2 & 4095], 2);
      std::memcpy(dst + 12, &pairs[g3 >> 12], 2);
      std::memcpy(dst + 14, &pairs[g3 & 4095], 2);
      dst += 16;
    }
    for (; i < full; i += 3) {
      const uint32_t v = (uint32_t{src[i]} << 16) | (uint32_t{src[i + 1]} << 8) | src[i + 2];
      std::memcpy(dst, &pairs[v >> 12], 2);
      std::memcpy(dst + 2, &pairs[v & 4095], 2);
      dst += 4;
    }
    if (const size_t rest = data.size() - full; rest > 0) {
      uint32_t v = uint32_t{src[full]} << 16;
      if (rest == 2) v |= uint32_t{src[full + 1]} << 8;
      *dst++ = kAlphabet[v >> 18];
      *dst++ = kAlphabet[(v >> 12) & 63];
      *dst++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
      *dst++ = '=';
    }
    return at + size;
  });
}

std::string Base64Encode(std::string_view data) {
  std::string out;
  Base64EncodeTo(out, data);
  return out;
}

Result<size_t> Base64DecodedSize(std::string_view text) {
  if (text.size() % 4 != 0) return Fail("illegal base64 data: bad length");
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  return text.size() / 4 * 3 - pad;
}

Status Base64DecodeInto(std::string_view text, char* dst) {
  const size_t size = TRY(Base64DecodedSize(text));
  const auto& t = decodeTables().at;
  const size_t pad = text.size() / 4 * 3 - size;
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  const size_t full = text.size() - (pad > 0 ? 4 : 0);  // groups without padding
  const auto bad = [](size_t at) { return Failf("illegal base64 data at input byte {}", at); };
  size_t i = 0;
#if defined(__x86_64__)
  if (haveAvx2()) {
    i = decodeAvx2(src, full, dst, size);
    dst += i / 4 * 3;
  }
#endif
  // Two groups per step, checked together: six bytes written.
  for (; i + 8 <= full; i += 8) {
    const uint32_t a = t[0][src[i]] | t[1][src[i + 1]] | t[2][src[i + 2]] | t[3][src[i + 3]];
    const uint32_t b = t[0][src[i + 4]] | t[1][src[i + 5]] | t[2][src[i + 6]] | t[3][src[i + 7]];
    if (((a | b) & kBad) != 0) break;
    dst[0] = static_cast<char>(a >> 16);
    dst[1] = static_cast<char>(a >> 8);
    dst[2] = static_cast<char>(a);
    dst[3] = static_cast<char>(b >> 16);
    dst[4] = static_cast<char>(b >> 8);
    dst[5] = static_cast<char>(b);
    dst += 6;
  }
  for (; i < full; i += 4) {
    const uint32_t a = t[0][src[i]] | t[1][src[i + 1]] | t[2][src[i + 2]] | t[3][src[i + 3]];
    if ((a & kBad) != 0) {
      for (size_t k = i;; ++k) {  // name the first character that is not in the alphabet
        if ((t[0][src[k]] & kBad) != 0) return bad(k);
      }
    }
    dst[0] = static_cast<char>(a >> 16);
    dst[1] = static_cast<char>(a >> 8);
    dst[2] = static_cast<char>(a);
    dst += 3;
  }
  if (pad > 0) {
    const uint32_t a = t[0][src[full]] | t[1][src[full + 1]] | (pad == 1 ? t[2][src[full + 2]] : 0);
    // The bits below the last whole byte must be zero, as in any canonical encoding.
    const uint32_t spare = pad == 1 ? (a & 0xFF) : (a & 0xFFFF);
    if ((a & kBad) != 0 || spare != 0) return bad(full);
    *dst++ = static_cast<char>(a >> 16);
    if (pad == 1) *dst++ = static_cast<char>(a >> 8);
  }
  return Ok();
}

Result<std::string> Base64Decode(std::string_view text) {
  const size_t size = TRY(Base64DecodedSize(text));
  Status st = Ok();
  std::string out;
  out.resize_and_overwrite(size, [&](char* dst, size_t) -> size_t {
    internal::PreferHugePages(dst, size);
    internal::PrefaultForWrite(dst, size);
    st = Base64DecodeInto(text, dst);
    return st ? size : 0;
  });
  if (!st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace base
