// Texts painted after a text input: the input clips its own field while it paints, and the
// elements after it (in the overlay layer or not, in a scroller or not) still paint their texts
// inside their own boxes, on the first frame and on frames that take the last commit.
#include <gtest/gtest.h>

#include <string>

#include "navo/internal/text/system.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "paint_harness.h"

namespace navo::ui {
namespace {

using testing::N;
using testing::PaintHarness;

struct TextHarness : PaintHarness {
  SystemTextMeasurer measurer;
  explicit TextHarness(std::function<void(Context&)> v) : PaintHarness(std::move(v)) {
    e.measurer = &measurer;
  }
  const scene::Scene& draw(float w = 400, float h = 300) {
    text::System::Shared().BeginFrame();
    const scene::Scene& s = paint(w, h, 1);
    text::System::Shared().EndFrame();
    return s;
  }
};

// The glyph operations that draw at least one glyph.
std::vector<const scene::Op*> GlyphOps(const scene::Scene& s) {
  std::vector<const scene::Op*> out;
  for (const scene::Op& op : s.Ops)
    if (op.Kind == scene::Kind::kGlyphs && op.End > op.Start) out.push_back(&op);
  return out;
}

struct PanelCase {
  const char* name;
  bool overlay;  // the panel lies in the overlay layer
  bool input;    // a text input comes before the rows
  bool scroll;   // the rows lie in a scroller
};

class TextsAfterAnInputTest : public ::testing::TestWithParam<PanelCase> {};

TEST_P(TextsAfterAnInputTest, PaintTheirGlyphsInsideThePanel) {
  const PanelCase& pc = GetParam();
  int rows = 3;
  std::string query = "zoom";
  const Node* p = nullptr;  // the panel's node of the last frame
  TextHarness h([&](Context& c) {
    N(c.Root())->Background(RGB(255, 255, 255));
    auto body = [&] {
      Box(c)
          .Key("layer")
          .Absolute()
          .Top(0)
          .Right(0)
          .Bottom(0)
          .Left(0)
          .Background(RGB(20, 20, 20))
          .AlignItems(AlignCenter)
          .Justify(AlignCenter)
          .Children([&] {
            Element panel = Column(c)
                                .Width(300)
                                .Padding(12)
                                .Gap(8)
                                .Background(RGB(60, 60, 60))
                                .Border(1, RGB(0, 0, 0))
                                .Radius(10)
                                .Role(RoleDialog)
                                .Label("Panel");
            p = N(panel);
            panel.Children([&] {
              c.Key(std::string_view("query"));
              if (pc.input) TextInput(c, &query).Label("Query").AutoFocus();
              auto list = [&] {
                Column(c).Gap(2).FillWidth().Children([&] {
                  for (int i = 0; i < rows; ++i) {
                    Row(c)
                        .Key("row" + std::to_string(i))
                        .Role(RoleButton)
                        .FillWidth()
                        .MinHeight(30)
                        .Padding(5, 8)
                        .Children([&] { Text(c, "Row " + std::to_string(i)).SingleLine(); });
                  }
                });
              };
              if (pc.scroll) {
                Scroll(c).MaxHeight(420).FillWidth().Children(list);
              } else {
                list();
              }
              Text(c, "Footer").FontSize(11).TextColor(RGB(200, 200, 200));
            });
          });
    };
    if (pc.overlay) {
      Overlay(c, body);
    } else {
      body();
    }
  });
  for (int frame = 0; frame < 4; ++frame) {
    if (frame == 2) rows = 4;  // a changed list, then a frame that takes the last commit
    const scene::Scene& s = h.draw();
    ASSERT_NE(p, nullptr);
    std::vector<const scene::Op*> glyphs = GlyphOps(s);
    // Each row's text and the footer, and the input's text when there is one.
    ASSERT_EQ(glyphs.size(), static_cast<size_t>(rows + 1 + (pc.input ? 1 : 0)))
        << "frame " << frame << "\n"
        << ::testing::PrintToString(testing::Dump(s));
    for (const scene::Op* op : glyphs) {
      for (int32_t g = op->Start; g < op->End; ++g) {
        const scene::Glyph& gl = s.Glyphs[static_cast<size_t>(g)];
        EXPECT_GT(gl.W, 0);
        EXPECT_GE(gl.X, p->x);
        EXPECT_LE(gl.X + gl.W, p->x + p->w);
        EXPECT_GE(gl.Y, p->y);
        EXPECT_LE(gl.Y + gl.H, p->y + p->h);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Panels, TextsAfterAnInputTest,
                         ::testing::Values(PanelCase{"OverlayInputScroll", true, true, true},
                                           PanelCase{"OverlayInput", true, true, false},
                                           PanelCase{"OverlayScroll", true, false, true},
                                           PanelCase{"InputScroll", false, true, true},
                                           PanelCase{"Input", false, true, false}),
                         [](const ::testing::TestParamInfo<PanelCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace navo::ui
