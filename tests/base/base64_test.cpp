#include "base/base64.h"

#include <gtest/gtest.h>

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
  const std::pair<std::string, std::string> cases[] = {
      {"Zg=", "illegal base64 data at input byte 0"},
      {"Zm9v!A==", "illegal base64 data at input byte 4"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg=a", "illegal base64 data at input byte 3"},
      {"Zg==Zg==", "illegal base64 data at input byte 2"},
  };
  for (const auto& [text, error] : cases) {
    auto r = Base64Decode(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Message(), error) << text;
  }
}

}  // namespace
}  // namespace base
