// The rows a model makes on demand, against the whole list laid out row by row (the way the rows
// were kept before they were made on demand), over the layers of a real git repository: folded,
// with folds open, and whole files; built at once and through the cache.
#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "oskel/review/review.h"
#include "support/git_repo.h"

namespace oskel::review {
namespace {
namespace rows {

// ---- the list laid out row by row ----

struct Reference {
  std::vector<Row> split, unified;
  std::deque<std::string> labels;  // what the rows' labels view
};

Row refLine(int64_t file, int64_t o, int64_t n, int64_t hunk, int64_t peer) {
  Row r;
  r.File = static_cast<int32_t>(file);
  r.Old = static_cast<int32_t>(o);
  r.New = static_cast<int32_t>(n);
  r.Kind = "line";
  r.Gap = -1;
  r.Changed = hunk != -1;
  r.Hunk = static_cast<int32_t>(hunk);
  r.Peer = static_cast<int32_t>(peer);
  return r;
}

Row refHeading(int64_t file, const char* kind, std::string_view label, int32_t peer) {
  Row r;
  r.File = static_cast<int32_t>(file);
  r.Kind = kind;
  r.Label = label;
  r.Peer = peer;
  return r;
}

std::string refSide(int64_t start, int64_t count) {
  if (count == 1) return fmt::format("{}", start + 1);
  return fmt::format("{},{}", count > 0 ? start + 1 : start, count);
}

// Every line of the file as rows, one list per layout.
void refLineRows(const File& f, int64_t index, std::vector<Row>& unified, std::vector<Row>& split) {
  int64_t o = 0, n = 0;
  for (size_t hi = 0; hi < f.Hunks.size(); ++hi) {
    const linediff::Hunk& h = f.Hunks[hi];
    const auto idx = static_cast<int64_t>(hi);
    const int64_t m = std::min(h.ALen, h.BLen);
    for (; o < h.A; ++o, ++n) {
      unified.push_back(refLine(index, o, n, -1, -1));
      split.push_back(refLine(index, o, n, -1, -1));
    }
    for (int64_t k = 0; k < h.ALen; ++k)
      unified.push_back(refLine(index, h.A + k, -1, idx, k < m ? h.B + k : -1));
    for (int64_t k = 0; k < h.BLen; ++k)
      unified.push_back(refLine(index, -1, h.B + k, idx, k < m ? h.A + k : -1));
    for (int64_t k = 0; k < std::max(h.ALen, h.BLen); ++k)
      split.push_back(refLine(index, k < h.ALen ? h.A + k : -1, k < h.BLen ? h.B + k : -1, idx, -1));
    o = h.A + h.ALen;
    n = h.B + h.BLen;
  }
  for (; o < static_cast<int64_t>(f.OldLines.size()); ++o, ++n) {
    unified.push_back(refLine(index, o, n, -1, -1));
    split.push_back(refLine(index, o, n, -1, -1));
  }
}

// Folds one layout's line rows of a file into `out`: runs of unchanged lines but three lines of
// context on each side become one gap row, unless their fold is open; a hunk row heads every
// piece between closed folds that holds a change.
void fold(std::vector<Row> rows, int64_t index, bool full, const std::set<int64_t>& open,
          std::vector<Row>& out, std::deque<std::string>& labels) {
  if (full) {
    out.insert(out.end(), rows.begin(), rows.end());
    return;
  }
  const size_t len = rows.size();
  std::vector<int64_t> old_before(len + 1, 0), new_before(len + 1, 0);
  for (size_t p = 0; p < len; ++p) {
    old_before[p + 1] = old_before[p] + (rows[p].Old != -1);
    new_before[p + 1] = new_before[p] + (rows[p].New != -1);
  }
  struct Closed {
    size_t start, end;
    int64_t number;
  };
  std::vector<Closed> closed;
  for (size_t s = 0; s < len;) {
    if (rows[s].Hunk != -1) {
      ++s;
      continue;
    }
    size_t e = s;
    while (e < len && rows[e].Hunk == -1) ++e;
    const int64_t start = s > 0 ? static_cast<int64_t>(s) + 3 : static_cast<int64_t>(s);
    const int64_t end = e < len ? static_cast<int64_t>(e) - 3 : static_cast<int64_t>(e);
    if (end - start >= 2) {
      const int64_t number = new_before[static_cast<size_t>(start)];
      if (open.contains(number)) {
        for (int64_t p = start; p < end; ++p) rows[static_cast<size_t>(p)].Gap = static_cast<int32_t>(number);
      } else {
        closed.push_back({static_cast<size_t>(start), static_cast<size_t>(end), number});
      }
    }
    s = e;
  }
  size_t piece = 0;
  for (size_t c = 0; c <= closed.size(); ++c) {
    const size_t piece_end = c < closed.size() ? closed[c].start : len;
    bool changed = false;
    for (size_t p = piece; p < piece_end; ++p) changed = changed || rows[p].Hunk != -1;
    if (changed) {
      labels.push_back(fmt::format("@@ -{} +{} @@",
                                   refSide(old_before[piece], old_before[piece_end] - old_before[piece]),
                                   refSide(new_before[piece], new_before[piece_end] - new_before[piece])));
      Row h = refHeading(index, "hunk", labels.back(), -1);
      h.Gap = -1;
      h.Hunk = -1;
      out.push_back(h);
    }
    out.insert(out.end(), rows.begin() + static_cast<ptrdiff_t>(piece),
               rows.begin() + static_cast<ptrdiff_t>(piece_end));
    if (c < closed.size()) {
      Row g;
      g.File = static_cast<int32_t>(index);
      g.Old = rows[closed[c].start].Old;
      g.New = rows[closed[c].start].New;
      g.Kind = "gap";
      g.Gap = static_cast<int32_t>(closed[c].number);
      g.N = static_cast<int32_t>(closed[c].end - closed[c].start);
      g.Hunk = -1;
      g.Peer = -1;
      out.push_back(g);
      piece = closed[c].end;
    }
  }
}

// The open fold numbers of a file.
std::set<int64_t> refOpened(const OpenSet& open, const Input& in) {
  std::string prefix = FoldKey(0, in);
  prefix.pop_back();
  std::set<int64_t> out;
  for (const auto& [key, value] : open) {
    if (!value || !key.starts_with(prefix)) continue;
    const std::string number = key.substr(prefix.size());
    if (!number.empty() &&
        std::all_of(number.begin(), number.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
      out.insert(std::stoll(number));
  }
  return out;
}

// The whole list of both layouts of `model`'s files, laid out row by row.
void layOut(const Model& model, bool full, const OpenSet& open, Reference& ref) {
  std::string prev;
  for (size_t i = 0; i < model.Files.size(); ++i) {
    const File& f = *model.Files[i];
    const auto index = static_cast<int64_t>(i);
    if (!f.Layer.empty() && f.Layer != prev) {
      ref.labels.push_back(f.Layer + " changes");
      for (auto* list : {&ref.split, &ref.unified})
        list->push_back(refHeading(index, "section", ref.labels.back(), -1));
    }
    prev = f.Layer;
    for (auto* list : {&ref.split, &ref.unified}) list->push_back(refHeading(index, "file", f.Path, 0));
    if (!f.Note.empty()) {
      for (auto* list : {&ref.split, &ref.unified}) list->push_back(refHeading(index, "note", f.Note, 0));
      continue;
    }
    std::vector<Row> unified, split;
    refLineRows(f, index, unified, split);
    const std::set<int64_t> folds = full ? std::set<int64_t>{} : refOpened(open, f);
    fold(unified, index, full, folds, ref.unified, ref.labels);
    fold(split, index, full, folds, ref.split, ref.labels);
    if (f.TrailingNewlineChanged || f.Hunks.empty()) {
      const char* label = !f.NewExists               ? "File deleted"
                          : !f.OldExists             ? "New empty file"
                          : f.TrailingNewlineChanged ? "Trailing newline changed"
                                                     : "File metadata changed";
      for (auto* list : {&ref.split, &ref.unified}) list->push_back(refHeading(index, "note", label, 0));
    }
  }
}

std::string showAll(const Row& r) {
  return fmt::format("{} f{} o{} n{} g{} N{} h{} p{} {} {}", r.Kind, r.File, r.Old, r.New, r.Gap, r.N, r.Hunk,
                     r.Peer, r.Changed, r.Label);
}

// The rows made on demand equal the reference, read in order, backwards and by index.
void expectSame(const Rows& rows, const std::vector<Row>& want, const std::string& what) {
  ASSERT_EQ(rows.size(), want.size()) << what;
  size_t i = 0;
  for (const Row& r : rows) {
    ASSERT_EQ(showAll(r), showAll(want[i])) << what << " row " << i;
    ++i;
  }
  for (size_t j = want.size(); j-- > 0;) ASSERT_EQ(rows[j], want[j]) << what << " row " << j;
  for (size_t j = 0; j < want.size(); j += 7) ASSERT_EQ(*(rows.begin() + static_cast<ptrdiff_t>(j)), want[j]);
  EXPECT_TRUE(rows == want) << what;
}

// ---- the repository ----

std::string counted(int from, int to, const std::string& tag) {
  std::string out;
  for (int i = from; i < to; ++i) out += fmt::format("{} line {}\n", tag, i);
  return out;
}

// A repository whose HEAD, index and work tree differ in many shapes: hunks near the start, the
// end and each other, long unchanged runs, pure insertions and removals, a file added, one
// deleted and one whose last line feed went.
struct Repo {
  support::GitRepo git;

  Repo() {
    git.Init();
    git.Write("a.go", counted(0, 120, "a"));
    git.Write("b.go", counted(0, 40, "b"));
    git.Write("c.txt", counted(0, 30, "c"));
    git.Write("gone.txt", counted(0, 12, "g"));
    git.Write("nl.txt", counted(0, 8, "n"));
    git.Write("same.txt", counted(0, 5, "s"));
    git.CommitAll("base");
    // Staged: a.go changed near the top, in the middle and at the end; b.go at both ends.
    std::string a = counted(0, 120, "a");
    a.replace(a.find("a line 1\n"), 9, "A LINE 1\nA NEW LINE\n");
    a.replace(a.find("a line 60\n"), 10, "");
    a.replace(a.find("a line 61\n"), 10, "A LINE 61\n");
    a += "a tail\n";
    git.Write("a.go", a);
    git.Write("b.go", "b head\n" + counted(1, 39, "b"));
    git.Write("added.txt", counted(0, 9, "x"));
    git.Add();
    // Unstaged: more changes on top, some near the staged ones.
    a.replace(a.find("a line 30\n"), 10, "A LINE 30\nA LINE 30b\nA LINE 30c\n");
    a.replace(a.find("a line 33\n"), 10, "A LINE 33\n");
    a.replace(a.find("a line 100\n"), 22, "");
    git.Write("a.go", a);
    std::string c = counted(0, 30, "c");
    c.replace(c.find("c line 14\n"), 10, "C LINE 14\n");
    git.Write("c.txt", c);
    git.Remove("gone.txt");
    std::string nl = counted(0, 8, "n");
    nl.pop_back();
    git.Write("nl.txt", nl);
  }

  // The text of `path` at HEAD (rev ""), in the index (rev ":") or in the work tree (rev "wt").
  std::pair<std::string, bool> text(const std::string& rev, const std::string& path) {
    if (rev == "wt") {
      auto t = base::ReadFile(git.Join(path));
      return {t ? *t : std::string(), t.has_value()};
    }
    auto r = git.Run({"show", (rev.empty() ? "HEAD:" : rev) + path});
    return {r.out, r.Success()};
  }

  std::vector<Input> layer(const std::string& name, const std::string& from, const std::string& to) {
    std::vector<Input> out;
    std::string names =
        from.empty() ? git.Git("diff", "--cached", "--name-only") : git.Git("diff", "--name-only");
    std::vector<std::string> paths;
    for (size_t at = 0; at < names.size();) {
      size_t end = names.find('\n', at);
      paths.push_back(names.substr(at, end - at));
      at = end + 1;
    }
    for (const std::string& p : paths) {
      Input in;
      in.Path = p;
      in.Layer = name;
      auto [o, oe] = text(from, p);
      auto [n, ne] = text(to, p);
      in.Old = o;
      in.OldExists = oe;
      in.New = n;
      in.NewExists = ne;
      out.push_back(std::move(in));
    }
    return out;
  }

  std::vector<Input> inputs() {
    std::vector<Input> all = layer("Staged", "", ":");
    std::vector<Input> unstaged = layer("Unstaged", ":", "wt");
    all.insert(all.end(), unstaged.begin(), unstaged.end());
    Input note;
    note.Path = "big.bin";
    note.Layer = "Unstaged";
    note.Note = "Binary or non-UTF-8 file; text preview omitted";
    all.push_back(note);
    // A file whose texts are equal, as a mode change shows.
    all.push_back(Input{"same.txt", counted(0, 5, "s"), counted(0, 5, "s"), "", true, true, "Unstaged"});
    return all;
  }
};

// Every fold key of a folded model, from its gap rows.
OpenSet everyFold(const Model& m) {
  OpenSet open;
  for (const Row& r : m.Unified)
    if (r.Kind == "gap") open[FoldKey(r.Gap, *m.Files[static_cast<size_t>(r.File)])] = true;
  return open;
}

TEST(Rows, MadeOnDemandEqualTheListLaidOutRowByRow) {
  Repo repo;
  const std::vector<Input> in = repo.inputs();
  ASSERT_GE(in.size(), 8u);

  Model folded = Build(in, false, {});
  const OpenSet all = everyFold(folded);
  ASSERT_GE(all.size(), 4u);
  OpenSet some;
  bool take = true;
  for (const auto& [key, value] : all) {
    if (take) some[key] = value;
    take = !take;
  }
  struct Case {
    const char* name;
    bool full;
    OpenSet open;
  } cases[] = {{"folded", false, {}},
               {"every other fold open", false, some},
               {"every fold open", false, all},
               {"whole files", true, {}}};
  size_t gaps = 0, hunks = 0;
  for (const Case& c : cases) {
    Model m = Build(in, c.full, c.open);
    Reference ref;
    layOut(m, c.full, c.open, ref);
    expectSame(m.Unified, ref.unified, std::string(c.name) + " unified");
    expectSame(m.Split, ref.split, std::string(c.name) + " split");
    for (const Row& r : ref.unified) {
      gaps += r.Kind == "gap";
      hunks += r.Kind == "hunk";
    }
    // Through the cache: cold, then warm with one file changed.
    auto [cold, cache] = BuildCached(in, c.full, c.open, nullptr);
    expectSame(cold.Unified, ref.unified, std::string(c.name) + " cached unified");
    expectSame(cold.Split, ref.split, std::string(c.name) + " cached split");
    std::vector<Input> edited = in;
    edited[1].New = std::string(edited[1].New) + "one more line\n";
    Model plain = Build(edited, c.full, c.open);
    Reference eref;
    layOut(plain, c.full, c.open, eref);
    auto warm = BuildCached(edited, c.full, c.open, &cache);
    expectSame(warm.first.Unified, eref.unified, std::string(c.name) + " warm unified");
    expectSame(warm.first.Split, eref.split, std::string(c.name) + " warm split");
    // Read through one cursor, in order, backwards and by jumps, and with a cursor another list
    // left: the same rows.
    Rows::Cursor cursor;
    for (const auto* list : {&m.Unified, &m.Split}) {
      const std::vector<Row>& want = list == &m.Unified ? ref.unified : ref.split;
      ASSERT_EQ(list->size(), want.size());
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(list->at(i, cursor), want[i]) << c.name << " row " << i;
      for (size_t i = want.size(); i-- > 0;)
        ASSERT_EQ(list->at(i, cursor), want[i]) << c.name << " row " << i;
      for (size_t i = 0, k = 0; k < want.size(); ++k, i = (i + 7919) % want.size())
        ASSERT_EQ(list->at(i, cursor), want[i]) << c.name << " row " << i;
    }
    // A copy of the model reads the same rows after the original is gone.
    auto copy = std::make_unique<Model>(m);
    m = Model{};
    expectSame(copy->Unified, ref.unified, std::string(c.name) + " copied unified");
  }
  // The fixture reaches the shapes that matter: folds and hunk rows in the folded lists.
  EXPECT_GT(gaps, 0u);
  EXPECT_GT(hunks, 0u);
}

TEST(Rows, HoldFarLessThanTheRowsTheyMake) {
  std::vector<Input> in;
  for (int f = 0; f < 20; ++f) {
    std::string o = counted(0, 400, "l"), n = o;
    for (int at : {50, 150, 250, 350}) {
      const std::string line = fmt::format("l line {}\n", at);
      n.replace(n.find(line), line.size(), fmt::format("L LINE {}\n", at));
    }
    in.push_back(Input{fmt::format("f{}.go", f), o, n, "", true, true, ""});
  }
  Model m = Build(in, true, {});
  ASSERT_GT(m.Unified.size(), 8000u);
  EXPECT_LT(m.Unified.memoryBytes() * 20, m.Unified.size() * sizeof(Row));
}

}  // namespace rows
}  // namespace
}  // namespace oskel::review
