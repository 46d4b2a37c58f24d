// Replace in files on real files: the plan's refusals, templates, edits of open buffers and the
// guarded rewrite that keeps every byte outside the replaced spans.
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/file.h"
#include "oskel/editor/editor.h"
#include "oskel/search/search.h"
#include "support/temp_dir.h"

namespace oskel::search {
namespace {

constexpr char kChanged[] = "file changed since search; refresh before replacing";

// Searches the folder and returns the file with that relative path (fails the test if absent).
File searched(const std::string& folder, const std::string& rel, const Options& o,
              const std::map<std::string, std::string>& buffers = {}) {
  auto [res, err] = search::Run({}, folder, buffers, o);
  EXPECT_FALSE(err) << err->Message();
  for (const File& f : res.Files) {
    if (f.Rel == rel) return f;
  }
  ADD_FAILURE() << "no matches in " << rel;
  return {};
}

Options query(std::string q, bool regex = false) {
  Options o;
  o.Query = std::move(q);
  o.Regex = regex;
  o.MatchCase = true;
  return o;
}

TEST(Replace, TemplatesTable) {
  struct Case {
    const char* text;
    const char* query;
    bool regex;
    const char* tmpl;
    const char* want;
  } cases[] = {
      {"foo-bar x", "(\\w+)-(\\w+)", true, "${2}-${1}", "bar-foo x"},
      {"foo-bar x", "(\\w+)-(\\w+)", true, "$3", " x"},
      {"foo-bar x", "(\\w+)-(\\w+)", true, "$$", "$ x"},
      {"foo-bar x", "(\\w+)-(\\w+)", true, "$1x", " x"},  // the group named 1x does not exist
      {"foo-bar x", "foo-bar", false, "$1", "$1 x"},      // literal: inserted as typed
      {"foo-bar x", "foo-bar", false, "$$", "$$ x"},
      // Named groups, braced or not; a name runs over letters, digits and "_".
      {"foo-42 x", "(?P<word>\\w+)-(?P<num>\\d+)", true, "${num}:${word}", "42:foo x"},
      {"foo-42 x", "(?P<word>[a-z]+)-(?P<num>\\d+)", true, "$num.$word", "42.foo x"},
      {"foo-42 x", "(?P<word>[a-z]+)-(?P<num>\\d+)", true, "$num_$word", "foo x"},  // group "num_"
      {"foo-42 x", "(?P<word>[a-z]+)-(?P<num>\\d+)", true, "${num}_${0}", "42_foo-42 x"},
      {"foo-42 x", "(?P<word>[a-z]+)-(?P<num>\\d+)", true, "${nope}|${2}", "|42 x"},
      {"foo x", "(?P<a>foo)|(?P<b>bar)", true, "[${a}${b}]", "[foo] x"},         // b took no part
      {"foo-42 x", "(?P<word>[a-z]+)-(?P<num>\\d+)", true, "${num", "${num x"},  // unclosed: kept
      {"foo-42 x", "foo-42", false, "${num}", "${num} x"},
  };
  for (const auto& c : cases) {
    support::TempDir dir;
    dir.Write("a.txt", c.text);
    Options o = query(c.query, c.regex);
    File f = searched(dir.Path(), "a.txt", o);
    auto n = ReplaceFile(dir.Path(), c.tmpl, -1, f, o);
    ASSERT_TRUE(n) << c.tmpl << ": " << n.error().Message();
    EXPECT_EQ(*n, 1);
    EXPECT_EQ(*base::ReadFile(dir.Join("a.txt")), c.want) << c.tmpl;
  }
}

TEST(Replace, KeepsEveryByteOutsideTheSpansModeAndByteOrderMark) {
  support::TempDir dir;
  const std::string bom = "\xEF\xBB\xBF";
  // Mixed line ends: only the replaced spans change; inserted line breaks get CR LF.
  struct Case {
    std::string before, tmpl, after;
  } cases[] = {
      {bom + "a foo\r\nb foo\nc\r\n", "x\ny", bom + "a x\r\ny\r\nb x\r\ny\nc\r\n"},
      {"foo\r\nfoo\r\n", "bar", "bar\r\nbar\r\n"},  // CR LF stays CR LF
      {"foo\nfoo\n", "b\nr", "b\nr\nb\nr\n"},       // LF stays LF
      {"x\rfoo\r\n", "y", "x\ry\r\n"},              // a lone CR is an ordinary byte
  };
  for (const auto& c : cases) {
    std::string path = dir.Write("m.txt", c.before);
    ASSERT_TRUE(base::Chmod(path, 0640));
    // The mode as the platform keeps 0640 (on Windows: not read-only).
    uint32_t mode = base::Stat(path)->mode & 0777;
    Options o = query("foo");
    File f = searched(dir.Path(), "m.txt", o);
    auto n = ReplaceFile(dir.Path(), c.tmpl, -1, f, o);
    ASSERT_TRUE(n) << n.error().Message();
    EXPECT_EQ(*base::ReadFile(path), c.after);
    EXPECT_EQ(base::Stat(path)->mode & 0777, mode);
  }
  // A match that spans a CR LF line end replaces the CR too.
  std::string path = dir.Write("span.txt", "a\r\nb\r\nc");
  Options o = query("a\\nb", true);
  File f = searched(dir.Path(), "span.txt", o);
  ASSERT_TRUE(ReplaceFile(dir.Path(), "X", -1, f, o));
  EXPECT_EQ(*base::ReadFile(path), "X\r\nc");
  // No temporary sibling is left behind.
  EXPECT_EQ(base::ReadDir(dir.Path())->size(), 2u);
}

TEST(Replace, ChangedFilesAreRefusedUntouched) {
  support::TempDir dir;
  std::string path = dir.Write("a.txt", "one foo\ntwo\n");
  Options o = query("foo");
  File f = searched(dir.Path(), "a.txt", o);
  // Edited outside every match after the search.
  ASSERT_TRUE(base::WriteFile(path, "one foo\ntwo!\n"));
  auto r = ReplaceFile(dir.Path(), "bar", -1, f, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), kChanged);
  EXPECT_EQ(*base::ReadFile(path), "one foo\ntwo!\n");

