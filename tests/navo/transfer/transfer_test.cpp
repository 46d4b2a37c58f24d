#include "navo/transfer/transfer.h"

#include <gtest/gtest.h>

namespace navo::transfer {
namespace {

TEST(Transfer, ReadJoinsTextAndListsButNotOtherFormats) {
  Data d = New({
      NewItem({Bytes(kURIList, "https://a.example/"), Bytes(kText, "a"), Bytes(kHTML, "<b>a</b>")}),
      NewItem({Bytes(kText, "b"), Bytes(kHTML, "<i>b</i>")}),
      NewItem({Bytes(kURIList, "https://c.example/")}),
  });
  struct Case {
    std::string_view format;
    std::string want;
  } cases[] = {
      {kText, "a\nb"},
      {kURIList, "https://a.example/\r\nhttps://c.example/"},
      {kHTML, "<b>a</b>"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = d.Read(c.format);
    ASSERT_TRUE(got.has_value()) << c.format;
    EXPECT_EQ(*got, c.want) << c.format;
  }
  base::Result<std::string> none = d.Read(kPNG);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(base::Is(none.error(), kUnavailable));
  EXPECT_EQ(none.error().Message(), "transfer: representation unavailable");
  EXPECT_EQ(d.Formats(), (std::vector<Format>{"text/uri-list", "text/plain", "text/html"}));
  EXPECT_EQ(d.Preferred({"image/png", "text/html", "text/plain"}), std::optional<Format>("text/html"));
  EXPECT_EQ(d.Preferred({"image/png"}), std::nullopt);
}

TEST(Transfer, FormatsAndOperations) {
  EXPECT_TRUE(ValidFormat("text/plain"));
  EXPECT_FALSE(ValidFormat(""));
  EXPECT_FALSE(ValidFormat("a\nb"));
  EXPECT_FALSE(ValidFormat("a\rb"));
  EXPECT_FALSE(ValidFormat(std::string_view("a\0b", 3)));
  EXPECT_EQ(Allowed(0), kCopy);
  EXPECT_EQ(Allowed(kMove | 8), kMove);
  EXPECT_EQ(Allowed(8), 0);
  EXPECT_EQ(*TextData("hi").Read(kText), "hi");
}

TEST(TransferDeath, DuplicateFormatIsMisuse) {
  EXPECT_DEATH(NewItem({Bytes(kText, "a"), Bytes(kText, "b")}), "transfer: invalid or duplicate representation");
  EXPECT_DEATH(Bytes("", "a"), "transfer: invalid format");
}

}  // namespace
}  // namespace navo::transfer
