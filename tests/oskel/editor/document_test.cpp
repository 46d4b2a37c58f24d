// Documents opened from real folders and files, their views and handles, navigation and the saved view state.
#include "oskel/editor/document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "base/crypto.h"
#include "doc_helpers.h"
#include "support/temp_dir.h"

namespace oskel::editor {
namespace {

using doctest::errorOf;
using doctest::typeAt;

TEST(DocumentOpen, RefusalsAndLimitsOnRealFiles) {
  support::TempDir dir, outside;
  const std::string root = support::RealPath(dir.Path());
  ASSERT_NO_FATAL_FAILURE(doctest::writeOpenCases(dir, outside, "fine\n"));
  struct Case {
    std::string path, want;
  } cases[] = {
      {root + "/ok.txt", ""},
      {outside.Path() + "/secret.txt", "file is outside the current workspace"},
      {root + "/escape/secret.txt", "file is outside the current workspace"},
      {root + "/sub/.GIT/config", "Git metadata is not editable here"},
      {root + "/link.txt", "only regular files can be edited"},
      {root + "/pipe", "only regular files can be edited"},
      {root + "/sub", "only regular files can be edited"},
      {root + "/exact.txt", ""},
      {root + "/over.txt", "file is too large to open"},
      {root + "/nul7999.txt", "binary or invalid UTF-8 file"},
      {root + "/nul8000.txt", ""},
  };
  for (const auto& c : cases) {
    auto r = Open(root, c.path, nullptr);
    EXPECT_EQ(errorOf(r), c.want) << c.path;
    if (r) {
      EXPECT_FALSE((*r)->Dirty()) << c.path;
      EXPECT_EQ((*r)->Path(), c.path);
    }
  }
}

TEST(DocumentOpen, LineEndsFingerprintAndIdentity) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  const std::string bytes = "one\r\ntwo\nthree\r\nlone\rcr";
  dir.Write("src/mixed.go", bytes);
  // The path as given goes through a link to the root folder; the resolved path is kept apart.
  ASSERT_EQ(::symlink(root.c_str(), (dir.Path() + "-alias").c_str()), 0);
  const std::string given = dir.Path() + "-alias/src/mixed.go";
  auto r = Open(dir.Path() + "-alias", given, nullptr);
  ::unlink((dir.Path() + "-alias").c_str());
  ASSERT_TRUE(r) << errorOf(r);
  DocumentPtr d = *r;
  EXPECT_EQ(d->Text(), "one\ntwo\nthree\nlone\rcr");
  EXPECT_TRUE(d->UsesCRLF());
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(d->Path(), given);
  EXPECT_EQ(d->Name(), "mixed.go");
  EXPECT_EQ(d->Key(), given);
  EXPECT_FALSE(d->Untitled());
  EXPECT_EQ(d->DiskPath(), root + "/src/mixed.go");
  EXPECT_EQ(d->DiskRoot(), root);
  EXPECT_EQ(base::HexEncode(d->DiskFingerprint()), base::Sha256Hex(bytes));
  EXPECT_EQ(d->Primary(), d);
  EXPECT_EQ(d->StatusDetails().Indentation,
            "Tabs");               // detected from the ".go" name
  EXPECT_EQ(d->core().widest, 7);  // "lone\rcr": the carriage return counts
  // A mixed file is saved with "\r\n" after every line.
  auto req = d->PrepareSave();
  ASSERT_TRUE(req) << errorOf(req);
  EXPECT_EQ(req->Data, "one\r\ntwo\r\nthree\r\nlone\rcr");
  // A second Open of the same path is an unrelated document.
  auto again = Open(root, root + "/src/mixed.go", nullptr);
  ASSERT_TRUE(again);
  EXPECT_FALSE(d->SameBuffer(again->get()));
}

TEST(DocumentOpen, UntitledIsCleanUntilTyped) {
  DocumentPtr d = NewUntitled("/work", "Untitled-1", nullptr);
  EXPECT_TRUE(d->Untitled());
  EXPECT_EQ(d->Name(), "Untitled-1");
  EXPECT_EQ(d->Key(), "Untitled-1");
  EXPECT_EQ(d->Text(), "");
  EXPECT_FALSE(d->Dirty());
  EXPECT_EQ(d->StatusDetails().Language, "Plain Text");
  EXPECT_EQ(errorOf(d->PrepareSave()), "choose a path with Save As before saving");
  EXPECT_TRUE(d->InsertText("x"));
  EXPECT_TRUE(d->Dirty());
  EXPECT_TRUE(d->Undo());
  EXPECT_FALSE(d->Dirty());
}

// A handle's Ref answers it while it exists; once it is gone it is not answered, however many
// handles are made after it (they take its slot among the live handles and, as the allocator hands
// it out again, its address).
TEST(DocumentViews, ARefAnswersOnlyItsOwnHandle) {
  DocumentPtr a = NewUntitled("/r", "t", nullptr);
  DocumentPtr b = a->Fork();
  ASSERT_NE(b, nullptr);
  const Document::Ref ra = a->Self(), rb = b->Self();
  EXPECT_EQ(Document::Live(ra), a.get());
  EXPECT_EQ(Document::Live(rb), b.get());
  EXPECT_EQ(Document::Live(Document::Ref{}), nullptr);
  b.reset();
  EXPECT_EQ(Document::Live(rb), nullptr);
  EXPECT_EQ(Document::Live(ra), a.get());
  // Many handles made and dropped after it: none is answered for the gone one.
  std::vector<DocumentPtr> later;
  for (int i = 0; i < 64; ++i) later.push_back(a->Fork());
  EXPECT_EQ(Document::Live(rb), nullptr);
  for (const DocumentPtr& d : later) EXPECT_EQ(Document::Live(d->Self()), d.get());
  std::vector<Document::Ref> refs;
  for (const DocumentPtr& d : later) refs.push_back(d->Self());
  later.clear();
  for (const Document::Ref& r : refs) EXPECT_EQ(Document::Live(r), nullptr);
  EXPECT_EQ(Document::Live(ra), a.get());
}
TEST(DocumentViews, ForkSharesTextAndKeepsOffsets) {
  DocumentPtr a = NewUntitled("/r", "t", nullptr);
  a->SetText("hello world");
  a->SelectKeepFocus(6, 8);
  a->view().scrollY = 40;
  a->view().scrollX = 3;
  a->ToggleWrap();
  DocumentPtr b = a->Fork();
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(a->SameBuffer(b.get()));
  EXPECT_EQ(b->view().sel, (Sel{6, 8}));
  EXPECT_EQ(b->view().pending, (Sel{6, 8}));
  EXPECT_EQ(b->view().scrollY, 40);
  EXPECT_EQ(b->view().scrollX, 3);
  EXPECT_EQ(b->WrapOverride(0), a->WrapOverride(0));
  EXPECT_EQ(b->Primary(), a);
  EXPECT_EQ(a->core().views.size(), 2u);
  // An edit in either view keeps the other's selection on the same characters.
  a->SelectKeepFocus(0, 0);
  EXPECT_TRUE(a->InsertText(">> "));
  EXPECT_EQ(b->view().sel, (Sel{9, 11}));
  EXPECT_TRUE(b->view().resync);
  EXPECT_EQ(b->Text(), ">> hello world");
  a->Close();
  EXPECT_EQ(a->Fork(), nullptr);
  EXPECT_TRUE(b->ViewClosed());
  EXPECT_EQ(b->Text(), ">> hello world");  // the text stays readable
  EXPECT_TRUE(a->core().views.empty());
}

TEST(DocumentViews, ClosingViewsHandsOnTheTypingRole) {
  DocumentPtr a = NewUntitled("/r", "t", nullptr);
  DocumentPtr b = a->Fork();
  DocumentPtr c = a->Fork();
  EXPECT_EQ(a->core().typist, &a->view());
  c->Focus();
  EXPECT_EQ(a->core().typist, &c->view());
  EXPECT_TRUE(c->view().focusNext);
  EXPECT_FALSE(a->view().focusNext);
  c->CloseView();
  EXPECT_TRUE(c->ViewClosed());
  EXPECT_FALSE(a->ViewClosed());
  EXPECT_EQ(a->core().typist, &a->view());  // the first remaining view
  c->CloseView();                           // a second close is ignored
  a->CloseView();
  EXPECT_EQ(a->core().typist, &b->view());
  b->CloseView();
  EXPECT_EQ(a->core().typist, nullptr);
  // Without a typing view changes are adopted without undo steps.
  size_t steps = a->core().hist.undo.size();
  a->Buffer()->Replace(0, 0, "typed");
  a->core().observe();
  EXPECT_EQ(a->core().hist.undo.size(), steps);
  EXPECT_EQ(a->core().hist.snap.Version(), a->Version());
  // A dropped handle leaves the views of a document that is still open.
  DocumentPtr d = NewUntitled("/r", "t", nullptr);
  {
    DocumentPtr e = d->Fork();
    e->Focus();
  }
  EXPECT_EQ(d->core().views.size(), 1u);
  EXPECT_EQ(d->core().typist, &d->view());
}

TEST(DocumentViews, AForkIsBuiltOnFirstUseAndPutAwayAgainExactly) {
  DocumentPtr a = NewUntitled("/r", "t", nullptr);
  a->SetText("hello world\nsecond line\n");
  a->SelectKeepFocus(6, 8);
  a->view().scrollY = 40;
  DocumentPtr b = a->Fork();
  ASSERT_NE(b, nullptr);
  // A fork is not built: what a layout save and a strip read of it builds nothing.
  EXPECT_FALSE(b->ViewBuilt());
  EXPECT_EQ(b->ViewState().Sel, (std::array<int64_t, 2>{6, 8}));
  EXPECT_EQ(b->ViewState().ScrollY, 40);
  EXPECT_EQ(b->Selection(), (std::pair<int64_t, int64_t>{6, 8}));
  EXPECT_FALSE(b->Focused());
  EXPECT_FALSE(b->VimEnabled());
  EXPECT_EQ(a->core().views.size(), 1u);
  EXPECT_EQ(a->core().kept.size(), 1u);
  EXPECT_FALSE(b->ViewBuilt());
  // Edits in the other view move its offsets while it is not built.
  a->SelectKeepFocus(0, 0);
  EXPECT_TRUE(a->InsertText(">> "));
  EXPECT_FALSE(b->ViewBuilt());
  EXPECT_EQ(b->Selection(), (std::pair<int64_t, int64_t>{9, 11}));
  // The first use builds it with the kept state, wanting focus as a new view does.
  EXPECT_EQ(b->view().sel, (Sel{9, 11}));
  EXPECT_TRUE(b->ViewBuilt());
  EXPECT_EQ(b->view().pending, (Sel{9, 11}));
  EXPECT_EQ(b->view().scrollY, 40);
  EXPECT_TRUE(b->view().focusNext);
  EXPECT_TRUE(b->view().resync);
  EXPECT_EQ(a->core().views.size(), 2u);
  EXPECT_TRUE(a->core().kept.empty());
  // Put away and built again: the same selection, pending selection and scrolling; the undo
  // history is the document's and reaches the step made meanwhile.
  b->SelectKeepFocus(12, 14);
  b->view().scrollX = 7;
  b->view().pending.reset();
  ASSERT_TRUE(b->DropView());
  EXPECT_FALSE(b->ViewBuilt());
  EXPECT_EQ(b->Selection(), (std::pair<int64_t, int64_t>{12, 14}));
  EXPECT_EQ(b->view().sel, (Sel{12, 14}));
  EXPECT_FALSE(b->view().pending.has_value());
  EXPECT_EQ(b->view().scrollX, 7);
  EXPECT_EQ(b->view().scrollY, 40);
  // Its frames too: the frame count, the pinned offset and the parked line come back as they were.
  b->view().frame.frame = 3;
  b->view().frame.pin(25);
  b->view().parked = 4;
  ASSERT_TRUE(b->DropView());
  EXPECT_EQ(b->view().frame.frame, 3u);
  EXPECT_EQ(b->view().frame.pinFrame, 3u);
  EXPECT_EQ(b->view().frame.pinY, 25);
  EXPECT_EQ(b->view().parked, 4);
  b->view().parked = -1;
  ASSERT_TRUE(b->DropView());
  EXPECT_TRUE(b->Undo());
  EXPECT_EQ(b->Text(), "hello world\nsecond line\n");
  EXPECT_TRUE(b->ViewBuilt());
  // What only the built view holds keeps it built: Vim's mode and register, and find matches.
  b->SetVim(true);
  EXPECT_FALSE(b->DropView());
  b->SetVim(false);
  b->SetFindMatches({{0, 5}}, 0, b->Version());
  EXPECT_FALSE(b->DropView());
  b->SetFindMatches({}, 0, b->Version());
  EXPECT_TRUE(b->DropView());
  // A closed view that is not built stays closed and out of the document's views.
  b->CloseView();
  EXPECT_TRUE(b->ViewClosed());
  EXPECT_TRUE(a->core().kept.empty());
  EXPECT_EQ(a->core().views.size(), 1u);
}

TEST(DocumentViews, APutAwayViewKeepsAPendingSelectionApartFromItsSelection) {
  DocumentPtr a = NewUntitled("/r", "t", nullptr);
  a->SetText("hello world\nsecond line\n");
  DocumentPtr b = a->Fork();
  // A pending selection that differs from the selection: both are kept, and an edit before them
  // moves each.
  b->view().sel = Sel{2, 4};
  b->view().pending = Sel{6, 8};
  ASSERT_TRUE(b->DropView());
  a->SelectKeepFocus(0, 0);
  ASSERT_TRUE(a->InsertText(">> "));
  EXPECT_FALSE(b->ViewBuilt());
  EXPECT_EQ(b->ViewState().Sel, (std::array<int64_t, 2>{9, 11}));
  EXPECT_EQ(b->view().sel, (Sel{5, 7}));
  EXPECT_EQ(b->view().pending, (Sel{9, 11}));
  // A pending selection equal to the selection stays equal to it through an edit.
  b->view().pending = b->view().sel;
  ASSERT_TRUE(b->DropView());
  ASSERT_TRUE(a->InsertText("1"));
  EXPECT_EQ(b->ViewState().Sel, (std::array<int64_t, 2>{6, 8}));
  EXPECT_EQ(b->view().sel, (Sel{6, 8}));
  EXPECT_EQ(b->view().pending, (Sel{6, 8}));
  // And none stays none.
  b->view().pending.reset();
  ASSERT_TRUE(b->DropView());
  ASSERT_TRUE(a->InsertText("2"));
  EXPECT_EQ(b->view().sel, (Sel{7, 9}));
  EXPECT_FALSE(b->view().pending.has_value());
}

TEST(DocumentViews, APutAwayTypingViewTakesItsRoleBack) {
  DocumentPtr a = NewUntitled("/r", "t", nullptr);
  DocumentPtr b = a->Fork();
  b->Focus();  // built, and the typing view
  ASSERT_EQ(a->core().typist, &b->view());
  b->view().focused = false;
  ASSERT_TRUE(b->DropView());
  EXPECT_EQ(a->core().typist, nullptr);
  ASSERT_NE(a->core().keptTypist, nullptr);
  // Built again, it is the typing view again; a changed text is recorded as its step.
  EXPECT_EQ(&b->view(), a->core().typist);
  EXPECT_EQ(a->core().keptTypist, nullptr);
  a->Buffer()->Replace(0, 0, "typed");
  a->core().observe();
  EXPECT_EQ(a->core().hist.undo.size(), 1u);
  // Put away once more, the next changed text builds it to record the step.
  ASSERT_TRUE(b->DropView());
  a->Buffer()->Replace(0, 0, "more ");
  a->core().observe();
  EXPECT_TRUE(b->ViewBuilt());
  EXPECT_EQ(a->core().typist, &b->view());
  // Another view taking the role while it is put away ends typing coalescing.
  ASSERT_TRUE(b->DropView());
  EXPECT_TRUE(a->core().hist.typing);
  a->core().takeTypingView(&a->view());
  EXPECT_FALSE(a->core().hist.typing);
  EXPECT_EQ(a->core().typist, &a->view());
  EXPECT_EQ(a->core().keptTypist, nullptr);
  // A put-away typing view that is dropped hands the role to the first built view.
  DocumentPtr c = a->Fork();
  c->Focus();
  c->view().focused = false;
  ASSERT_TRUE(c->DropView());
  c.reset();
  EXPECT_EQ(a->core().typist, &a->view());
}

TEST(DocumentNavigation, GoToClampsLineAndColumn) {
  DocumentPtr d = NewUntitled("/r", "t", nullptr);
  d->SetText("abc\ndefgh\nij");
  struct Case {
    int64_t line, col, want;
  } cases[] = {
      {0, 0, 0}, {1, 1, 0}, {1, 3, 2}, {2, 3, 6}, {2, 99, 9}, {3, 2, 11}, {50, 1, 10}, {-4, -4, 0},
  };
  for (const auto& c : cases) {
    d->GoTo(c.line, c.col);
    EXPECT_EQ(d->view().pending, (Sel{c.want, c.want})) << c.line << ":" << c.col;
    EXPECT_TRUE(d->view().focusNext);
  }
}

TEST(DocumentNavigation, InsertTextReplacesTheOrderedSelection) {
  DocumentPtr d = NewUntitled("/r", "t", nullptr);
  d->SetText("0123456789abcdef");
  d->SelectKeepFocus(10, 4);
  EXPECT_TRUE(d->InsertText("XYZ"));
  EXPECT_EQ(d->Text(), "0123XYZabcdef");
  EXPECT_EQ(d->view().sel, (Sel{7, 7}));
  EXPECT_EQ(d->Selection(), (std::pair<int64_t, int64_t>{7, 7}));
  EXPECT_FALSE(d->InsertText(""));
  d->SetReadOnly(true);
  EXPECT_TRUE(d->ReadOnly());
  EXPECT_FALSE(d->InsertText("no"));
  EXPECT_EQ(d->Text(), "0123XYZabcdef");
}

TEST(DocumentViewState, SaveRestoreAndWrap) {
  DocumentPtr d = NewUntitled("/r", "t", nullptr);
  d->SetText("0123456789");
  d->Select(2, 5);
  settings::Tab t = d->ViewState();  // reports the selection just asked for
  EXPECT_EQ(t.Sel, (std::array<int64_t, 2>{2, 5}));
  EXPECT_EQ(t.File, "");
  EXPECT_FALSE(t.Wrap.has_value());

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float y;
    std::array<int64_t, 2> sel;
    float wantY;
    Sel wantSel;
  } cases[] = {
      {nan, {1, 2}, 0, {1, 2}},   {inf, {1, 2}, 0, {1, 2}},         {20'000'000, {3, 3}, 10'000'000, {3, 3}},
      {-5, {50, -3}, 0, {10, 0}}, {120.5f, {4, 9}, 120.5f, {4, 9}},
  };
  for (const auto& c : cases) {
    settings::Tab in;
    in.ScrollY = c.y;
    in.ScrollX = 7;
    in.Sel = c.sel;
    in.Wrap = true;
    d->RestoreViewState(in);
    EXPECT_EQ(d->view().scrollY, c.wantY);
    EXPECT_EQ(d->view().scrollX, 7);
    EXPECT_EQ(d->view().sel, c.wantSel);
    EXPECT_FALSE(d->view().pending.has_value());
    EXPECT_TRUE(d->view().caretSeen);
    EXPECT_TRUE(d->view().resync);
    EXPECT_EQ(d->view().parked, -1);
    EXPECT_EQ(d->WrapOverride(0), std::optional<bool>(true));
  }

