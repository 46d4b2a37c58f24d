// Text layouts and glyphs kept by the painted elements' states: a scrolled frame that paints the
// layouts its texts kept and replays the glyphs they drew, moved to its baselines, paints what a
// walk asking the text system for every layout and glyph paints, and a text whose content, colour
// or width changed is laid out and painted anew.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "navo/internal/platform/platform.h"
#include "navo/internal/text/system.h"
#include "navo/ui/text/inline.h"
#include "navo/ui/text/richtext.h"
#include "paint_harness.h"

namespace navo::ui {
namespace {

using testing::N;
using Listing = std::vector<std::string>;

const char* kKeptTextFamily = "DejaVu Sans";

TEST(KeptTextLayoutTest, ScrolledFramesPaintAsLayoutsAskedAnew) {
  std::vector<std::string> rows;
  for (int i = 0; i < 80; ++i) rows.push_back("row " + std::to_string(i) + " of the scrolled list");
  float textWidth = 180;
  Color rowColor = RGB(20, 20, 20);
  auto view = [&](Context& c) {
    N(c.Root())->Background(RGB(255, 255, 255));
    Scroll(c).Fill().Children([&] {
      for (size_t i = 0; i < rows.size(); ++i) {
        const std::string& r = rows[i];
        if (i % 3 == 1) {
          // Pieces of their own colour and weight, selectable, as a diff line's cell draws them.
          Span plain, bold;
          plain.Text = r.substr(0, 4);
          plain.Color = RGB(200, 0, 0);
          bold.Text = r.substr(4);
          bold.Weight = 700;
          RichText(c, KeepRichPieces({plain, bold}))
              .Font(kKeptTextFamily)
              .FontSize(13)
              .Width(textWidth)
              .Selectable();
        } else {
          Text(c, r)
              .Font(kKeptTextFamily)
              .FontSize(13)
              .TextColor(i == 15 ? rowColor : RGB(20, 20, 20))
              .Width(textWidth);
        }
      }
    });
  };
  testing::WheeledWindow kept(view), fresh(view);
  fresh.e.painting.keepTextLayouts = false;
  fresh.e.painting.keepGlyphs = false;
  fresh.e.paintReuse.on = false;

  Listing first = kept.frame(0, 300);
  ASSERT_EQ(first, fresh.frame(0, 300));
  ASSERT_GT(kept.e.painting.scene.Glyphs.size(), 20u);
  EXPECT_EQ(fresh.e.painting.textLayoutsKept, 0u);

  // Wheeled by a few lines at a time: the texts that stay in view paint their kept layouts, and
  // the list equals the fresh walk's.
  Listing before = first;
  for (float to : {16.0f, 40.0f, 41.5f, 120.0f}) {
    const uint64_t keptBefore = kept.e.painting.textLayoutsKept;
    const uint64_t replayedBefore = kept.e.painting.glyphsReplayed;
    Listing now = kept.frame(to, 300);
    EXPECT_EQ(now, fresh.frame(to, 300)) << "scrolled to " << to;
    EXPECT_NE(now, before) << "scrolled to " << to;
    EXPECT_GT(kept.e.painting.textLayoutsKept, keptBefore) << "scrolled to " << to;
    EXPECT_GT(kept.e.painting.glyphsReplayed, replayedBefore) << "scrolled to " << to;
    before = now;
  }
  EXPECT_EQ(fresh.e.painting.textLayoutsKept, 0u);
  EXPECT_EQ(fresh.e.painting.glyphsReplayed, 0u);

  // Rows in view change their text (a plain and a rich one): they are laid out anew and painted
  // with the new glyphs.
  rows[12] = "row 12 now reads something else entirely";
  rows[13] = "row 13 now reads something else entirely";
  Listing changed = kept.frame(120, 300);
  EXPECT_EQ(changed, fresh.frame(120, 300));
  EXPECT_NE(changed, before);

  // A row in view takes another colour: its glyphs are drawn anew in it.
  rowColor = RGB(0, 90, 200);
  Listing recoloured = kept.frame(120, 300);
  EXPECT_EQ(recoloured, fresh.frame(120, 300));
  EXPECT_NE(recoloured, changed);
  changed = recoloured;

  // A narrower width wraps the rows differently: every row is laid out again.
  textWidth = 90;
  Listing narrow = kept.frame(120, 300);
  EXPECT_EQ(narrow, fresh.frame(120, 300));
  EXPECT_NE(narrow, changed);
}

}  // namespace
}  // namespace navo::ui
