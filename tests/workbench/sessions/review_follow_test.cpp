// Keeping notes on their lines, pure parts: admission by layer and commit, the source a note is
// searched in, the UI-thread budget at its edges, relocation to the nearer occurrence, and the
// display shortening of quoted lines.
#include "workbench/sessions/review_follow.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace review = oskel::review;
namespace reviewnote = oskel::reviewnote;

reviewnote::Note note(const std::string& path, int64_t from, std::vector<std::string> lines) {
  reviewnote::Note n;
  n.ID = path + ":" + std::to_string(from);
  n.Path = path;
  n.From = from;
  n.To = from + static_cast<int64_t>(lines.size());
  n.Lines = std::move(lines);
  return n;
}

std::shared_ptr<const review::File> fileOf(const std::string& path, const std::string& oldText,
                                           const std::string& newText, const std::string& layer = "") {
  review::Input in;
  in.Path = path;
  in.Old = oldText;
  in.New = newText;
  in.OldExists = in.NewExists = true;
  in.Layer = layer;
  review::Model m = review::Build({in}, false, {});
  return m.Files.at(0);
}

TEST(ReviewNoteAdmission, LayersCommitsAndSides) {
  struct Case {
    std::string layer, commit;
    bool staged, oldSide;
    std::string noteCommit;
    std::string shownLayer, shownCommit;
    bool admitted;
  };
  const Case cases[] = {
      {"Working", "", false, false, "", "Session", "", true},
      {"Working", "", false, false, "", "Unstaged", "", true},
      {"Working", "", false, false, "", "Staged", "", false},
      {"Working", "", false, true, "", "Unstaged", "", false},
      {"", "", true, false, "", "Staged", "", true},
      {"", "", false, false, "", "Staged", "", false},
      {"", "", false, false, "", "Unstaged", "", true},
      {"Staged", "", true, false, "", "Staged", "", true},
      {"Staged", "", true, false, "", "Unstaged", "", false},
      {"Commit", "", false, false, "abc", "Commit", "abc", true},
      {"Unstaged", "", false, true, "abc", "Staged", "abc", true},  // with a commit, the commit decides
      {"Commit", "", false, false, "abc", "Commit", "def", false},
      {"Session", "", false, false, "", "Session", "", true},
  };
  for (const Case& k : cases) {
    reviewnote::Note n = note("a.go", 0, {"x"});
    n.Layer = k.layer;
    n.Staged = k.staged;
    n.OldSide = k.oldSide;
    n.Commit = k.noteCommit;
    EXPECT_EQ(noteInReview(n, k.shownLayer, k.shownCommit), k.admitted)
        << k.layer << " staged " << k.staged << " in " << k.shownLayer << "/" << k.shownCommit;
  }
}

TEST(ReviewNoteSource, FirstAdmittingFileWithLinesAndItsSide) {
  auto staged = fileOf("a.go", "one\n", "two\n", "Staged");
  auto unstaged = fileOf("a.go", "two\n", "three\n", "Unstaged");
  ReviewSources sources;
  sources["a.go"] = {{staged, "Staged", ""}, {unstaged, "Unstaged", ""}};
  reviewnote::Note working = note("a.go", 0, {"three"});
  working.Layer = "Working";
  const oskel::review::Lines* side = reviewNoteSource(working, sources);
  ASSERT_NE(side, nullptr);
  EXPECT_EQ(side, &unstaged->NewLines);
  reviewnote::Note removed = note("a.go", 0, {"one"});
  removed.Layer = "Staged";
  removed.Staged = true;
  removed.OldSide = true;
  EXPECT_EQ(reviewNoteSource(removed, sources), &staged->OldLines);
  // A Staged note while only Unstaged is shown has no source and keeps its place.
  ReviewSources onlyUnstaged;
  onlyUnstaged["a.go"] = {{unstaged, "Unstaged", ""}};
  EXPECT_EQ(reviewNoteSource(removed, onlyUnstaged), nullptr);
  std::vector<reviewnote::Note> copies{removed};
  relocateReviewNotes(copies, onlyUnstaged, {});
  EXPECT_EQ(copies[0].From, 0);
  EXPECT_FALSE(copies[0].Outdated);
}

TEST(ReviewNoteRelocation, NearerOccurrenceEarlierOnTieAndOutdated) {
  // "b" at lines 2 and 8 (0-based); a note last seen at line 4 is 2 away from 2 and 4 from 8.
  std::vector<std::string> text{"x", "x", "b", "x", "x", "x", "x", "x", "b", "x"};
  auto f = fileOf("f.txt", "", [&] {
    std::string s;
    for (const auto& l : text) s += l + "\n";
    return s;
  }());
  struct Case {
    int64_t from;
    int64_t want;
    bool found;
  };
  const Case cases[] = {
      {4, 2, true}, {7, 8, true}, {5, 2, true} /* tie: 3 and 3, the earlier */, {8, 8, true}};
  for (const Case& k : cases) {
    ReviewSources sources;
    sources["f.txt"] = {{f, "Session", ""}};
    std::vector<reviewnote::Note> notes{note("f.txt", k.from, {"b"})};
    notes[0].Layer = "Working";
    relocateReviewNotes(notes, sources, {});
    EXPECT_EQ(notes[0].From, k.want) << "from " << k.from;
    EXPECT_EQ(notes[0].To, k.want + 1);
    EXPECT_EQ(notes[0].Outdated, !k.found);
  }
  // Lines gone: outdated, the place kept.
  ReviewSources sources;
  sources["f.txt"] = {{f, "Session", ""}};
  std::vector<reviewnote::Note> gone{note("f.txt", 3, {"nowhere"})};
  relocateReviewNotes(gone, sources, {});
  EXPECT_TRUE(gone[0].Outdated);
  EXPECT_EQ(gone[0].From, 3);
  // An unsaved snapshot wins for a working note.
  ReviewSnapshots snaps;
  snaps["f.txt"] = std::make_shared<const std::vector<std::string>>(reviewTextLines("q\r\nq\r\nnowhere\r\n"));
  relocateReviewNotes(gone, sources, snaps);
  EXPECT_FALSE(gone[0].Outdated);
  EXPECT_EQ(gone[0].From, 2);
}