  settings::Prefs p;
  p.FontSize = 14;
  p.FontFamily = "Mono";
  p.WordWrap = false;
  DocumentPtr w = NewUntitled("/r", "w", nullptr);
  w->Configure(p);
  EXPECT_FALSE(w->WordWrap());
  w->ToggleWrap();
  EXPECT_EQ(w->WrapOverride(0), std::optional<bool>(true));
  EXPECT_TRUE(w->WordWrap());
  w->ToggleWrap();
  EXPECT_EQ(w->WrapOverride(0),
            std::optional<bool>(false));  // equal to the preference it started from
  w->Configure(p);
  EXPECT_FALSE(w->WordWrap());
  EXPECT_EQ(w->WrapOverride(1), std::nullopt);  // another generation
  w->SetWrapGeneration(1);
  EXPECT_EQ(w->WrapOverride(1), std::nullopt);  // dropped
  EXPECT_EQ(w->ViewState().Wrap, std::nullopt);
}

TEST(DocumentViewState, ConfigureDefaultsAndViewChangeReports) {
  DocumentPtr d = NewUntitled("/r", "t", nullptr);
  d->core().widest = 12;
  d->Configure(settings::Prefs{});
  EXPECT_EQ(d->view().style.FontSize, 13);
  EXPECT_EQ(d->view().style.FontFamily, "Consolas");
  EXPECT_EQ(d->view().style.FontWeight, 400);
  EXPECT_FLOAT_EQ(d->view().style.LineHeight, 1.55f);
  EXPECT_EQ(d->core().widest,
            0);  // new metrics: the widest line is measured again
  d->core().widest = 12;
  d->Configure(settings::Prefs{});
  EXPECT_EQ(d->core().widest, 12);  // same font: kept

  int calls = 0;
  d->SetViewChangeListener([&] { ++calls; });
  d->ReportViewChange();
  EXPECT_EQ(calls, 0);  // a fresh untitled view's state equals the empty one
  d->view().scrollY = 10;
  d->ReportViewChange();
  EXPECT_EQ(calls, 1);
  d->ReportViewChange();
  EXPECT_EQ(calls, 1);  // unchanged: not reported again
  d->Select(1, 0);
  d->ReportViewChange();
  EXPECT_EQ(calls, 1);  // the text is empty: the selection stays at 0
  d->SetText("ab");
  d->Select(1, 2);
  d->ReportViewChange();
  EXPECT_EQ(calls, 2);
  d->CloseView();  // drops the listener
  d->view().scrollY = 20;
  d->ReportViewChange();
  EXPECT_EQ(calls, 2);
}

TEST(DocumentViews, FocusParkAndShownFrames) {
  DocumentPtr a = NewUntitled("/r", "t", nullptr);
  DocumentPtr b = a->Fork();
  a->view().focused = true;
  b->Focus();
  EXPECT_FALSE(a->Focused());
  EXPECT_TRUE(b->view().focusNext);
  EXPECT_TRUE(b->view().resync);
  b->view().resync = false;
  b->view().revealFrame = 9;
  b->Park();
  EXPECT_EQ(b->view().revealFrame, 0u);
  EXPECT_TRUE(b->view().resync);
  EXPECT_FALSE(b->view().focusNext);
  struct Case {
    uint64_t frame;
    bool resync;
  } frames[] = {{1, false}, {2, false}, {3, false}, {5, true}, {6, false}};
  for (const auto& f : frames) {
    b->view().resync = false;
    b->ShowFrame(f.frame);
    EXPECT_EQ(b->view().resync, f.resync) << f.frame;
  }
  EXPECT_TRUE(isWordRune(U'_'));
  EXPECT_TRUE(isWordRune(U'ж'));
  EXPECT_TRUE(isWordRune(U'٣'));
  EXPECT_FALSE(isWordRune(U'-'));
}

}  // namespace
}  // namespace oskel::editor