  // The guarded save itself refuses bytes that changed between reading and writing.
  editor::SaveRequest req;
  req.Root = dir.Path();
  req.Path = path;
  req.Data = "replaced";
  req.Expected = base::Sha256Hex("what was read before");
  auto st = editor::WriteSave(req);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "file changed on disk; save refused to preserve external changes");
  EXPECT_EQ(*base::ReadFile(path), "one foo\ntwo!\n");
}

TEST(Replace, FilesThatAreNotUtf8AreNeverRewritten) {
  support::TempDir dir;
  std::string padding(9000, 'a');
  struct Case {
    std::string name, data, want_error;
  } cases[] = {
      {"latin1.txt", "caf\xE9 foo\n", "binary file cannot be replaced"},
      {"utf16.txt",
       std::string("\xFF\xFE"
                   "f\0o\0o\0",
                   8),
       "binary file cannot be replaced"},
      // Invalid bytes beyond the binary test's sample: the plan refuses the text.
      {"late.txt", "foo " + padding + "caf\xE9\n", kChanged},
  };
  for (const auto& c : cases) {
    std::string path = dir.Write(c.name, c.data);
    File f;
    f.Path = path;
    f.Rel = c.name;
    base::Sha256 h;
    h.Update(c.data);
    f.Fingerprint = h.Digest();
    Match m;
    m.End = 3;
    m.SetTexts("", "foo", "", "foo");
    f.Matches.push_back(m);
    auto r = ReplaceFile(dir.Path(), "bar", -1, f, query("foo"));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.want_error) << c.name;
    EXPECT_EQ(*base::ReadFile(path), c.data) << c.name;
  }
}

TEST(Replace, PlanRefusals) {
  support::TempDir dir;
  dir.Write("a.txt", "foo foo foo\n");
  Options o = query("foo");
  File f = searched(dir.Path(), "a.txt", o);
  std::string text = "foo foo foo\n";
  struct Case {
    std::string text;
    std::string tmpl;
    int64_t sel;
    File file;
    Options opts;
    std::string want;
  };
  File cut = f;
  cut.Matches.pop_back();  // as when the search's limit cut the file short
  File moved = f;
  moved.Matches[1].Start += 1;
  Options empty = o;
  empty.Query = "";
  Options bad = o;
  bad.Regex = true;
  bad.Query = "(foo";
  std::vector<Case> cases = {
      {"foo foo fox\n", "x", -1, f, o, kChanged},
      {text, std::string(4097, 'x'), -1, f, o, "replacement template exceeds 4096 bytes"},
      {text, "x", 3, f, o, "invalid replacement selection"},
      {text, "x", -2, f, o, "invalid replacement selection"},
      {text, "x", -1, f, empty, "invalid replacement selection"},
      {text, "x", -1, cut, o, "match changed or results incomplete; refresh before replacing"},
      {text, "x", -1, moved, o, "match changed; refresh before replacing"},
      {text, "x", -1, f, bad, "missing ): (?m)(foo"},
  };
  for (const auto& c : cases) {
    auto r = ReplacementText(c.text, c.tmpl, c.sel, c.file, c.opts);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
  // Only the selected match changes, even where the same text occurs elsewhere.
  auto one = ReplacementText(text, "X", 1, f, o);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, "foo X foo\n");
  EXPECT_EQ(one->second, 1);
}

