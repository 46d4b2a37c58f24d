// Inline blame on the head-less window over a real repository: the 350 ms rest on the injected
// clock, the query against the buffer's text (unsaved lines and CR LF files), late answers and the
// switch of the preference.
#include <gtest/gtest.h>

#include "base/file.h"
#include "oskel/editor/document.h"
#include "workbench/scm/scm_rig.h"

namespace pelko {
namespace {

using namespace std::chrono_literals;

struct BlameWindow : scmtest::ScmRig {
  BlameWindow() : ScmRig("pelko-scm-blame-*", {{"a.txt", "one\ntwo\n"}}) {
    g.Write("crlf.txt", "alpha\r\nbeta\r\n");
    g.CommitAll("crlf file");
    // Blame is on before the folder opens.
    attach("", [this] {
      oskel::settings::Prefs on = app.prefs().current();
      on.Blame = true;
      app.prefs().adopt(on);
    });
  }
  oskel::editor::DocumentPtr open(const std::string& rel) {
    auto d = oskel::editor::Open(root, g.Join(rel), {});
    EXPECT_TRUE(d) << (d ? "" : d.error().Message());
    return d ? *d : nullptr;
  }
  std::string ask(oskel::editor::Document& d, int64_t line) {
    return scm().blameLine(root, d, line, d.Version(), true);
  }
  // Asks, rests 350 ms, asks again (the query starts) and waits for its answer.
  std::string rested(oskel::editor::Document& d, int64_t line) {
    EXPECT_EQ(ask(d, line), "");
    clock.Advance(350ms);
    EXPECT_EQ(ask(d, line), "");
    BlameState* b = scm().blameState(root);
    EXPECT_TRUE(b != nullptr && b->running);
    EXPECT_TRUE(settle([&] { return !scm().blameState(root)->running; }));
    return ask(d, line);
  }
};

TEST(InlineBlame, RestedLineShowsAuthorAgeAndSummary) {
  BlameWindow t;
  ASSERT_TRUE(t.app.prefs().current().Blame);
  auto doc = t.open("a.txt");
  ASSERT_TRUE(doc);
  std::string text = t.rested(*doc, 1);
  // The fixture's commit dates lie after the injected clock's time: a future time reads "just now".
  EXPECT_EQ(text, "Pelko Test, just now · first");
  // The same request answers from the state without another query.
  EXPECT_EQ(t.ask(*doc, 1), text);
  EXPECT_FALSE(t.scm().blameState(t.root)->running);
}

TEST(InlineBlame, CaretMovedSoonerStartsNoQuery) {
  BlameWindow t;
  auto doc = t.open("a.txt");
  EXPECT_EQ(t.ask(*doc, 0), "");
  t.clock.Advance(200ms);
  EXPECT_EQ(t.ask(*doc, 1), "");  // moved before the rest ended
  t.clock.Advance(200ms);
  EXPECT_EQ(t.ask(*doc, 1), "");
  EXPECT_FALSE(t.scm().blameState(t.root)->running);
  t.clock.Advance(150ms);
  EXPECT_EQ(t.ask(*doc, 1), "");
  EXPECT_TRUE(t.scm().blameState(t.root)->running);
  ASSERT_TRUE(t.settle([&] { return !t.scm().blameState(t.root)->running; }));
}

TEST(InlineBlame, TypingStartsOneWakeUpARestAndTheLastKeystrokeRests) {
  BlameWindow t;
  auto doc = t.open("a.txt");
  EXPECT_EQ(t.ask(*doc, 0), "");
  BlameState* b = t.scm().blameState(t.root);
  ASSERT_TRUE(b != nullptr);
  const uint64_t first = b->wakes;
  // The wake-up's thread sleeps on the injected clock before the clock moves.
  ASSERT_TRUE(t.settle([&] { return t.clock.Sleepers() == 1; }));
  // Ten keystrokes 20 ms apart: each is a new request, all within the first wake-up's rest.
  for (int i = 0; i < 10; ++i) {
    t.clock.Advance(20ms);
    ASSERT_TRUE(doc->InsertText("x"));
    EXPECT_EQ(t.ask(*doc, 0), "");
  }
  EXPECT_EQ(b->wakes, first) << "a keystroke started a timer";
  // The first wake-up comes 350 ms after the first request; the caret has rested 150 ms then, and
  // the next wake-up is set for the rest of it.
  t.clock.Advance(150ms);
  ASSERT_TRUE(t.settle([&] { return !t.scm().blameState(t.root)->wakeAt; }));
  EXPECT_EQ(t.ask(*doc, 0), "");
  EXPECT_FALSE(b->running);
  EXPECT_EQ(b->wakes, first + 1);
  ASSERT_TRUE(t.settle([&] { return t.clock.Sleepers() == 1; }));
  t.clock.Advance(200ms);
  ASSERT_TRUE(t.settle([&] { return !t.scm().blameState(t.root)->wakeAt; }));
  EXPECT_EQ(t.ask(*doc, 0), "");
  EXPECT_TRUE(b->running);
  ASSERT_TRUE(t.settle([&] { return !t.scm().blameState(t.root)->running; }));
}

TEST(InlineBlame, UnsavedLineShowsNothingAndCrLfBlamesTheRightLine) {
  BlameWindow t;
  auto doc = t.open("a.txt");
  doc->SetText("one\nedited\n");
  EXPECT_EQ(t.rested(*doc, 1), "");
  EXPECT_TRUE(t.scm().blameState(t.root)->done);
  auto crlf = t.open("crlf.txt");
  ASSERT_TRUE(crlf->UsesCRLF());
  std::string text = t.rested(*crlf, 1);
  EXPECT_TRUE(text.ends_with(" · crlf file")) << text;
}

TEST(InlineBlame, TypingDuringAQueryDropsItsAnswer) {
  BlameWindow t;
  auto doc = t.open("a.txt");
  EXPECT_EQ(t.ask(*doc, 0), "");
  t.clock.Advance(350ms);
  EXPECT_EQ(t.ask(*doc, 0), "");
  ASSERT_TRUE(t.scm().blameState(t.root)->running);
  uint64_t asked = doc->Version();
  doc->SetText("changed\ntwo\n");
  ASSERT_NE(doc->Version(), asked);
  ASSERT_TRUE(t.settle([&] { return !t.scm().blameState(t.root)->running; }));
  EXPECT_FALSE(t.scm().blameState(t.root)->done);
  EXPECT_EQ(t.scm().blameLine(t.root, *doc, 0, asked, true), "");
}

TEST(InlineBlame, ToggleFlipsThePreferenceAndForgets) {
  BlameWindow t;
  auto doc = t.open("a.txt");
  std::string text = t.rested(*doc, 0);
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(t.app.toggleBlame());
  EXPECT_FALSE(t.app.prefs().current().Blame);
  EXPECT_FALSE(t.scm().blameState(t.root)->done);
  EXPECT_EQ(t.ask(*doc, 0), "");  // off: nothing, no query
  EXPECT_FALSE(t.scm().blameState(t.root)->running);
  ASSERT_TRUE(t.app.toggleBlame());
  EXPECT_TRUE(t.app.prefs().current().Blame);
  EXPECT_EQ(t.rested(*doc, 0), text);
}

// The column view installs the folder's provider on the documents it shows; the editor's per-frame
// call then reaches blameLine of this window and folder.
TEST(InlineBlame, TheColumnViewInstallsTheProvider) {
  BlameWindow t;
  FolderWorkspace& ws = t.app.columns().openFolder(t.root);
  auto doc = t.app.columns().openFile(ws, t.g.Join("a.txt"));
  ASSERT_TRUE(doc.has_value());
  EXPECT_FALSE((*doc)->hooks().blameProvider);
  t.w.frames(1000, 700);
  ASSERT_TRUE((*doc)->hooks().blameProvider);
  // The provider asks on the folder: the first call arms the rest of this document's request.
  EXPECT_EQ((*doc)->hooks().blameProvider(**doc, 0, (*doc)->Version(), true), "");
  BlameState* b = t.scm().blameState(t.root);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->path, t.g.Join("a.txt"));
  EXPECT_TRUE(b->since.has_value());
  // Not wanted (the view is not focused, or a review hint covers the line): nothing.
  EXPECT_EQ((*doc)->hooks().blameProvider(**doc, 1, (*doc)->Version(), false), "");
  EXPECT_EQ(b->line, 0);
}

}  // namespace
}  // namespace pelko
