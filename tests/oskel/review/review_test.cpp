/*
 * Checks how pairs of old and new file texts become the rows of a review, in a split and a unified
 * layout, and how the line views and input lists beneath them share memory. Small helpers write
 * the inputs, Build or BuildCached turns them into a Model, and show or kinds flattens its rows
 * into strings that are compared with literal lists. Tests that need an exact field, a pointer or
 * a byte count read the model directly. Layout lists are made on first read and caches are passed
 * from one build to the next, so the order of statements matters in those tests.
 */
#include "oskel/review/review.h"

#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/large_pages.h"
#include "base/strings.h"

namespace oskel::review {
namespace {

// One row as a short line: kind and the fields that matter for it.
std::string show(const Row& r) {
  // Line numbers count from 0, and -1 marks a side, hunk, peer or gap that the row does not have.
  if (r.Kind == "line") {
    return fmt::format("line f{} o{} n{} h{} p{} g{}{}", r.File, r.Old, r.New, r.Hunk, r.Peer, r.Gap,
                       r.Changed ? " *" : "");
  }
  if (r.Kind == "gap") return fmt::format("gap f{} o{} n{} g{} N{}", r.File, r.Old, r.New, r.Gap, r.N);
  // Headings print just their kind, file and label, so a wrong Gap, Hunk or Peer on one does not
  // show up here; HeadingValues compares whole rows for that.
  return fmt::format("{} f{} {}", r.Kind, r.File, r.Label);
}

// Takes whatever can be iterated as Row, which covers both a layout of the model and the result of
// UnifiedLines. The call for one row picks the plain overload above, since a non-template wins
// over an equally good template.
template <class List>
std::vector<std::string> show(const List& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(show(r));
  return out;
}

// Keeps the labels of headings but drops the numbers of line and gap rows, so a fold test can
// state the shape of a file without spelling out its lines.
std::vector<std::string> kinds(const Rows& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows)
    out.push_back(r.Kind == "line" || r.Kind == "gap" ? std::string(r.Kind)
                                                      : fmt::format("{} {}", r.Kind, r.Label));
  return out;
}

// The range is half open: numbered(0, 3) gives L0, L1 and L2, each ended by a line feed.
std::string numbered(int from, int to, const std::string& tag = "L") {
  std::string out;
  for (int i = from; i < to; ++i) out += tag + std::to_string(i) + "\n";
  return out;
}

// Both sides exist and there is no note, so an empty text here means an emptied file and not a new
// or deleted one.
Input changed(std::string path, std::string old_text, std::string new_text, std::string layer = "") {
  return Input{std::move(path), std::move(old_text), std::move(new_text), "", true, true, std::move(layer)};
}

TEST(Build, NoInputs) {
  Model m = Build({}, false, {});
  EXPECT_TRUE(m.Files.empty());
  EXPECT_TRUE(m.Split.empty());
  EXPECT_TRUE(m.Unified.empty());
  EXPECT_EQ(m.DisplayColumns, 0);
  EXPECT_EQ(m.Key, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Build, KeyFingerprintsEveryField) {
  Input in{"p", "a\n", "b\n", "", true, false, "L"};
  Model m = Build({in}, false, {});
  // The digest takes path, layer, old text, new text and note, each quoted, then the two existence
  // flags. This is not the order of the fields in Input, where the layer comes last.
  EXPECT_EQ(m.Key, base::Sha256Hex("\"p\" \"L\" \"a\\n\" \"b\\n\" \"\" true false"));
  Model twice = Build({in, in}, false, {});
  // A second input follows with no separator. The quotes still mark where one field stops and the
  // next starts.
  EXPECT_EQ(twice.Key, base::Sha256Hex("\"p\" \"L\" \"a\\n\" \"b\\n\" \"\" true false"
                                       "\"p\" \"L\" \"a\\n\" \"b\\n\" \"\" true false"));
}

TEST(Build, KeyOfLargeTexts) {
  // Texts longer than the pieces the digest is fed in, with escapes and multi-byte characters.
  std::string old_text, new_text;
  // The run of x grows from 0 to 49 and starts over, so escapes and multi-byte characters fall at
  // shifting offsets and some can land on the border between two pieces.
  for (int i = 0; i < 9000; ++i) {
    old_text += "line \"" + std::to_string(i) + "\"\t\xE6\x97\xA5\x01\n";
    new_text += std::string(i % 50, 'x') + "\xFF\r\\\x7F\xC3\xA9\xE2\x80\xA8\n";
  }
  Input in{"dir/f", old_text, new_text, "note", false, true, ""};
  // The expected digest is taken over one whole string, so the model's key may not depend on where
  // the pieces were cut.
  std::string want = base::Quote(in.Path) + " " + base::Quote(in.Layer) + " " + base::Quote(in.Old) + " " +
                     base::Quote(in.New) + " " + base::Quote(in.Note) + " false true";
  EXPECT_EQ(Build({in}, false, {}).Key, base::Sha256Hex(want));
}

TEST(Build, FileShapes) {
  struct Case {
    const char* name;
    Input in;
    std::vector<std::string> unified;
  };
  // Rows count lines from 0 while hunk headers count from 1 and leave out a count of 1. The
  // deleted "x" is therefore o0 in its row and -1 in its header, and a side without lines reads
  // 0,0.
  const std::vector<Case> cases = {
      {"new file with content",
       {"n.txt", "", "a\nb\nc\n", "", false, true, ""},
       {"file f0 n.txt", "hunk f0 @@ -0,0 +1,3 @@", "line f0 o-1 n0 h0 p-1 g-1 *",
        "line f0 o-1 n1 h0 p-1 g-1 *", "line f0 o-1 n2 h0 p-1 g-1 *"}},
      {"new empty file", {"e", "", "", "", false, true, ""}, {"file f0 e", "note f0 New empty file"}},
      {"deleted empty file", {"d", "", "", "", true, false, ""}, {"file f0 d", "note f0 File deleted"}},
      {"deleted file",
       {"d", "x\n", "", "", true, false, ""},
       {"file f0 d", "hunk f0 @@ -1 +0,0 @@", "line f0 o0 n-1 h0 p-1 g-1 *"}},
      {"metadata only",
       changed("m", numbered(0, 10), numbered(0, 10)),
       {"file f0 m", "gap f0 o0 n0 g0 N10", "note f0 File metadata changed"}},
      {"metadata only, one line",
       changed("m", "x\n", "x\n"),
       {"file f0 m", "line f0 o0 n0 h-1 p-1 g-1", "note f0 File metadata changed"}},
      {"final line feed only",
       changed("t", "x\n", "x"),
       {"file f0 t", "line f0 o0 n0 h-1 p-1 g-1", "note f0 Trailing newline changed"}},
      {"carriage returns are part of lines",
       changed("r", "a\r\nb\r\n", "a\r\nb\n"),
       {"file f0 r", "hunk f0 @@ -1,2 +1,2 @@", "line f0 o0 n0 h-1 p-1 g-1", "line f0 o1 n-1 h0 p1 g-1 *",
        "line f0 o-1 n1 h0 p1 g-1 *"}},
      {"with a note",
       {"bin", "a\n", "b\n", "binary file", true, true, ""},
       {"file f0 bin", "note f0 binary file"}},
  };
  for (const Case& c : cases) {
    Model m = Build({c.in}, false, {});
    EXPECT_EQ(show(m.Unified), c.unified) << c.name;
  }
  // A noted file still carries its lines and hunks.
  Model noted = Build({cases.back().in}, false, {});
  ASSERT_EQ(noted.Files.size(), 1u);
  EXPECT_EQ(noted.Files[0]->OldLines, std::vector<std::string>{"a"});
  EXPECT_EQ(noted.Files[0]->Hunks.size(), 1u);
  // The note takes the place of the hunk and line rows in both layouts, which leaves nothing to
  // pair and makes them equal.
  EXPECT_EQ(show(noted.Split), show(noted.Unified));
}

TEST(Lines, SplitAtLineFeedsAsViewsOfTheSharedText) {
  struct Case {
    std::string text;
    bool exists;
    std::vector<std::string> lines;
  };
  // A line feed ends a line and does not open another: "a" and "a\n" both give one line, while
  // "a\n\n" gives a second, empty one. A carriage return stays in its line, and a side that does
  // not exist has no lines whatever its text holds.
  const std::vector<Case> cases = {
      {"", true, {}},
      {"a\nb\n", false, {}},
      {"\n", true, {""}},
      {"a", true, {"a"}},
      {"a\n", true, {"a"}},
      {"a\n\n", true, {"a", ""}},
      {"a\nb", true, {"a", "b"}},
      {"\n\nx\r\n", true, {"", "", "x\r"}},
  };
  for (const Case& c : cases) {
    const Text text(c.text);
    const Lines lines(text, c.exists);
    EXPECT_EQ(lines, c.lines) << base::Quote(c.text);
    EXPECT_EQ(lines.size(), c.lines.size()) << base::Quote(c.text);
    EXPECT_EQ(lines.empty(), c.lines.empty()) << base::Quote(c.text);
    // Every line points into the text's own buffer: nothing was copied.
    for (std::string_view l : lines) {
      // The end may equal the buffer's end, as it does for the last line of a text without a final
      // line feed.
      EXPECT_GE(l.data(), text.data());
      EXPECT_LE(l.data() + l.size(), text.data() + text.size());
    }
  }
  // The lines keep the buffer alive when every text that shared it is gone.
  Lines kept;
  {
    Text gone(std::string("first\nsecond\n"));
    // Assigning to an outer variable lets the Text die at the closing brace, so the reads below go
    // through the buffer that the lines themselves hold.
    kept = Lines(gone, true);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(kept.begin()[1], "second");
  EXPECT_EQ(kept.end() - kept.begin(), 2);
}

#if defined(__linux__)
// A large text's pages are kept for the next large buffer when its last copy goes, not before;
// a small text's are not.
TEST(Text, ALargeTextKeepsItsPagesWhenItsLastCopyGoes) {
  const size_t size = size_t{12} << 20;
  // The count is not tied to one text, so the checks compare against this starting value and not
  // against zero.
  const size_t before = base::KeptBytes();
  {
    Text text(std::string(size, 'x'));
    Text copy = text;
    // This drops one of two holders of the same buffer. The copy still reads it, so the count must
    // not move yet.
    text = Text();
    EXPECT_EQ(base::KeptBytes(), before);
    EXPECT_EQ(copy.size(), size);
    EXPECT_EQ(copy.str().back(), 'x');
    { Text small(std::string(size_t{1} << 20, 's')); }
    EXPECT_EQ(base::KeptBytes(), before);
  }
  // Its whole large pages: all of its 12 MiB but for parts of the first and last.
  EXPECT_GE(base::KeptBytes(), before + size - 2 * base::kLargePage);
}
#endif

// Line starts take two bytes each below 64 KiB, four above, and read the same lines at every
// width, up to the text's last byte with and without a final line feed.
TEST(Lines, OffsetWidthFollowsTheTextSize) {
  // The middle sizes straddle the switch of width: 65534 is the largest text with two-byte starts
  // and 65535 the first with four-byte ones.
  for (size_t size : {size_t{65533}, size_t{65534}, size_t{65535}, size_t{65536}, size_t{200000}}) {
    for (bool final_feed : {true, false}) {
      // Lines of 9 bytes and a line feed; the last one fills up to `size` bytes.
      std::string text;
      std::vector<std::string> want;
      // The loop stops with 1 to 10 bytes left to fill. For 65533 it stops at 65530, leaving 3
      // bytes: two z and a line feed, or three z without one.
      while (text.size() + 10 < size) {
        want.push_back(fmt::format("{:09}", want.size()));
        text += want.back() + "\n";
      }
      want.emplace_back(size - text.size() - (final_feed ? 1 : 0), 'z');
      text += want.back();
      if (final_feed) text += "\n";
      ASSERT_EQ(text.size(), size);
      // The Text is a temporary that is gone after this statement; the lines keep its buffer for
      // the checks that follow.
      const Lines lines(Text(text), true);
      EXPECT_EQ(lines, want) << size << " " << final_feed;
      EXPECT_EQ(lines[lines.size() - 1], want.back());
      // The test is on size + 1, not on size: 65534 gives 65535, which still fits two bytes, and
      // 65535 gives 65536, which does not.
      const size_t width = size + 1 <= 65535 ? 2 : 4;
      // One entry more than there are lines is counted, so a text of 3 lines would take 8 bytes at
      // the narrow width.
      EXPECT_EQ(lines.memoryBytes(), (want.size() + 1) * width) << size << " " << final_feed;
    }
  }
}

// The hunk rows of the two layouts spanning the same lines view one label; the model keeps each
// label once, and a file's hunks in 16 bytes each that read as the line diff's.
TEST(Build, LayoutsShareHunkLabelsAndHunksAreSmall) {
  std::string o, n;
  for (int i = 0; i < 100; ++i) {
    o += fmt::format("line {}\n", i);
    n += i % 20 == 5 ? fmt::format("LINE {}\n", i) : fmt::format("line {}\n", i);
  }
  const Model m = Build({Input{"a.go", o, n, "", true, true, ""}}, false, {});
  const File& f = *m.Files.at(0);
  ASSERT_EQ(f.Hunks.size(), 5u);
  static_assert(sizeof(Hunk) == 16);
  const linediff::Hunk first = f.Hunks[0];
  // The stored hunk covers the changed line alone, counted from 0 and without context; the context
  // is added when rows and headers are made.
  EXPECT_EQ(first, (linediff::Hunk{5, 1, 5, 1}));
  std::vector<std::string_view> unified, split;
  for (const Row& r : m.Unified)
    if (r.Kind == "hunk") unified.push_back(r.Label);
  for (const Row& r : m.Split)
    if (r.Kind == "hunk") split.push_back(r.Label);
  ASSERT_EQ(unified.size(), 5u);
  ASSERT_EQ(split.size(), unified.size());
  size_t bytes = 0;
  for (size_t i = 0; i < unified.size(); ++i) {
    EXPECT_EQ(split[i], unified[i]);
    // Equal text could still be two copies. Equal addresses show that both layouts view the same
    // label.
    EXPECT_EQ(split[i].data(), unified[i].data()) << i;
    bytes += unified[i].size();
  }
  EXPECT_EQ(unified[0], "@@ -3,7 +3,7 @@");
  // The sum over both layouts equals the hunk labels of one, so it has no room for a second copy,
  // nor for the path that labels the file row.
  EXPECT_EQ(m.Unified.labelBytes() + m.Split.labelBytes(), bytes);
}

// A layout's list is made the first time it is read: one not read holds no pieces. Made second,
// the other layout views the first one's labels, whichever was read first; lists read by two
// threads at once make the same rows.
TEST(Build, LayoutsAreMadeWhenRead) {
  std::string o, n;
  for (int i = 0; i < 200; ++i) {
    o += fmt::format("line {}\n", i);
    n += i % 20 == 5 ? fmt::format("LINE {}\n", i) : fmt::format("line {}\n", i);
  }
  const std::vector<Input> in = {Input{"a.go", o, n, "", true, true, ""},
                                 Input{"b.go", n, o, "", true, true, ""}};
  const Model eager = Build(in, false, {});
  // The unified list is read first here and the split list first on the model below, so comparing
  // the two covers both orders.
  const std::vector<Row> unified = eager.Unified.list(), split = eager.Split.list();

  const Model m = Build(in, false, {});
  EXPECT_FALSE(m.Split.made());
  EXPECT_FALSE(m.Unified.made());
  // Taken while neither list is made. Asking for the memory must not make the list itself, or the
  // later check for growth would fail.
  const size_t before = m.Split.memoryBytes();
  // Asking for the size is a read and makes the split list. Any earlier use of m.Split that reads
  // rows would spoil the checks on made() above.
  EXPECT_EQ(m.Split.size(), split.size());
  EXPECT_TRUE(m.Split.made());
  EXPECT_FALSE(m.Unified.made()) << "reading one layout leaves the other unmade";
  EXPECT_GT(m.Split.memoryBytes(), before);
  EXPECT_EQ(m.Split, split);
  // This comparison is what makes the unified list, as the second one, so the label checks must
  // come after it.
  EXPECT_EQ(m.Unified, unified);
  EXPECT_GT(m.Split.labelBytes(), 0u);
  EXPECT_EQ(m.Unified.labelBytes(), 0u) << "the layout made second views the first one's labels";

  // A fresh model is needed, because the lists of m are already made and two threads reading them
  // would not race to make one.
  const Model both = Build(in, false, {});
  std::vector<Row> a, b;
  {
    // Each thread writes its own vector, and the jthreads join at the closing brace, so a and b
    // are complete before they are compared.
    std::jthread one([&] { a = both.Unified.list(); });
    std::jthread two([&] { b = both.Unified.list(); });
  }
  EXPECT_EQ(a, unified);
  EXPECT_EQ(b, unified);
}

// Copies of an input list share one vector until one of them is edited.
TEST(InputList, CopiesShareUntilEdited) {
  InputList a = std::vector<Input>{Input{.Path = "a.go", .New = "one\n"}, Input{.Path = "b.go"}};
  InputList b = a;
  EXPECT_TRUE(b.shares(a));
  EXPECT_EQ(&b[0], &a[0]);
  // Asking a non-const list for its front counts as an edit: b gets its own vector before the
  // write, and a keeps the old text.
  b.front().New = "two\n";
  EXPECT_FALSE(b.shares(a));
  EXPECT_EQ(a[0].New, "one\n");
  EXPECT_EQ(b[0].New, "two\n");
  EXPECT_FALSE(a == b);
  // Equality goes by content and not by sharing, so b equals a again although its vector was split
  // off by the edit.
  b.front().New = "one\n";
  EXPECT_TRUE(a == b);
  b.edit().push_back(Input{.Path = "c.go"});
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(a.size(), 2u);
  InputList empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
  empty.clear();
  // Clearing one list must leave the entries of another that was copied from it.
  a.clear();
  EXPECT_EQ(b.size(), 3u);
  const std::vector<Input>& view = b;
  EXPECT_EQ(view.back().Path, "c.go");
}

TEST(Build, SplitAndUnifiedPairing) {
  // Three lines replaced by two: unified pairs the first two, split puts them side by side.
  Model m = Build({changed("p", "k\na\nb\nc\nk2\n", "k\nA\nB\nk2\n")}, false, {});
  // Unified lists all removed lines before the added ones and links partners through the peer: a
  // and A carry p1, b and B carry p2, and c has no partner and so p-1.
  EXPECT_EQ(show(m.Unified),
            (std::vector<std::string>{"file f0 p", "hunk f0 @@ -1,5 +1,4 @@", "line f0 o0 n0 h-1 p-1 g-1",
                                      "line f0 o1 n-1 h0 p1 g-1 *", "line f0 o2 n-1 h0 p2 g-1 *",
                                      "line f0 o3 n-1 h0 p-1 g-1 *", "line f0 o-1 n1 h0 p1 g-1 *",
                                      "line f0 o-1 n2 h0 p2 g-1 *", "line f0 o4 n3 h-1 p-1 g-1"}));
  // Here partners share one row, so no peer is needed; c stands alone with n-1.
  EXPECT_EQ(show(m.Split),
            (std::vector<std::string>{"file f0 p", "hunk f0 @@ -1,5 +1,4 @@", "line f0 o0 n0 h-1 p-1 g-1",
                                      "line f0 o1 n1 h0 p-1 g-1 *", "line f0 o2 n2 h0 p-1 g-1 *",
                                      "line f0 o3 n-1 h0 p-1 g-1 *", "line f0 o4 n3 h-1 p-1 g-1"}));
  // UnifiedLines gives no heading rows, so index 1 is already the first removed line. Its gap
  // reads 0 where the model's own row has -1.
  EXPECT_EQ(show(UnifiedLines(*m.Files[0]))[1], "line f0 o1 n-1 h0 p1 g0 *");
  EXPECT_EQ(UnifiedLines(*m.Files[0]).size(), 7u);
}

TEST(Build, HeadingValues) {
  Model m = Build({changed("a", "x\n", "y\n", "Staged")}, false, {});
  // Stops the test before the indexing below if the section, file or hunk row is absent.
  ASSERT_GE(m.Unified.size(), 3u);
  const Row& section = m.Unified[0];
  EXPECT_EQ(section, (Row{.File = 0,
                          .Old = -1,
                          .New = -1,
                          .Gap = 0,
                          .N = 0,
                          .Hunk = 0,
                          .Peer = -1,
                          .Kind = "section",
                          .Changed = false,
                          .Label = "Staged changes"}));
  EXPECT_EQ(m.Unified[1], (Row{.File = 0,
                               .Old = -1,
                               .New = -1,
                               .Gap = 0,
                               .N = 0,
                               .Hunk = 0,
                               .Peer = 0,
                               .Kind = "file",
                               .Changed = false,
                               .Label = "a"}));
  EXPECT_EQ(m.Unified[2], (Row{.File = 0,
                               .Old = -1,
                               .New = -1,
                               .Gap = -1,
                               .N = 0,
                               .Hunk = -1,
                               .Peer = -1,
                               .Kind = "hunk",
                               .Changed = false,
                               .Label = "@@ -1 +1 @@"}));
}

TEST(Build, SectionsFollowLayerChanges) {
  auto sections = [](std::vector<std::string> layers) {
    std::vector<Input> in;
    for (size_t i = 0; i < layers.size(); ++i)
      in.push_back(changed("f" + std::to_string(i), "a\n", "b\n", layers[i]));
    std::vector<std::string> out;
    // The range is a member of a temporary Model, and binding it keeps the whole model alive for
    // the loop. Labels are views, so they are formatted into strings before the model goes.
    for (const Row& r : Build(in, false, {}).Split) {
      if (r.Kind == "section") out.push_back(fmt::format("{}:{}", r.File, r.Label));
    }
    return out;
  };
  EXPECT_EQ(sections({"Staged", "Staged", "Unstaged"}),
            (std::vector<std::string>{"0:Staged changes", "2:Unstaged changes"}));
  // A heading appears where a file's layer is not empty and differs from that of the file before.
  // The file without a layer gets none, yet it breaks the run, so Staged is announced again.
  EXPECT_EQ(sections({"Staged", "", "Staged"}),
            (std::vector<std::string>{"0:Staged changes", "2:Staged changes"}));
  EXPECT_EQ(sections({"", ""}), std::vector<std::string>{});
}

// Old lines L0…L(n-1); the new side changes the lines at `at`.
Input withChanges(int n, std::vector<int> at) {
  std::string old_text = numbered(0, n);
  std::string new_text;
  for (int i = 0; i < n; ++i) {
    bool c = std::find(at.begin(), at.end(), i) != at.end();
    // Lines are replaced one for one, so an unchanged line has the same number on both sides:
    // withChanges(3, {1}) turns L0, L1, L2 into L0, X1, L2.
    new_text += (c ? "X" : "L") + std::to_string(i) + "\n";
  }
  return changed("f.go", old_text, new_text);
}

TEST(Build, FoldSizes) {
  struct Case {
    const char* name;
    Input in;
    std::vector<std::string> unified;  // kinds only
  };
  // Three lines of context stay beside a change, and a fold must hide at least two lines. A run of
  // 4 at the top would hide one and is shown whole; a run of 5 hides two. Between two changes both
  // ends keep three, so 7 is shown and 8 hides L4 and L5, and the second hunk starts at L6,
  // written as 7. A changed line takes two rows in unified.
  const std::vector<Case> cases = {
      {"top run of 4 shown whole",
       withChanges(5, {4}),
       {"file f.go", "hunk @@ -1,5 +1,5 @@", "line", "line", "line", "line", "line", "line"}},
      {"top run of 5 folds 2",
       withChanges(6, {5}),
       {"file f.go", "gap", "hunk @@ -3,4 +3,4 @@", "line", "line", "line", "line", "line"}},
      {"end run of 4 shown whole",
       withChanges(5, {0}),
       {"file f.go", "hunk @@ -1,5 +1,5 @@", "line", "line", "line", "line", "line", "line"}},
      {"end run of 5 folds 2",
       withChanges(6, {0}),
       {"file f.go", "hunk @@ -1,4 +1,4 @@", "line", "line", "line", "line", "line", "gap"}},
      {"middle run of 7 shown whole",
       withChanges(9, {0, 8}),
       {"file f.go", "hunk @@ -1,9 +1,9 @@", "line", "line", "line", "line", "line", "line", "line", "line",
        "line", "line", "line"}},
      {"middle run of 8 folds 2",
       withChanges(10, {0, 9}),
       {"file f.go", "hunk @@ -1,4 +1,4 @@", "line", "line", "line", "line", "line", "gap",
        "hunk @@ -7,4 +7,4 @@", "line", "line", "line", "line", "line"}},
  };
  for (const Case& c : cases) {
    Model m = Build({c.in}, false, {});
    EXPECT_EQ(kinds(m.Unified), c.unified) << c.name;
    // Both layouts fold the same lines under the same headers.
    std::vector<std::string> split_headers, unified_headers;
    for (const Row& r : m.Split)
      if (r.Kind == "hunk" || r.Kind == "gap") split_headers.push_back(show(r));
    for (const Row& r : m.Unified)
      if (r.Kind == "hunk" || r.Kind == "gap") unified_headers.push_back(show(r));
    EXPECT_EQ(split_headers, unified_headers) << c.name;
  }
}

TEST(Build, GapRowsAndOpeningAFold) {
  Input in = withChanges(20, {10});
  Model closed = Build({in}, false, {});
  EXPECT_EQ(show(closed.Unified),
            (std::vector<std::string>{
                "file f0 f.go", "gap f0 o0 n0 g0 N7", "hunk f0 @@ -8,7 +8,7 @@", "line f0 o7 n7 h-1 p-1 g-1",
                "line f0 o8 n8 h-1 p-1 g-1", "line f0 o9 n9 h-1 p-1 g-1", "line f0 o10 n-1 h0 p10 g-1 *",
                "line f0 o-1 n10 h0 p10 g-1 *", "line f0 o11 n11 h-1 p-1 g-1", "line f0 o12 n12 h-1 p-1 g-1",
                "line f0 o13 n13 h-1 p-1 g-1", "gap f0 o14 n14 g14 N6"}));
  // The key is the path, a zero byte and the fold's first new-side line. The literal is split
  // because "\014" would be read as one octal escape, and the length is passed because a plain C
  // string would end at the zero byte.
  EXPECT_EQ(FoldKey(14, in), std::string("f.go\0"
                                         "14",
                                         7));
  Input layered = in;
  layered.Layer = "Staged";
  // A layer goes in front with its own zero byte: 6 + 1 + 4 + 1 + 1 makes 13 bytes. An empty layer
  // adds nothing, not even the separator.
  EXPECT_EQ(FoldKey(0, layered), std::string("Staged\0f.go\0"
                                             "0",
                                             13));

  // Just the first entry opens a fold. A false value leaves its fold closed, and a key whose tail
  // is not a line number is ignored.
  OpenSet open{{FoldKey(14, in), true}, {FoldKey(0, in), false}, {std::string("f.go\0x", 6), true}};
  Model opened = Build({in}, false, open);
  std::vector<std::string> rows = show(opened.Unified);
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(rows[1], "gap f0 o0 n0 g0 N7");
  // The six opened lines join the hunk next to them, whose length grows from 7 to 13; the top fold
  // stays shut.
  EXPECT_EQ(rows[2], "hunk f0 @@ -8,13 +8,13 @@");
  EXPECT_EQ(rows[10], "line f0 o13 n13 h-1 p-1 g-1");
  // Lines out of an opened fold keep the fold's number in g, here 14, which sets them apart from
  // ordinary context at g-1.
  EXPECT_EQ(rows[11], "line f0 o14 n14 h-1 p-1 g14");
  EXPECT_EQ(rows[16], "line f0 o19 n19 h-1 p-1 g14");
  std::vector<std::string> split = show(opened.Split);
  EXPECT_EQ(split[2], "hunk f0 @@ -8,13 +8,13 @@");
  EXPECT_EQ(split.back(), "line f0 o19 n19 h-1 p-1 g14");

  // A key for the same path in another layer opens nothing here.
  Model other = Build({in}, false, {{FoldKey(14, layered), true}});
  EXPECT_EQ(show(other.Unified), show(closed.Unified));
}

TEST(Build, OpeningAMiddleFoldMergesItsPieces) {
  Input in = withChanges(10, {0, 9});
  // Unified: L0 removed, X0 added, L1…L8 unchanged, L9 removed, X9 added; the fold hides
  // L4 and L5, whose first new-side line is 4.
  Model m = Build({in}, false, {{FoldKey(4, in), true}});
  std::vector<std::string> rows = show(m.Unified);
  ASSERT_EQ(rows.size(), 14u);
  // Opening the fold removes the gap row and the second header: 4 lines, the 2 hidden ones and 4
  // more become one hunk of 10.
  EXPECT_EQ(rows[1], "hunk f0 @@ -1,10 +1,10 @@");
  EXPECT_EQ(rows[6], "line f0 o3 n3 h-1 p-1 g-1");
  EXPECT_EQ(rows[7], "line f0 o4 n4 h-1 p-1 g4");
  EXPECT_EQ(rows[8], "line f0 o5 n5 h-1 p-1 g4");
  EXPECT_EQ(rows[9], "line f0 o6 n6 h-1 p-1 g-1");
  std::vector<std::string> split = show(m.Split);
  ASSERT_EQ(split.size(), 12u);
  EXPECT_EQ(split[1], "hunk f0 @@ -1,10 +1,10 @@");
  EXPECT_EQ(split[6], "line f0 o4 n4 h-1 p-1 g4");
}

TEST(Build, FullShowsWholeFiles) {
  Model m = Build({withChanges(30, {3, 20}), changed("same", numbered(0, 9), numbered(0, 9))}, true, {});
  for (const Row& r : m.Unified) {
    EXPECT_NE(r.Kind, "hunk");
    EXPECT_NE(r.Kind, "gap");
  }
  size_t lines = 0;
  for (const Row& r : m.Split) lines += r.Kind == "line";
  // Split puts a replaced line and its replacement on one row, so the count equals the lines of a
  // side. Unified would have two rows more, one for each change.
  EXPECT_EQ(lines, 30u + 9u);
}

TEST(DisplayLine, Table) {
  const std::string ell = "\xE2\x80\xA6";
  struct Case {
    const char* name;
    std::string in, want;
  };
  // A tab becomes four spaces, and the limit of 2000 bytes applies after that, with the ellipsis
  // added on top: 501 tabs make 2004 bytes and are cut. A character split by the cut is dropped
  // whole, which leaves 1999 bytes. Invalid bytes are dropped just when a cut happens, and the
  // byte dropped still counted toward the 2000.
  const std::vector<Case> cases = {
      {"short", "a\tb", "a    b"},
      {"2000 bytes", std::string(2000, 'x'), std::string(2000, 'x')},
      {"2001 bytes", std::string(2001, 'x'), std::string(2000, 'x') + ell},
      {"500 tabs", std::string(500, '\t'), std::string(2000, ' ')},
      {"501 tabs", std::string(501, '\t'), std::string(2000, ' ') + ell},
      {"character cut in two", std::string(1999, 'a') + "\xC3\xA9zz", std::string(1999, 'a') + ell},
      {"invalid bytes kept when nothing is cut",
       "a\xFF"
       "b",
       "a\xFF"
       "b"},
      {"invalid bytes dropped when cut", "\xFF" + std::string(2000, 'b'), std::string(1999, 'b') + ell},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayLine(c.in), c.want) << c.name;
}

TEST(Build, DisplayColumns) {
  struct Case {
    const char* name;
    std::string old_text, new_text;
    int64_t want;
  };
  // The result is the widest line of either side as displayed. A tab adds 4, a wide character 2
  // and an undecodable byte 2, so the line with two tabs is 4 + 8 + 4 + 2 = 18. A cut line is 2000
  // columns plus 2 for the ellipsis.
  const std::vector<Case> cases = {
      {"ascii", "abc\n", "abcdef\n", 6},
      {"tab", "\tx\n", "", 5},
      {"wide characters", "\xE6\x97\xA5\xE6\x9C\xAC\n", "a\n", 4},
      {"undecodable byte", "\xFF\xFE\n", "", 4},
      {"cut line", std::string(3000, 'x') + "\n", "", 2002},
      {"tabs in a longer line", "\tabcdefgh\tij\n", "", 18},
      {"wide character past eight bytes", "abcdefghij\xE6\x97\xA5\n", "", 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Build({changed("f", c.old_text, c.new_text)}, false, {}).DisplayColumns, c.want) << c.name;
  }
}

std::vector<Input> review(int files, int changed_file = -1, const std::string& tag = "X") {
  std::vector<Input> out;
  for (int i = 0; i < files; ++i) {
    // Integer division puts the odd file in the second half: of 3 files one is Staged and two are
    // Unstaged.
    std::string layer = i < files / 2 ? "Staged" : "Unstaged";
    std::string new_text = numbered(0, 40);
    // Overwrites the "L0" of the first line, so files differ from their old side there alone.
    // Passing another tag for one file changes its text but not the shape of its hunk.
    new_text.replace(0, 2, i == changed_file ? tag : "Y");
    out.push_back(changed("src/f" + std::to_string(i) + ".cc", numbered(0, 40), new_text, layer));
  }
  return out;
}

// The number of files the cached build made anew (rather than reused from `before`).
int rebuilt(const Cache* before, const Cache& after) {
  int n = 0;
  for (const auto& [key, entry] : after) {
    // An entry counts when its key is new or its model is not the one held before. Entries found
    // just in the earlier cache are not counted, so dropping files gives 0.
    if (before == nullptr || !before->contains(key) || before->at(key).model != entry.model) ++n;
  }
  return n;
}

TEST(BuildCached, LabelsOutliveInputsCacheAndMoves) {
  // The rows view labels the model keeps: they hold once the inputs and the cache that built
  // the model are gone, and after the model is moved and copied.
  Model kept;
  std::vector<std::string> expected;
  {
    std::vector<Input> in = review(3);
    in[1].Note = "binary file";
    Model plain = Build(in, false, {});
    // The expected rows are copied into strings, so they do not depend on the labels of a model
    // that ends with this block.
    for (const Row& r : plain.Unified) expected.push_back(fmt::format("{} {}", r.Kind, r.Label));
    auto built = BuildCached(in, false, {}, nullptr);
    Model moved = std::move(built.first);
    // The copy is taken from an already moved model, so the kept rows have been through both
    // operations when they are read.
    kept = moved;
  }
  std::vector<std::string> got;
  for (const Row& r : kept.Unified) got.push_back(fmt::format("{} {}", r.Kind, r.Label));
  EXPECT_EQ(got, expected);
  EXPECT_NE(std::find(got.begin(), got.end(), "note binary file"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "section Staged changes"), got.end());
  EXPECT_TRUE(
      std::any_of(got.begin(), got.end(), [](const std::string& g) { return g.starts_with("hunk @@ -"); }));
}

TEST(BuildCached, RebuildsOnlyWhatChanged) {
  std::vector<Input> in = review(6);
  auto [first, cache1] = BuildCached(in, false, {}, nullptr);
  EXPECT_EQ(rebuilt(nullptr, cache1), 6);
  Model plain = Build(in, false, {});
  EXPECT_EQ(first.Split, plain.Split);
  EXPECT_EQ(first.Unified, plain.Unified);
  EXPECT_EQ(first.DisplayColumns, plain.DisplayColumns);
  // A cached build has the same rows as a plain one but a key of its own, so keys may be compared
  // between cached builds and not across the two functions.
  EXPECT_NE(first.Key, plain.Key);
  EXPECT_EQ(first.Key.size(), 64u);

  auto [same, cache2] = BuildCached(in, false, {}, &cache1);
  EXPECT_EQ(rebuilt(&cache1, cache2), 0);
  EXPECT_EQ(same.Key, first.Key);
  EXPECT_EQ(same.Unified, first.Unified);

  std::vector<Input> edited = review(6, 4, "Z");
  auto [after_edit, cache3] = BuildCached(edited, false, {}, &cache2);
  EXPECT_EQ(rebuilt(&cache2, cache3), 1);
  EXPECT_EQ(after_edit.Unified, Build(edited, false, {}).Unified);
  EXPECT_NE(after_edit.Key, same.Key);

  auto [full, cache4] = BuildCached(edited, true, {}, &cache3);
  // The full flag is part of what an entry must match, so nothing made for the folded view is
  // reused.
  EXPECT_EQ(rebuilt(&cache3, cache4), 6);
  EXPECT_EQ(full.Split, Build(edited, true, {}).Split);

  // Opening one fold of one file rebuilds every file.
  OpenSet open{{FoldKey(5, edited[0]), true}};
  // This and the builds below start from cache3, which was made for the folded view; cache4 holds
  // whole-file models and would hide what is being tested.
  auto [opened, cache5] = BuildCached(edited, false, open, &cache3);
  EXPECT_EQ(rebuilt(&cache3, cache5), 6);
  EXPECT_EQ(opened.Unified, Build(edited, false, open).Unified);
  // A closed entry in the open set changes nothing.
  auto [again, cache6] = BuildCached(edited, false, {{"zzz", false}}, &cache3);
  EXPECT_EQ(rebuilt(&cache3, cache6), 0);

  // Files no longer reviewed leave the cache; the sections are recomputed for the new order.
  std::vector<Input> fewer(edited.begin() + 2, edited.end() - 1);
  // The files left are f2, f3 and f4. The Staged heading stood before f0 and now belongs before
  // f2, yet no file is rebuilt, so headings are not part of a cached file.
  auto [smaller, cache7] = BuildCached(fewer, false, {}, &cache3);
  EXPECT_EQ(cache7.size(), 3u);
  EXPECT_EQ(rebuilt(&cache3, cache7), 0);
  EXPECT_EQ(smaller.Split, Build(fewer, false, {}).Split);
  EXPECT_EQ(smaller.Files.size(), 3u);
  EXPECT_EQ(smaller.Files[0]->Path, "src/f2.cc");
}

}  // namespace
}  // namespace oskel::review
