/*
 * Checks SHA-256, hex encoding, random bytes and IDs. Hashes are compared with fixed digests, fed
 * whole or in pieces, and then with one another over many lengths and splits. Random results have
 * no fixed answer, so their length, alphabet and difference are checked instead.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace base {
namespace {

TEST(Crypto, Sha256KnownVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // At 56 bytes the message leaves no room in its first 64-byte block for the padding byte and the
  // eight-byte length, so a second block is hashed.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Crypto, Sha256Incremental) {
  Sha256 h;
  h.Update("abcdbcdecdefdefgefgh");
  h.Update("");
  h.Update("fghighijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(h.HexDigest(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  Sha256 raw;
  raw.Update("abc");
  std::string digest = raw.Digest();
  ASSERT_EQ(digest.size(), 32u);
  EXPECT_EQ(HexEncode(digest), Sha256Hex("abc"));
}

// Large pieces take the processor's SHA instructions where there are any; pieces below two blocks
// take libsodium's own rounds. Both must give the same digest for every length and every split,
// a partial block held before a large piece included.
TEST(Crypto, Sha256LargePiecesAgreeWithSmallOnes) {
  std::string data;
  for (int i = 0; i < 4200; ++i) data.push_back(static_cast<char>((i * 2654435761u) >> 13));
  for (size_t len : {size_t{128}, size_t{129}, size_t{191}, size_t{192}, size_t{255}, size_t{256},
                     size_t{1000}, size_t{4096}, size_t{4200}}) {
    std::string_view text(data.data(), len);
    Sha256 small;
    // No piece passes 100 bytes, so this digest comes from the small path: length 129 goes in as
    // 100 and 29.
    for (size_t at = 0; at < len; at += 100) small.Update(text.substr(at, 100));
    const std::string want = small.HexDigest();
    EXPECT_EQ(Sha256Hex(text), want) << len;
    // A head of 65 bytes fills one block and leaves one byte held before the rest arrives.
    for (size_t head : {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65}}) {
      Sha256 split;
      split.Update(text.substr(0, head));
      split.Update(text.substr(head));
      EXPECT_EQ(split.HexDigest(), want) << len << " split at " << head;
    }
  }
}

TEST(Crypto, RandomAndIDs) {
  EXPECT_EQ(RandomBytes(0), "");
  EXPECT_EQ(RandomBytes(33).size(), 33u);
  EXPECT_NE(RandomBytes(16), RandomBytes(16));
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    std::string id = ID();
    ASSERT_EQ(id.size(), 16u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100u);
  // The length is given because the literal begins with NUL, which would otherwise end the string
  // at once.
  EXPECT_EQ(HexEncode(std::string("\x00\x7f\x80\xff", 4)), "007f80ff");
}

}  // namespace
}  // namespace base
