#include "oskel/reviewnote/reviewnote.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/strings.h"

namespace oskel::reviewnote {
namespace {

using review::Row;

// Both sides are marked as existing even when a text is empty, so an empty old text means every
// new line is an addition. The file is returned by value because the model that holds it ends with
// this call.
review::File fileOf(const std::string& old_text, const std::string& new_text, const std::string& path = "src/a.go",
                    const std::string& layer = "Unstaged") {
  review::Model m = review::Build({review::Input{path, old_text, new_text, "", true, true, layer}}, true, {});
  return *m.Files.at(0);
}

// Indexes are zero-based, and -1 says the line is absent from that side: (-1, n) is an added line,
// (o, -1) a removed one, and two indexes a context line.
Row line(int64_t o, int64_t n) {
  Row r;
  r.Kind = "line";
  r.Old = o;
  r.New = n;
  return r;
}

std::string plain(const std::string& p) { return p; }

TEST(Excerpt, AddedLinesWithAGap) {
  // Old: k1 k2; new: k1 a b c k2.
  review::File f = fileOf("k1\nk2\n", "k1\na\nb\nc\nk2\n");
  Row heading;
  heading.Kind = "file";
  heading.Old = 99;  // rows other than lines are ignored
  auto note = Excerpt({heading, line(-1, 1), line(-1, 3)}, f);
  ASSERT_TRUE(note.has_value()) << note.error().Message();
  // The snippet shows only what was selected, with an ellipsis entry where b was skipped. Lines
  // below still holds b, because the anchor must cover the whole range From to To without holes.
  EXPECT_EQ(note->Snippet, (std::vector<std::string>{"+a", "\xE2\x80\xA6", "+c"}));
  EXPECT_EQ(note->From, 1);
  EXPECT_EQ(note->To, 4);
  EXPECT_EQ(note->Lines, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(note->OldSide);
  EXPECT_TRUE(note->Diff);
  EXPECT_EQ(note->Path, "src/a.go");
  EXPECT_EQ(note->Layer, "Unstaged");
  EXPECT_EQ(note->Text, "");
  // The literal is split before the 4 because a hex escape takes every hex digit that follows it,
  // so \x93 and 4 would otherwise merge into one escape.
  EXPECT_EQ(note->Where(), "Lines 2\xE2\x80\x93" "4");
  EXPECT_EQ(note->Ref(plain), "src/a.go:2-4");
}

TEST(Excerpt, RemovedLinesAnchorOnTheOldSide) {
  review::File f = fileOf("k\nx\ny\nk2\n", "k\nk2\n");
  // The context row is passed last, yet the snippet starts with it: the result follows the order
  // of the file, not of the selection.
  auto note = Excerpt({line(1, -1), line(2, -1), line(0, 0)}, f);
  ASSERT_TRUE(note.has_value());
  // A context line selected with the removed ones puts the anchor on the new side.
  EXPECT_FALSE(note->OldSide);
  EXPECT_EQ(note->Snippet, (std::vector<std::string>{" k", "-x", "-y"}));

  note = Excerpt({line(1, -1), line(2, -1)}, f);
  ASSERT_TRUE(note.has_value());
  EXPECT_TRUE(note->OldSide);
  EXPECT_EQ(note->From, 1);
  EXPECT_EQ(note->To, 3);
  EXPECT_EQ(note->Lines, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(note->Where(), "Lines 2\xE2\x80\x93" "3 (removed)");
  EXPECT_EQ(note->Ref(plain), "src/a.go:2-3 (removed lines, numbered as before the change)");
}

TEST(Excerpt, OneLine) {
  review::File f = fileOf("a\nb\nc\n", "a\nB\nc\n");
  auto note = Excerpt({line(-1, 1)}, f);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(note->Snippet, std::vector<std::string>{"+B"});
  EXPECT_EQ(note->Where(), "Line 2");
  EXPECT_EQ(note->Ref(plain), "src/a.go:2");
}

TEST(Excerpt, Refusals) {
  review::File small = fileOf("a\nb\n", "a\nc\n");
  std::string many;
  for (int i = 0; i < 20001; ++i) many += "l\n";
  review::File big = fileOf("", many);
  // Two lines of 600 KiB make 1,200 KiB, over the 1 MiB snippet limit, though either one alone
  // would fit.
  const std::string wide(600 * 1024, 'w');
  review::File wide_file = fileOf("", wide + "\n" + wide + "\n");
  const std::string huge(1100 * 1024, 'h');
  // Selecting only x and y gives a tiny snippet, but the anchor spans the two huge lines between
  // them, so this file reaches the anchor limit without meeting the snippet limit first.
  review::File heavy = fileOf("", "x\n" + huge + "\n" + huge + "\n" + "y\n");
  review::File broken = small;
  // The selected row used with this file is in range by itself, so the refusal has to come from
  // walking the hunks.
  broken.Hunks = {{0, 0, 0, 5}};  // a diff that does not fit the lines any more

  struct Case {
    const char* name;
    std::vector<Row> rows;
    const review::File* file;
    const char* want;
  };
  Row hunk_row;
  hunk_row.Kind = "hunk";
  const std::vector<Case> cases = {
      {"nothing selected", {hunk_row}, &small, "choose code lines to comment on"},
      {"no rows", {}, &small, "choose code lines to comment on"},
      {"old line past the end", {line(2, -1)}, &small, "selected diff versions changed; rebuild the review"},
      {"new line past the end", {line(-1, 7)}, &small, "selected diff versions changed; rebuild the review"},
      {"index below -1", {line(-3, 0)}, &small, "selected diff versions changed; rebuild the review"},
      {"walk outside the lines", {line(-1, 0)}, &broken, "diff versions changed; rebuild the review"},
      {"too many lines", {line(-1, 0), line(-1, 20000)}, &big, "review selection exceeds 20,000 lines"},
      {"snippet too large", {line(-1, 0), line(-1, 1)}, &wide_file, "review excerpt exceeds 1 MiB"},
      {"anchor too large", {line(-1, 0), line(-1, 3)}, &heavy, "review anchor exceeds size limit"},
  };
  for (const Case& c : cases) {
    auto got = Excerpt(c.rows, *c.file);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Message(), c.want) << c.name;
  }
  // Exactly 20,000 lines are allowed.
  EXPECT_TRUE(Excerpt({line(-1, 0), line(-1, 19999)}, big).has_value());
}

settings::ReviewNote saved(std::string path, int64_t from, int64_t to, std::vector<std::string> lines,
                           std::string text) {
  settings::ReviewNote r;
  r.Path = std::move(path);
  r.From = from;
  r.To = to;
  r.Lines = std::move(lines);
  r.Text = std::move(text);
  return r;
}

TEST(Restore, KeepsOnlyValidRecords) {
  // Only the first and last records are valid. Record d claims two lines but carries one, and e
  // has a text of nothing but whitespace.
  std::vector<settings::ReviewNote> in = {
      saved("a", 0, 1, {"x"}, "fine"),
      saved("", 0, 1, {"x"}, "no path"),
      saved("b", -1, 0, {"x"}, "negative"),
      saved("c", 2, 2, {}, "empty range"),
      saved("d", 0, 2, {"x"}, "anchor does not match the range"),
      saved("e", 0, 1, {"x"}, " \n\t "),
      saved("f", 3, 5, {"p", "q"}, "  also fine "),
  };
  in[6].Snippet = {"+p", "+q"};
  std::vector<Note> got = Restore(in);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Path, "a");
  EXPECT_EQ(got[1].Path, "f");
  EXPECT_EQ(got[1].Snippet, in[6].Snippet);
  // Surrounding spaces survive a restore; trimming happens only when Format writes the note.
  EXPECT_EQ(got[1].Text, "  also fine ");
  EXPECT_FALSE(got[1].Outdated);
  EXPECT_EQ(got[1].Version, std::numeric_limits<uint64_t>::max());
}

TEST(Relocate, Table) {
  using L = std::vector<std::string>;
  struct Case {
    const char* name;
    L anchor, text;
    int64_t old_first;
    int64_t want_first;
    bool want_found;
  };
  // A miss hands back the old place. With two matches the smaller distance wins: from 3, the x at
  // 4 is one away and the x at 0 three. At equal distance, as with 0 and 6 from 3, the earlier one
  // is taken.
  const std::vector<Case> cases = {
      {"still in place", {"b", "c"}, {"a", "b", "c"}, 1, 1, true},
      {"moved down", {"b", "c"}, {"n", "n", "a", "b", "c"}, 1, 3, true},
      {"equally far above and below: above wins", {"x"}, {"x", "0", "0", "0", "0", "0", "x"}, 3, 0, true},
      {"nearest occurrence wins", {"x"}, {"x", "0", "0", "0", "x", "0"}, 3, 4, true},
      {"edited", {"b", "c"}, {"a", "b", "C"}, 1, 1, false},
      {"deleted", {"b"}, {"a", "c"}, 1, 1, false},
      {"old place past the end of a shorter text", {"q", "r"}, {"q", "r", "s"}, 40, 0, true},
      {"clamped place fits", {"s"}, {"q", "r", "s"}, 40, 2, true},
      {"negative old place", {"r"}, {"q", "r"}, -5, 1, true},
      {"overlapping occurrences", {"a", "a"}, {"a", "a", "a", "b"}, 2, 1, true},
      {"anchor longer than the text", {"a", "b", "c"}, {"a", "b"}, 0, 0, false},
      {"empty anchor", {}, {"a"}, 0, 0, false},
  };
  for (const Case& c : cases) {
    auto [first, found] = Relocate(c.anchor, c.text, c.old_first);
    EXPECT_EQ(first, c.want_first) << c.name;
    EXPECT_EQ(found, c.want_found) << c.name;
  }
  // The lookup would match at any index, so only the negative line count can make this a miss.
  auto [first, found] = RelocateIn({"a"}, -1, [](int64_t) { return std::string_view("a"); }, 3);
  EXPECT_EQ(first, 3);
  EXPECT_FALSE(found);
}

TEST(Follow, RecordsTheOutcome) {
  std::vector<Note> notes = Restore({saved("a", 1, 3, {"b", "c"}, "look")});
  ASSERT_EQ(notes.size(), 1u);
  Note n = notes[0];
  n.Follow({"new", "new", "a", "b", "c"});
  EXPECT_FALSE(n.Outdated);
  EXPECT_EQ(n.From, 3);
  EXPECT_EQ(n.To, 5);
  // When the anchor is gone the range stays at its last known place, so the note can still be
  // shown there, marked outdated.
  n.Follow({"gone"});
  EXPECT_TRUE(n.Outdated);
  EXPECT_EQ(n.From, 3);
  EXPECT_EQ(n.To, 5);
  EXPECT_EQ(n.Ref(plain), "a:4-5 (outdated: the lines have changed since)");
  Note copy = n.Clone();
  // Changing the clone's lines must not reach the original. Same still holds afterwards, so it
  // does not compare Lines, while a different To does break it.
  copy.Lines[0] = "changed";
  EXPECT_EQ(n.Lines[0], "b");
  EXPECT_TRUE(copy.Same(n));
  copy.To++;
  EXPECT_FALSE(copy.Same(n));
}

TEST(Ref, Remarks) {
  Note n;
  n.Path = "dir\\f.cc";
  n.From = 4;
  n.To = 5;
  n.Commit = "0123456789abcdef0123456789abcdef01234567";
  n.Staged = true;
  auto slashes = [](const std::string& p) { return base::ReplaceAll(p, "\\", "/"); };
  // Staged is set here but not mentioned, since a commit takes its place in the remark. The hash
  // is cut to seven characters, and a shorter one is kept whole.
  EXPECT_EQ(n.Ref(slashes), "dir/f.cc:5 (in commit 0123456)");
  n.Commit = "abc";
  EXPECT_EQ(n.Ref(slashes), "dir/f.cc:5 (in commit abc)");
  n.Commit = "";
  n.OldSide = true;
  n.Outdated = true;
  EXPECT_EQ(n.Ref(slashes),
            "dir/f.cc:5 (removed lines, numbered as before the change; staged; outdated: the lines have changed since)");
}

TEST(Fence, LongestBacktickRunPlusOne) {
  EXPECT_EQ(Fence({}), "```");
  EXPECT_EQ(Fence({"a `b` ``c``"}), "```");
  EXPECT_EQ(Fence({"x", "`````", "``"}), "``````");
  // Runs are measured separately, not added up: the longest here is four, so the fence has five.
  EXPECT_EQ(Fence({"```` ``` ````"}), "`````");
}

TEST(Format, OneAndTwoNotes) {
  Note a;
  a.Path = "src/main.go";
  a.From = 2;
  a.To = 3;
  a.Diff = true;
  a.Snippet = {"+x := 1"};
  a.Text = "  why?\n";
  // A lone note gets no number, and its text is trimmed at both ends.
  EXPECT_EQ(Format({a}, plain), "src/main.go:3\n```diff\n+x := 1\n```\nwhy?");

  Note b;
  b.Path = "C:\\w\\lib.tar.gz";
  b.From = 0;
  b.To = 2;
  // The run of five backticks forces a fence of six. The tag after it comes from the last
  // extension of the path, gz and not tar.gz, and Makefile gets none.
  b.Snippet = {"`````", "y"};
  b.Text = "";
  Note c;
  c.Path = "Makefile";
  c.From = 0;
  c.To = 1;
  c.Snippet = {"all:"};
  c.Text = "rule";
  EXPECT_EQ(Format({a, b, c}, plain),
            "1. src/main.go:3\n```diff\n+x := 1\n```\nwhy?\n"
            "\n"
            "2. C:\\w\\lib.tar.gz:1-2\n``````gz\n`````\ny\n``````\n"
            "\n"
            "3. Makefile:1\n```\nall:\n```\nrule");
  EXPECT_EQ(Format({}, plain), "");
}

TEST(StepIn, WrapsAround) {
  std::vector<Note> notes(3);
  notes[0].Path = "a";
  notes[0].From = 5;
  notes[1].Path = "a";
  notes[1].From = 9;
  notes[2].Path = "b";
  notes[2].From = 0;
  Note cur;
  cur.Path = "a";
  cur.From = 9;
  // The current note equals the entry at index 1, so stepping forward must skip it and land on 2.
  // A step of 0 acts like a step back.
  EXPECT_EQ(StepIn(notes, cur, 1, ByPlace), 2);
  EXPECT_EQ(StepIn(notes, cur, 0, ByPlace), 0);
  EXPECT_EQ(StepIn(notes, cur, -1, ByPlace), 0);
  cur.Path = "c";
  EXPECT_EQ(StepIn(notes, cur, 1, ByPlace), 0);  // past the last: wraps to the first
  cur.Path = "";
  EXPECT_EQ(StepIn(notes, cur, -1, ByPlace), 2);  // before the first: wraps to the last
  EXPECT_EQ(StepIn(std::vector<Note>{}, cur, 1, ByPlace), -1);
  EXPECT_LT(ByPlace(notes[0], notes[1]), 0);
  EXPECT_GT(ByPlace(notes[2], notes[1]), 0);
  EXPECT_EQ(ByPlace(notes[1], notes[1]), 0);
}

TEST(ReviewNoteJson, FieldsInOrderAndLeftOutWhenEmpty) {
  settings::ReviewNote r;
  r.Path = "p";
  r.Text = "t";
  EXPECT_EQ(base::DumpJsonCompact(settings::ToJson(r)), R"({"path":"p","from":0,"to":0,"text":"t"})");

  // The values are matched to the fields by position, so reordering the struct's members would
  // break this line.
  r = {"id1", "Staged", "a/b.go", "c0ffee", true, true, 3, 5, true, {"+x", "+y"}, {"x", "y"}, "look <here>"};
  const std::string want =
      R"({"id":"id1","layer":"Staged","path":"a/b.go","commit":"c0ffee","staged":true,"oldSide":true,)"
      R"("from":3,"to":5,"diff":true,"snippet":["+x","+y"],"lines":["x","y"],"text":"look \u003chere\u003e"})";
  EXPECT_EQ(base::DumpJsonCompact(settings::ToJson(r)), want);

  auto parsed = base::ParseJson(want);
  ASSERT_TRUE(parsed.has_value());
  settings::ReviewNote back;
  ASSERT_TRUE(settings::FromJson(*parsed, back).has_value());
  EXPECT_EQ(back, r);

  // This is well-formed JSON, so parsing succeeds; the refusal comes from the wrong type of a
  // field.
  auto bad = base::ParseJson(R"({"path":"p","from":"three"})");
  ASSERT_TRUE(bad.has_value());
  settings::ReviewNote out;
  EXPECT_FALSE(settings::FromJson(*bad, out).has_value());
}

}  // namespace
}  // namespace oskel::reviewnote
