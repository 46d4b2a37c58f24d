// The strip redoes a tab only when the tab's change mark moved: every path that changes what a
// tab shows (typing, saving, undoing back to the saved text, a line-ending change, a rename of the
// file or image, a terminal's session renamed or asking for attention) reaches the drawn strip,
// and frames in between read no tab.
#include <gtest/gtest.h>

#include <functional>

#include "columns_fixture.h"
#include "input/input_harness.h"
#include "workbench/remote/remote.h"
#include "workbench/sessions/session_view.h"
#include "workspace/store.h"

namespace pelko {
namespace {

using testing::ColumnsWindow;

// A window drawn head-less whose first column holds a.txt (in front), b.txt, an image and a shell.
struct MarkedStrip {
  ColumnsWindow w;
  DocumentPtr a, b;
  ImagePtr image;
  SessionViewPtr shell;
  ColumnPtr col;
  navo::ui::testing::InputHarness h{[this](navo::ui::Context& c) {
    w.cols().frame(c);
    w.cols().view(c);
  }};

  MarkedStrip() {
    h.host.sz = {1280, 820, 1};
    a = w.open("a.txt");
    b = w.open("b.txt");
    col = w.fc().columns[0];
    image = std::make_shared<ImageTab>(ImageTab{.path = w.project.Join("pic.png")});
    w.ws->images.push_back(image);
    w.cols().addImageTab(*w.ws, image, col);
    shell = w.app.remote().shellPlaceholder(*w.ws);
    w.app.remote().terminalToColumn(*w.ws, shell, col);
    frames();
  }
  void frames() {
    for (int i = 0; i < 2; ++i) {
      h.advance(16);
      h.frame();
    }
  }
  // The drawn label of a tab of the column.
  std::string label(const ColumnTab& tab) {
    for (const StripEntry& e : col->strip.entries)
      if (e.tab == tab) return std::string(e.label());
    return "(no entry)";
  }
  ColumnTab terminal() { return ColumnTab::of(w.app.remote().tabOf(shell)); }
};

TEST(StripMarks, EveryWriterOfATabsTextsReachesTheStrip) {
  MarkedStrip s;
  ASSERT_TRUE(s.shell);
  ASSERT_EQ(s.col->strip.entries.size(), 4u);
  ASSERT_EQ(s.label(s.terminal()), "▸ Terminal · Shell 1");
  struct Step {
    const char* what;
    std::function<void()> run;
    std::function<ColumnTab()> tab;
    std::string want;
  };
  auto docB = [&s] { return ColumnTab::of(s.b); };
  const Step steps[] = {
      {"typing makes b dirty", [&] { s.b->InsertText("x"); }, docB, "● b.txt"},
      {"saving makes it clean", [&] { ASSERT_TRUE(s.w.cols().saveFile(*s.w.ws, s.b)); }, docB, "b.txt"},
      {"typing again", [&] { s.b->InsertText("y"); }, docB, "● b.txt"},
      {"undoing back to the saved text", [&] { ASSERT_TRUE(s.b->Undo()); }, docB, "b.txt"},
      {"another line ending", [&] { ASSERT_TRUE(s.b->SetLineEndings(true)); }, docB, "● b.txt"},
      {"the file renamed",
       [&] { s.w.app.files().filesRenamed(*s.w.ws, s.w.project.Join("b.txt"), s.w.project.Join("c.txt")); },
       docB, "● c.txt"},
      {"the image renamed",
       [&] {
         s.w.app.files().filesRenamed(*s.w.ws, s.w.project.Join("pic.png"), s.w.project.Join("photo.png"));
       },
       [&s] { return ColumnTab::of(s.image); }, "photo.png"},
      {"the shell's session renamed", [&] { s.shell->data->Name = "Build"; }, [&s] { return s.terminal(); },
       "▸ Terminal · Build"},
      {"the shell asks for attention", [&] { s.w.app.sessions().alert(s.shell, "done"); },
       [&s] { return s.terminal(); }, "▸ ● Terminal · Build"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    s.frames();
    EXPECT_EQ(s.label(step.tab()), step.want);
    // The next frame changes nothing and reads no tab.
    s.frames();
    EXPECT_EQ(s.col->strip.tabsRead, 0u);
  }
  EXPECT_EQ(s.label(ColumnTab::of(s.a)), "a.txt");
}

}  // namespace
}  // namespace pelko