TEST(ReviewNoteBudget, NotesLinesAndBytesAtTheirEdges) {
  auto small = fileOf("s.txt", "", "a\n");
  auto lines = [](size_t n, size_t width) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += std::string(width, 'x') + "\n";
    return s;
  };
  auto many = [&](size_t count, const std::shared_ptr<const review::File>& f, const std::string& path) {
    std::vector<ReviewNotePtr> notes;
    for (size_t i = 0; i < count; ++i) {
      auto n = std::make_shared<reviewnote::Note>(note(path, 0, {"a"}));
      n->Layer = "Working";
      notes.push_back(n);
    }
    ReviewSources sources;
    sources[path] = {{f, "Session", ""}};
    return std::make_pair(notes, sources);
  };
  {
    // 256 notes on a one-line file: 256 × (1 + 2 lines) stays below 4,096 lines: inline.
    auto [notes, sources] = many(256, small, "s.txt");
    EXPECT_TRUE(inlineReviewNotes(notes, sources, {}));
    auto [more, sources2] = many(257, small, "s.txt");
    EXPECT_FALSE(inlineReviewNotes(more, sources2, {}));
  }
  {
    // One note in a file of 1,000 one-byte lines: the note's own lines fill the line budget to
    // exactly 4,096, then one line more.
    auto f = fileOf("l.txt", "", lines(1000, 1));
    const size_t side = f->NewLines.size();
    for (size_t own : {4096 - side, 4097 - side}) {
      auto [notes, sources] = many(1, f, "l.txt");
      notes[0]->Lines.assign(own, "x");
      EXPECT_EQ(inlineReviewNotes(notes, sources, {}), own + side <= 4096) << own;
    }
  }
  {
    // Bytes: the note's line of 1 byte and a single line taking exactly the rest, then one more.
    auto exact = fileOf("b.txt", "", std::string(65535, 'y'));
    auto [notes, sources] = many(1, exact, "b.txt");
    notes[0]->Lines = {"y"};
    EXPECT_TRUE(inlineReviewNotes(notes, sources, {}));
    auto over = fileOf("b.txt", "", std::string(65536, 'y'));
    auto [notes2, sources2] = many(1, over, "b.txt");
    notes2[0]->Lines = {"y"};
    EXPECT_FALSE(inlineReviewNotes(notes2, sources2, {}));
  }
  {
    // A working note with an unsaved snapshot goes to a task; a staged one does not care.
    auto [notes, sources] = many(1, small, "s.txt");
    ReviewSnapshots snaps;
    snaps["s.txt"] = nullptr;
    EXPECT_FALSE(inlineReviewNotes(notes, sources, snaps));
    notes[0]->Staged = true;
    notes[0]->Layer = "Staged";
    EXPECT_TRUE(inlineReviewNotes(notes, sources, snaps));
  }
}

TEST(ReviewNoteMoves, CheckWithoutCopyingMatchesRelocation) {
  auto f = fileOf("a.go", "", "p\nq\nr\n");
  ReviewSources sources;
  sources["a.go"] = {{f, "Session", ""}};
  struct Case {
    int64_t from, to;
    bool outdated;
    std::vector<std::string> lines;
    bool moves;
  };
  const Case cases[] = {
      {1, 2, false, {"q"}, false},  // in place
      {0, 1, false, {"q"}, true},   // one line lower now
      {1, 3, false, {"q"}, true},   // range length differs
      {1, 2, true, {"q"}, true},    // found while outdated
      {1, 2, false, {"z"}, true},   // lost while not outdated
      {1, 2, true, {"z"}, false},   // lost and outdated already
  };
  for (const Case& k : cases) {
    auto n = std::make_shared<reviewnote::Note>(note("a.go", k.from, k.lines));
    n->To = k.to;
    n->Outdated = k.outdated;
    n->Layer = "Working";
    EXPECT_EQ(reviewNotesMove({n}, sources), k.moves) << k.from << "-" << k.to;
    std::vector<reviewnote::Note> copies{n->Clone()};
    relocateReviewNotes(copies, sources, {});
    EXPECT_EQ(reviewPlacesDiffer({n}, copies), k.moves);
  }
}

TEST(ReviewQuotePreview, SixItemsThreeHundredCharacters) {
  std::string a301(301, 'a');
  std::string e300;
  for (int i = 0; i < 300; ++i) e300 += "\xC3\xA9";  // 300 two-byte characters
  struct Case {
    std::vector<std::string> in;
    std::string want;
  };
  const Case cases[] = {
      {{a301}, std::string(300, 'a') + "…"},
      {{std::string(300, 'b')}, std::string(300, 'b')},
      {{e300 + "z"}, e300 + "…"},
      {{"1", "2", "3", "4", "5", "6", "7"}, "1\n2\n3\n4\n5\n6\n…"},
      {{"1", "2", "3", "4", "5", "6"}, "1\n2\n3\n4\n5\n6"},
      {{}, ""},
  };
  for (const Case& k : cases) EXPECT_EQ(reviewQuotePreview(k.in), k.want);
}

}  // namespace
}  // namespace pelko
