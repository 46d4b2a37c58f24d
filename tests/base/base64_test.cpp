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
  // Every malformed form is refused; where the fault is one character, the error names it.
  for (const char* text : {"Zg=", "Z===", "Zg=a", "Zg==Zg==", "Zm9v!A=="}) {
    EXPECT_FALSE(Base64Decode(text).has_value()) << text;
  }
  auto r = Base64Decode("Zm9v!A==");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "illegal base64 data at input byte 4");
}

}  // namespace
}  // namespace base