// The bounds of a replace: the capture plan (64 MiB of offsets), the expansion of the searched text
// (16 MiB) and the bytes written back with CR LF line breaks (16 MiB). A refused file is left as it
// was; one just within the bounds is rewritten.
TEST(Replace, SizeLimits) {
  support::TempDir dir;
  // 208 capture groups keep the plan within 64 MiB; 209 may not.
  auto groups = [](int n) {
    std::string q;
    for (int i = 0; i < n; ++i) q += "(a)?";
    return q + "b";
  };
  dir.Write("g.txt", "ab b\n");
  for (int n : {208, 209}) {
    Options o = query(groups(n), true);
    File f = searched(dir.Path(), "g.txt", o);
    auto r = ReplacementText("ab b\n", "x", -1, f, o);
    if (n == 208) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->first, "x x\n");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), "capture plan may exceed 64 MiB; use fewer regex capture groups");
    }
  }

  // Each match of one byte grows by up to 4095 bytes: 4,000 of them stay within 16 MiB, 4,200
  // may not, and the refusal comes before anything is written.
  const std::string wide(4096, 'y');
  for (int n : {4000, 4200}) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "x\n";
    dir.Write("e.txt", text);
    Options o = query("x");
    File f = searched(dir.Path(), "e.txt", o);
    ASSERT_EQ(static_cast<int>(f.Matches.size()), n);
    auto r = ReplaceFile(dir.Path(), wide, -1, f, o);
    if (n == 4000) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(*r, n);
      EXPECT_EQ(base::ReadFile(dir.Join("e.txt"))->size(), static_cast<size_t>(n) * (wide.size() + 1));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), "replacement expansion may exceed 16 MiB; use a smaller replacement");
      EXPECT_EQ(*base::ReadFile(dir.Join("e.txt")), text);
    }
  }

  // In a CR LF file every inserted line feed is written as CR LF: the searched text stays within
  // 16 MiB, the bytes on disk would not.
  const std::string breaks(4096, '\n');
  std::string crlf;
  for (int i = 0; i < 4000; ++i) crlf += "x\r\n";
  dir.Write("c.txt", crlf);
  Options o = query("x");
  File f = searched(dir.Path(), "c.txt", o);
  auto r = ReplaceFile(dir.Path(), breaks, -1, f, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "encoded replacement exceeds 16 MiB");
  EXPECT_EQ(*base::ReadFile(dir.Join("c.txt")), crlf);
  // Half as many line feeds fit.
  const std::string half(2048, '\n');
  auto ok = ReplaceFile(dir.Path(), half, -1, f, o);
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(base::ReadFile(dir.Join("c.txt"))->size(), 4000u * (2 * half.size() + 2));
}

TEST(Replace, EditsOfOpenBuffers) {
  support::TempDir dir;
  // Offsets count characters: after é a match at byte 3 starts at character 2.
  std::string text = "éxfoo foo";
  Options o = query("foo");
  File f = searched(dir.Path(), "new.txt", o, {{"new.txt", text}});
  ASSERT_EQ(f.Matches[0].Col, 2);
  auto e = ReplacementEdits(text, "bar", -1, f, o);
  ASSERT_TRUE(e) << e.error().Message();
  EXPECT_EQ(e->first, (std::vector<find::Edit>{{2, 5, "bar"}, {6, 9, "bar"}}));

  for (int n : {500, 501}) {
    std::string many;
    for (int i = 0; i < n; ++i) many += "é foo\n";
    File g = searched(dir.Path(), "many.txt", o, {{"many.txt", many}});
    auto edits = ReplacementEdits(many, "x", -1, g, o);
    ASSERT_TRUE(edits);
    EXPECT_EQ(edits->second, n);
    if (n == 500) {
      ASSERT_EQ(edits->first.size(), 500u);
      EXPECT_EQ(edits->first[1], (find::Edit{8, 11, "x"}));
    } else {
      ASSERT_EQ(edits->first.size(), 1u);
      EXPECT_EQ(edits->first[0].Start, 0);
      EXPECT_EQ(edits->first[0].End, 6 * n);
      EXPECT_EQ(edits->first[0].Text.substr(0, 10), "é x\né x\n");
    }
  }
}

TEST(Replace, Previews) {
  Match m;
  m.SetTexts("", "foo-bar", "", "foo-bar");
  m.groups = {0, 7, 0, 3, 4, 7};
  auto re = *find::CompileQuery("(\\w+)-(\\w+)", true, false, true);
  EXPECT_EQ(PreviewReplacement(re, "$2+$1", true, m), "bar+foo");
  EXPECT_EQ(PreviewReplacement(re, "", true, m), "");
  EXPECT_EQ(PreviewReplacement(nullptr, "$1", true, m), "…");
  Match bare = m;
  bare.groups.clear();  // searched without Preview: no groups recorded
  EXPECT_EQ(PreviewReplacement(re, "$1", true, bare), "…");
  std::string longer(300, 'y');
  EXPECT_EQ(PreviewReplacement(nullptr, longer, false, m), std::string(240, 'y') + "…");
  auto plain = *find::CompileQuery("foo", true, false, true);
  EXPECT_EQ(PreviewReplacement(plain, "<$0>", true, m), "<foo-bar>");
  EXPECT_EQ(PreviewReplacement(plain, std::string(3000, 'z'), true, m), "…");  // 3000 × 8 > 16384
}

}  // namespace
}  // namespace oskel::search
