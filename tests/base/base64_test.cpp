/*
 * Checks the Base64 encoder and decoder against fixed vectors, against a slow bit-by-bit encoder
 * written here, and with malformed texts whose error messages must name the exact offset. Decoding
 * into the caller's memory is held to the results and errors of the plain decoder. The random data
 * comes from fixed seeds, so a failing length or position comes up again on the next run.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace base {
namespace {

TEST(Base64, RoundTripsTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    auto back = Base64Decode(encoded);
    ASSERT_TRUE(back) << encoded;
    EXPECT_EQ(*back, plain);
  }
}

TEST(Base64, RefusesMalformedText) {
  // Every malformed form is refused; where the fault is one character, the error names it.
  for (const char* text : {"Zg=", "Z===", "Zg=a", "Zg==Zg==", "Zm9v!A=="}) {
    EXPECT_FALSE(Base64Decode(text).has_value()) << text;
  }
  auto r = Base64Decode("Zm9v!A==");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "illegal base64 data at input byte 4");
}

// Decoding into the caller's memory gives the bytes and the errors of Base64Decode, and writes
// exactly the decoded size (the byte after it is left alone).
TEST(Base64, DecodeIntoMatchesDecode) {
  const std::vector<std::string> texts = {"", "Zg==", "Zm8=", "Zm9v", "Zg=", "Z===", "Zg=a", "Zm9v!A==",
                                          Base64Encode(std::string(1000, '\xAB')) , Base64Encode(std::string(77, 'q')),
                                          Base64Encode(std::string(64, 'z')) + "*AAA"};
  for (const std::string& text : texts) {
    auto want = Base64Decode(text);
    auto size = Base64DecodedSize(text);
    // Some faults already show when the size is worked out. The message must then be the one the
    // full decoder gives, and there is no size to allocate a buffer by.
    if (!size) {
      ASSERT_FALSE(want) << text;
      EXPECT_EQ(size.error().Message(), want.error().Message()) << text;
      continue;
    }
    std::string buf(*size + 1, '#');
    auto st = Base64DecodeInto(text, buf.data());
    EXPECT_EQ(buf.back(), '#') << text;
    if (!want) {
      ASSERT_FALSE(st) << text;
      EXPECT_EQ(st.error().Message(), want.error().Message()) << text;
      continue;
    }
    ASSERT_TRUE(st) << text;
    // The guard byte has to go before the buffer can equal the decoded text.
    buf.pop_back();
    EXPECT_EQ(buf, *want) << text;
  }
}

// Six bits at a time, the plain reading of RFC 4648.
std::string referenceEncode(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t bits = 0;
  uint32_t acc = 0;
  for (unsigned char c : data) {
    // Old bits run off the top of the 32-bit value harmlessly: at most four are left over from the
    // byte before, so no more than twelve matter at a time.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 63];
    }
  }
  // The two or four bits left are filled with zeros on the right. For "f" (0x66) the loop emits
  // 25, `Z`, and leaves the bits 10; shifted by four they give 32, `g`, and padding makes it
  // `Zg==`.
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

std::string randomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(Base64, LongAndPiecewiseTextsMatchTheReference) {
  std::mt19937 rng(7);
  std::vector<size_t> sizes;
  // Every length below 200 takes in all remainders by three many times over; the sizes after it
  // sit at and around larger powers of two.
  for (size_t n = 0; n < 200; ++n) sizes.push_back(n);
  for (size_t n : {1023u, 1024u, 1025u, 65536u, 100001u, 1u << 20}) sizes.push_back(n);
  for (size_t n : sizes) {
    std::string data = randomBytes(rng, n);
    std::string want = referenceEncode(data);
    EXPECT_EQ(Base64Encode(data), want) << n;
    // Slices of a multiple of three bytes, then the rest.
    std::string pieces = "prefix";
    // Each full slice of 21 bytes becomes 28 characters without padding, so only the last can end
    // in `=`. Slices of another size would put padding in the middle. The text already in `pieces`
    // must stay, since the call appends.
    for (size_t at = 0; at < n; at += 3 * 7) Base64EncodeTo(pieces, std::string_view(data).substr(at, 3 * 7));
    EXPECT_EQ(pieces, "prefix" + want) << n;
    auto back = Base64Decode(want);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, data) << n;
  }
}

TEST(Base64, EveryForeignCharacterAtEveryPlaceIsNamed) {
  std::mt19937 rng(11);
  const std::string text = referenceEncode(randomBytes(rng, 150));  // 200 characters, no padding
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // An int is needed here, as an unsigned char would wrap and never reach 256.
  for (int c = 0; c < 256; ++c) {
    if (alphabet.find(static_cast<char>(c)) != std::string::npos) continue;
    // The padding sign and the two extreme byte values are tried at each position, the others at
    // every thirteenth to keep the run short.
    for (size_t at = 0; at < text.size(); at += (c == '=' || c == 0 || c == 0xFF) ? 1 : 13) {
      std::string bad = text;
      bad[at] = static_cast<char>(c);
      auto r = Base64Decode(bad);
      ASSERT_FALSE(r) << c << " at " << at;
      // In the last two places `=` may be read as padding, so there only the refusal is checked
      // and not the offset.
      if (c != '=' || at + 2 < text.size()) {
        EXPECT_EQ(r.error().Message(), "illegal base64 data at input byte " + std::to_string(at)) << c;
      }
    }
  }
}

}  // namespace
}  // namespace base
