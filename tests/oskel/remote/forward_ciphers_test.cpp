// The cipher order of the ssh processes that carry a forward's bytes.
#include <gtest/gtest.h>

#include "oskel/remote/forward.h"

namespace oskel::remote {
namespace {

TEST(AesGcmFirst, MovesAesGcmAheadKeepingEachGroupsOrder) {
  EXPECT_EQ(aesGcmFirst("chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,aes256-ctr,"
                        "aes128-gcm@openssh.com,aes256-gcm@openssh.com"),
            "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,"
            "aes192-ctr,aes256-ctr");
  EXPECT_EQ(
      aesGcmFirst("aes128-ctr,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-gcm@openssh.com"),
      "aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes128-ctr,chacha20-poly1305@openssh.com");
}

TEST(AesGcmFirst, LeavesAListWithoutAesGcmOrLedByItAlone) {
  // A configuration that allows no AES-GCM keeps its ciphers: none is added.
  EXPECT_EQ(aesGcmFirst("chacha20-poly1305@openssh.com,aes256-ctr"), "");
  EXPECT_EQ(aesGcmFirst("chacha20-poly1305@openssh.com"), "");
  // Already first, or nothing but AES-GCM.
  EXPECT_EQ(aesGcmFirst("aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes128-ctr"), "");
  EXPECT_EQ(aesGcmFirst("aes128-gcm@openssh.com"), "");
  EXPECT_EQ(aesGcmFirst(""), "");
}

}  // namespace
}  // namespace oskel::remote
