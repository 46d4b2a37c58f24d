// Stages 20 to 37 of the self test on a head-less window: failure messages from one broken
// precondition each, the waits that write nothing, and the Markdown and SVG previews driven by
// their real renderers.
#include <gtest/gtest.h>

#include "base/file.h"
#include "oskel/editor/document.h"
#include "oskel/markdown/markdown.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/workbench/selftest_rig.h"
#include "workbench/files/preview.h"
#include "workbench/selftest/selftest.h"

namespace pelko {
namespace {

using base::Json;

// Neither width here is 96, so finding width="96" in the buffer later proves that the stage made
// its edit. The text is also compared whole once that edit is taken back.
constexpr std::string_view kSvg64 =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"32\"><rect width=\"64\" height=\"32\" "
    "fill=\"#27a67b\"/></svg>";

// The same README.md goes into both worktrees and the project, while open() takes paths relative
// to A's worktree only.
struct PreviewRig : support::workbench::SelfTestRig {
  PreviewRig()
      : SelfTestRig({{"wt/a/README.md", "# PELKO demo\n"},
                     {"wt/b/README.md", "# PELKO demo\n"},
                     {"project/README.md", "# PELKO demo\n"}}) {}
  FileWorkspace& ws() { return *w.app.files().fileSpace(); }
  // A file of A's worktree as the active document.
  DocumentPtr open(const std::string& rel) {
    // Opening a file does not bring it to the front here, so the document is also made active,
    // which is what the stages look at. A file that cannot be opened gives nullptr, and the
    // callers assert on it.
    auto doc = w.app.columns().openFile(ws(), dir.Join("wt/a/" + rel));
    if (!doc) return nullptr;
    ws().active = *doc;
    return *doc;
  }
};

TEST(SmokePreviewStages, FailureTable) {
  struct Case {
    const char* name;
    int64_t stage;
    // Returns void, so a row can use ASSERT_TRUE. A failed one leaves only the setup function, and
    // the loop still steps that row.
    std::function<void(PreviewRig&)> setup;
    const char* error;  // nullptr: the stage waits and writes nothing
  };
  const Case cases[] = {
      {"another document in front", 20, [](PreviewRig& r) { ASSERT_TRUE(r.open("hello.go")); }, nullptr},
      {"no preview rendered yet", 21, [](PreviewRig& r) { ASSERT_TRUE(r.open("README.md")); }, nullptr},
      {"the Markdown edit not in the diff", 22,
       [](PreviewRig& r) {
         // README.md is the right document, but the diff holds only the greeting and not the live
         // heading, so stage 22 goes on waiting.
         ASSERT_TRUE(r.open("README.md"));
         r.a->diff = "+Hello from agent A";
       },
       nullptr},
      {"the SVG fixture not in front yet", 24, [](PreviewRig& r) { ASSERT_TRUE(r.open("README.md")); },
       nullptr},
      {"one column only", 28, [](PreviewRig& r) { ASSERT_TRUE(r.open("pelko-smoke-preview.svg")); },
       "native split did not share the file buffer"},
      {"no shell made", 31, [](PreviewRig& r) { ASSERT_TRUE(r.open("README.md")); },
       "standalone shell failed"},
      {"no second shell made", 32, [](PreviewRig& r) { ASSERT_TRUE(r.open("README.md")); },
       "second standalone shell failed"},
      {"no shell tab in the column", 34, [](PreviewRig& r) { ASSERT_TRUE(r.open("README.md")); },
       "editor shell failed"},
      {"the first shell tab gone", 35, [](PreviewRig& r) { ASSERT_TRUE(r.open("README.md")); },
       "editor terminal tabs replaced sibling"},
      {"nothing reopened", 36, [](PreviewRig& r) { ASSERT_TRUE(r.open("README.md")); },
       "editor terminal reopen failed"},
      {"the background project has no shell", 37, [](PreviewRig& r) { ASSERT_TRUE(r.open("README.md")); },
       "background project shell failed"},
  };
  for (const Case& c : cases) {
    PreviewRig r;
    // Both files must exist before the setup runs, because some rows open them by name. README.md
    // comes from the rig.
    r.dir.Write("wt/a/hello.go", "package main\n");
    r.dir.Write("wt/a/pelko-smoke-preview.svg", std::string(kSvg64));
    r.state().stage = c.stage;
    c.setup(r);
    r.expectStep(c.name, c.stage, c.error);
  }
}

// Runs stages 20 to 23 in order on one document: Vim is switched on, the preview is rendered, a
// heading is appended and saved, then undone. Each stage starts from the buffer the previous one
// left, so the steps cannot be reordered.
TEST(SmokePreviewStages, MarkdownWithVimFollowsTheBuffer) {
  PreviewRig r;
  DocumentPtr doc = r.open("README.md");
  ASSERT_TRUE(doc);
  r.state().stage = 20;
  r.w.app.selfTest().step();
  ASSERT_EQ(r.state().stage, 21);
  EXPECT_TRUE(r.w.app.prefs().vimEnabled());
  EXPECT_NE(doc->VimLabel().find("NORMAL"), std::string::npos);
  // The real renderer shows the heading; the stage then appends the live heading and saves.
  ASSERT_TRUE(r.stepUntilPast(21)) << r.report().dump();
  // stepUntilPast also returns true when a stage ends in a failure report, as the SVG tests below
  // rely on, so the stage number is checked separately.
  ASSERT_EQ(r.state().stage, 22) << r.report().dump();
  EXPECT_EQ(doc->Text(), "# PELKO demo\n\n## Native live preview\n");
  // The save finishes through the window's queue, so the queue is drained on each try. The file is
  // read only once the document is neither saving nor dirty; before that it could still hold the
  // old text.
  ASSERT_TRUE(support::WaitFor([&] {
    r.w.app.drainPosts();
    return !doc->state().Saving && !doc->Dirty();
  }));
  EXPECT_EQ(base::ReadFile(r.dir.Join("wt/a/README.md")).value(), "# PELKO demo\n\n## Native live preview\n");
  // Stage 22 waits for the live diff; with it, undo takes the edit back and saves again.
  r.a->diff = "+## Native live preview";
  ASSERT_TRUE(r.stepUntilPast(22)) << r.report().dump();
  ASSERT_EQ(r.state().stage, 23) << r.report().dump();
  EXPECT_EQ(doc->Text(), "# PELKO demo\n");
}

// Follows the fixture from 64 wide to 96 and back through stages 24 to 27, then makes the
// isolation check fail on purpose.
TEST(SmokePreviewStages, TheSvgPreviewFollowsTheUnsavedBuffer) {
  PreviewRig r;
  r.dir.Write("wt/a/pelko-smoke-preview.svg", std::string(kSvg64));
  DocumentPtr doc = r.open("pelko-smoke-preview.svg");
  ASSERT_TRUE(doc);
  r.state().stage = 24;
  r.w.app.selfTest().step();
  ASSERT_EQ(r.state().stage, 25);
  ASSERT_TRUE(r.stepUntilPast(25)) << r.report().dump();
  ASSERT_EQ(r.state().stage, 26) << r.report().dump();
  // Still dirty means the 96 wide text exists only in the buffer, so stage 26 can get past its
  // wait only if the preview is drawn from the buffer and not from the file.
  EXPECT_TRUE(doc->Dirty());
  EXPECT_NE(doc->Text().find("width=\"96\""), std::string::npos);
  ASSERT_TRUE(r.stepUntilPast(26)) << r.report().dump();
  ASSERT_EQ(r.state().stage, 27) << r.report().dump();
  // The whole text is compared, so the edit has to be taken back exactly, not just the width.
  EXPECT_EQ(doc->Text(), kSvg64);
  // The fixture seen outside A's worktree breaks the isolation check.
  r.dir.Write("wt/b/pelko-smoke-preview.svg", std::string(kSvg64));
  // True here means that stage 27 ended, not that it passed; the report tells which.
  ASSERT_TRUE(r.stepUntilPast(27));
  EXPECT_EQ(r.report()["error"], "SVG source/session isolation failed") << r.report().dump();
}

TEST(SmokePreviewStages, ABrokenSvgFailsWithItsError) {
  PreviewRig r;
  // A well-formed SVG with no area: it opens like any other document, so stage 24 passes and the
  // error comes up in stage 25, where the preview is rendered.
  r.dir.Write("wt/a/pelko-smoke-preview.svg", "<svg width=\"0\" height=\"0\"></svg>");
  ASSERT_TRUE(r.open("pelko-smoke-preview.svg"));
  r.state().stage = 24;
  r.w.app.selfTest().step();
  ASSERT_TRUE(r.stepUntilPast(25));
  Json got = r.report();
  ASSERT_TRUE(got.is_object());
  EXPECT_TRUE(got["error"].get<std::string>().starts_with("native SVG preview failed: ")) << got.dump();
  // The prefix alone is 27 characters, so the message needs at least 28: the renderer's own error
  // has to follow it. The wording of that error is left open.
  EXPECT_GT(got["error"].get<std::string>().size(), std::string("native SVG preview failed: ").size());
}

}  // namespace
}  // namespace pelko
