#include "workbench/chrome/status_fit.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

// Every code point 6 px wide, so an item's width is 6 per character plus 14.
float sixPerChar(std::string_view s) {
  float n = 0;
  for (unsigned char ch : s) n += (ch & 0xC0) != 0x80;
  return n * 6;
}

TEST(StatusSizeText, DecimalUnits) {
  const std::pair<int64_t, std::string_view> cases[] = {
      {0, "0 B"},          {999, "999 B"},      {1000, "1.0 KB"}, {1050, "1.1 KB"}, {999999, "1000.0 KB"},
      {1000000, "1.0 MB"}, {2500000, "2.5 MB"},
  };
  for (auto [n, want] : cases) EXPECT_EQ(statusSizeText(n), want) << n;
}

TEST(StatusTexts, LinesPositionPlatform) {
  EXPECT_EQ(statusLineCount(1), "1 line");
  EXPECT_EQ(statusLineCount(0), "0 lines");
  EXPECT_EQ(statusLineCount(120000), "120000 lines");
  EXPECT_EQ(statusPosition(12, 5), "Ln 12, Col 5");
  EXPECT_EQ(statusPlatform("LOCAL", "", "linux"), "LOCAL · linux");
  EXPECT_EQ(statusPlatform("ローカル", "", "linux"), "ローカル · linux");
  EXPECT_EQ(statusPlatform("LOCAL", "", "windows"), "LOCAL · windows");
  EXPECT_EQ(statusPlatform("LOCAL", "build-host"), "SSH · build-host");
#ifdef _WIN32
  EXPECT_EQ(statusSystemName(), "windows");
#else
  EXPECT_EQ(statusSystemName(), "linux");
#endif
  EXPECT_EQ(statusPlatform("LOCAL", ""), "LOCAL · " + std::string(statusSystemName()));
}

TEST(StatusReserve, OnlyWithAStatusLine) {
  const std::tuple<float, std::string_view, float> cases[] = {
      {800, "Ready", 120}, {400, "Ready", 100}, {480, "Ready", 120}, {800, "", 0}, {100, "x", 25},
  };
  for (auto [w, status, want] : cases) EXPECT_FLOAT_EQ(statusReserve(w, status), want) << w << " " << status;
}

// A document with every optional item, the folder, the branch and the platform: narrowing the
// bar hides one item after another in the fixed order.
TEST(StatusFit, NarrowingHidesInTheFixedOrder) {
  DocumentStatus doc{.Position = "Ln 1, Col 1",
                     .Indentation = "Spaces: 4",
                     .LineEndings = "LF",
                     .Language = "C++",
                     .Lines = 42};
  std::string folder = "project", branch = "main", platform = "LOCAL · linux";
  StatusSupplement none;
  // The widths: fixed part 12 + max(w("Ln 42, Col 999"), w(position)) + w("⑂"); items each
  // their text times 6 plus 14.
  float fixed = 12 + (14 * 6 + 14) + (1 * 6 + 14);
  struct Item {
    bool StatusVisibility::*flag;
    float w;
  };
  const Item order[] = {
      {&StatusVisibility::encoding, 5 * 6 + 14},    {&StatusVisibility::folder, 7 * 6 + 14},
      {&StatusVisibility::lines, 8 * 6 + 14},       {&StatusVisibility::eol, 2 * 6 + 14},
      {&StatusVisibility::indent, 9 * 6 + 14},      {&StatusVisibility::language, 3 * 6 + 14},
      {&StatusVisibility::branchLabel, 4 * 6 + 14}, {&StatusVisibility::platform, 13 * 6 + 14},
  };
  float all = fixed;
  for (const Item& i : order) all += i.w;
  // At exactly the needed width everything shows; one pixel less hides the first item, and so on.
  float width = all;
  for (size_t hidden = 0; hidden <= std::size(order); ++hidden) {
    SCOPED_TRACE(hidden);
    StatusVisibility v = statusFit(&doc, "", folder, branch, width, 0, platform, none, sixPerChar);
    for (size_t k = 0; k < std::size(order); ++k) EXPECT_EQ(v.*(order[k].flag), k >= hidden) << k;
    EXPECT_FALSE(v.bytes);
    EXPECT_FALSE(v.terminal);
    if (hidden == std::size(order)) break;
    StatusVisibility less = statusFit(&doc, "", folder, branch, width - 1, 0, platform, none, sixPerChar);
    EXPECT_FALSE(less.*(order[hidden].flag));
    if (hidden + 1 < std::size(order)) {
      EXPECT_TRUE(less.*(order[hidden + 1].flag));
    }
    width -= order[hidden].w;
  }
}

TEST(StatusFit, ReserveAndAlwaysShownItemsCount) {
  StatusSupplement image{.imageSize = "640 × 480", .imageBytes = "1.2 MB", .imageZoom = "100%"};
  std::string platform = "LOCAL · linux";
  float pw = 13 * 6 + 14, bw = 6 * 6 + 14;
  float fixed = 12 + (9 * 6 + 14) + (4 * 6 + 14);
  struct Case {
    float width, reserve;
    bool bytes, platform;
  };
  const Case cases[] = {
      {fixed + bw + pw, 0, true, true},     {fixed + bw + pw - 1, 0, false, true},
      {fixed + bw + pw, 100, false, false}, {fixed + bw + pw + 100, 100, true, true},
      {fixed + pw + 100, 100, false, true}, {0, 0, false, false},
  };
  for (const Case& c : cases) {
    StatusVisibility v = statusFit(nullptr, "", "", "", c.width, c.reserve, platform, image, sixPerChar);
    EXPECT_EQ(v.bytes, c.bytes) << c.width << " " << c.reserve;
    EXPECT_EQ(v.platform, c.platform) << c.width << " " << c.reserve;
    EXPECT_FALSE(v.encoding);
  }
}

// The position item is measured at the widest column of the last line, so it keeps one width
// while the caret moves; the selected count widens it.
TEST(StatusFit, PositionReservesTheWidestCaretPlace) {
  DocumentStatus doc{.Position = "Ln 1, Col 1", .Lines = 120000};
  StatusSupplement none;
  float widest = 12 + (18 * 6 + 14);  // "Ln 120000, Col 999"
  float enc = 5 * 6 + 14, lines = 12 * 6 + 14;
  StatusVisibility fits = statusFit(&doc, "", "", "", widest + enc + lines, 0, "", none, sixPerChar);
  EXPECT_TRUE(fits.encoding);
  EXPECT_TRUE(fits.lines);
  StatusVisibility tight = statusFit(&doc, "", "", "", widest + enc + lines - 1, 0, "", none, sixPerChar);
  EXPECT_FALSE(tight.encoding);
  EXPECT_TRUE(tight.lines);
  doc.Selected = 3;  // " (3 selected)" adds 13 characters
  StatusVisibility selected = statusFit(&doc, "", "", "", widest + enc + lines, 0, "", none, sixPerChar);
  EXPECT_FALSE(selected.encoding);
  EXPECT_FALSE(selected.lines);
  StatusVisibility vim =
      statusFit(&doc, "NORMAL", "", "", widest + 13 * 6 + enc + lines, 0, "", none, sixPerChar);
  EXPECT_FALSE(vim.encoding);  // the Vim label takes its room first
}

TEST(StatusFit, NothingOptionalWithoutTexts) {
  StatusVisibility v = statusFit(nullptr, "", "", "", 10000, 0, "", {}, sixPerChar);
  EXPECT_EQ(v, StatusVisibility{});
}

}  // namespace
}  // namespace pelko
