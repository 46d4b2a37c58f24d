// Pure steps of the paste and clipboard path and of a process's start.
#include <gtest/gtest.h>

#include "base/strings.h"
#include "navo/plugins/terminal/terminal.h"

namespace navo::plugins::terminal {
namespace {

// The table pins the mapping for each format: image/png passes unchanged, the internal file list
// goes out as text/uri-list, and nullopt means not offered, as for names with a space, a tab or no
// slash.
TEST(Paste, OfferedTypes) {
  struct Case {
    std::string format;
    std::optional<std::string> want;
  } cases[] = {{"text/plain", "text/plain"},
               {"image/png", "image/png"},
               {"application/x-navo-file-list", "text/uri-list"},
               {"application/x-navo-node", std::nullopt},
               {"STRING", std::nullopt},
               {"text/x weird", std::nullopt},
               {"text/\tx", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(offerMIME(c.format), c.want) << c.format;
}

TEST(Paste, UriListFallsBackToTheFileList) {
  // The item holds no text/uri-list entry, so the first expectation below can only succeed through
  // the fallback.
  Data d = transfer::New({transfer::NewItem(
      {transfer::Bytes(kFileListFormat, "file:///a\n"), transfer::Bytes("text/plain", "x")})});
  EXPECT_EQ(readFormat(d, "text/uri-list"), "file:///a\n");
  EXPECT_EQ(readFormat(d, "text/plain"), "x");
  EXPECT_EQ(readFormat(d, "image/png"), std::nullopt);
  EXPECT_EQ(readFormat(TextData("y"), "text/uri-list"), std::nullopt);
}

TEST(Paste, PreviewText) {
  // Tab, CR and LF each become one space, so "\r\n" leaves two.
  EXPECT_EQ(previewText("a\tb\r\nc"), "a b  c");
  std::string long_text;
  // "é" is two bytes in UTF-8, so this tells a limit of 200 characters from one of 200 bytes.
  for (int i = 0; i < 300; ++i) long_text += "é";
  std::string want;
  for (int i = 0; i < 200; ++i) want += "é";
  EXPECT_EQ(previewText(long_text), want + "…");
  // Exactly 200 characters fit, so no ellipsis is added.
  EXPECT_EQ(previewText(std::string(200, 'x')), std::string(200, 'x'));
}

}  // namespace
}  // namespace navo::plugins::terminal
