// The stored lexer definitions behind the registry, read through the compressed file system.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

#include "oskel/highlight/compressed_fs.h"
#include "oskel/highlight/lexer.h"

namespace oskel::highlight {
namespace {

// Compresses data in memory into one complete gzip member, so that a test can build its own stored
// files. The window bits 31 are 15 for the largest window plus 16, which makes zlib write a gzip
// header and trailer instead of its own format.
std::string gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives an upper limit for the compressed size, so the single deflate call with
  // Z_FINISH has room to finish. The string is cut down to the bytes really written afterwards.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(CompressedFS, OpensStoredDefinitionsByTheirXmlNames) {
  const CompressedFS& fs = CompressedFS::Default();
  auto f = fs.Open("embedded/plaintext.xml");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ((*f)->Stat().Name(), "plaintext.xml");
  EXPECT_EQ((*f)->Stat().Mode(), 0444u);
  EXPECT_FALSE((*f)->Stat().IsDir());
  std::string all = *(*f)->ReadAll();
  // The size reported is that of the decompressed text, not of the stored gzip data.
  EXPECT_EQ(static_cast<int64_t>(all.size()), (*f)->Stat().Size());
  EXPECT_NE(all.find("<name>plaintext</name>"), std::string::npos);
  ASSERT_TRUE((*f)->Close());
  EXPECT_TRUE((*f)->Close());  // a second close is harmless
  char buf[8];
  // Reading after Close must give the error kFileClosed, not an empty read that would look like
  // the end of the file.
  auto after = (*f)->Read(std::span<char>(buf, sizeof buf));
  ASSERT_FALSE(after);
  EXPECT_TRUE(base::Is(after.error(), kFileClosed));

  // Only ".xml" names are served; the stored ".gz" name and folders are not.
  for (const char* bad : {"embedded/plaintext.xml.gz", "embedded/", "embedded", "/embedded/plaintext.xml",
                          "embedded/../embedded/plaintext.xml", "embedded/nothing.xml"}) {
    // Names are not normalised: a leading slash or a ".." that would lead back to a stored file is
    // refused like a missing one. The error repeats the name just as it was passed in.
    auto r = fs.Open(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(base::Is(r.error(), base::kNotExist)) << bad;
    EXPECT_EQ(r.error().Message(), std::string("open ") + bad + ": file does not exist");
  }
  // Every stored name is a gzip definition: 193 from chroma and those written here.
  auto names = fs.StoredNames();
  EXPECT_GE(names.size(), 199u);
  // The listed names are the stored ones, ending in ".xml.gz"; to open one, the ".gz" must be
  // taken off.
  for (std::string_view n : names) EXPECT_TRUE(n.starts_with("embedded/") && n.ends_with(".xml.gz")) << n;
}

TEST(CompressedFS, TruncatedAndBrokenDataFailAndLeaveThePoolUsable) {
  std::string good = gzip("<lexer/>");
  // A gzip member has at least a 10-byte header and an 8-byte trailer, so 17 bytes can never hold
  // one and the file is reported as truncated.
  std::string seventeen = good.substr(0, 17);
  std::string broken = good;
  // Spoils the first byte of the gzip signature but keeps the length, so the data passes as long
  // enough and fails only at the header.
  broken[0] = 'x';
  // The table holds pointers into the strings above, so they must outlive it and stay unchanged
  // while fs is in use.
  const detail::EmbeddedFile files[] = {
      {"embedded/short.xml.gz", seventeen.data(), seventeen.size()},
      {"embedded/broken.xml.gz", broken.data(), broken.size()},
      {"embedded/good.xml.gz", good.data(), good.size()},
  };
  CompressedFS fs{std::span<const detail::EmbeddedFile>(files)};
  auto s = fs.Open("embedded/short.xml");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "embedded/short.xml: truncated gzip resource");
  // Taken after the truncated file has failed, so the comparison below concerns only the broken
  // one.
  size_t idle = InflaterPoolSize();
  auto b = fs.Open("embedded/broken.xml");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().Message(), "gzip: invalid header");
  // With an empty pool, the failed open must have left a new decompressor behind, hence at least
  // 1; otherwise the count must not fall below what it was.
  EXPECT_GE(InflaterPoolSize(), std::max<size_t>(idle, 1));  // the decompressor went back
  // Repeated opens after the failure show that a decompressor which met broken data still works
  // when it is used again. The size 8 is the length of "<lexer/>".
  for (int i = 0; i < 3; ++i) {
    auto g = fs.Open("embedded/good.xml");
    ASSERT_TRUE(g);
    EXPECT_EQ(*(*g)->ReadAll(), "<lexer/>");
    EXPECT_EQ((*g)->Stat().Size(), 8);
  }
}

TEST(Registry, HoldsEveryStoredDefinition) {
  const Registry& reg = Registry::Default();
  auto names = reg.Names();
  EXPECT_GE(names.size(), 199u);
  for (const char* n : {"Go", "HTML", "markdown", "Makefile", "Docker", "plaintext", "Python", "C", "Bash"}) {
    const Lexer* l = reg.Get(n);
    ASSERT_NE(l, nullptr) << n;
    EXPECT_EQ(l->config().name, n);
  }
  // These compare pointers: an alias, another case or a file extension must lead to the very same
  // lexer object, not to an equal one.
  EXPECT_EQ(reg.Get("make"), reg.Get("Makefile"));
  EXPECT_EQ(reg.Get("docker"), reg.Get("Docker"));
  EXPECT_EQ(reg.Get("PYTHON"), reg.Get("Python"));  // lower-cased lookup
  EXPECT_EQ(reg.Get("py"), reg.Get("Python"));      // alias
  EXPECT_EQ(reg.Get("rs"), reg.Get("Rust"));        // as a file extension
  EXPECT_EQ(reg.Get("no such language"), nullptr);
}

TEST(Registry, EveryStoredLexerBuildsAndLexes) {
  // Each definition's patterns compile at run time as they did at build time, and lexing a short
  // mixed text finishes without error.
  const Registry& reg = Registry::Default();
  const std::string sample = "x = 1 # c\n\"s\" 'c' (a, b) {x: [1.5]} <tag a=\"b\"/> // d\n";
  for (const std::string& name : reg.Names()) {
    const Lexer* l = reg.Get(name);
    ASSERT_NE(l, nullptr) << name;
    // Collects the token texts in the order they arrive, so that a gap, a repetition or a change
    // in the text shows up in the comparison below.
    std::string seen;
    auto st = l->Tokenise(sample, "root", [&](TokenType, std::string_view v) {
      seen += v;
      return true;
    });
    EXPECT_TRUE(st) << name << ": " << st.error().Message();
    if (name == "Jungle") {
      // Its "instruction" and "var" states push each other without consuming anything at a
      // quote: the progress guard ends the stream there instead of looping for ever.
      EXPECT_TRUE(sample.starts_with(seen) && seen.size() < sample.size()) << seen;
    } else {
      EXPECT_EQ(seen, sample) << name;  // the tokens cover the text exactly
    }
  }
}

// The lexers a name matches when every pattern is walked as written, with each backup suffix
// appended to it: primary patterns first, secondary ones when none matched, and of those the ones
// of the highest priority.
std::set<const Lexer*> bestByWalking(const Registry& reg, std::string_view name) {
  static constexpr std::string_view kSuffixes[] = {
      "~",        ".bak",     ".old",    ".orig",    ".dpkg-dist", ".dpkg-old", ".ucf-dist",
      ".ucf-new", ".ucf-old", ".rpmnew", ".rpmorig", ".rpmsave",   ".in"};
  // A priority of 0 counts as 1, so a definition that gives none ranks above one with 0.5 and
  // below one with 2.
  auto priority = [](const Lexer* l) { return l->config().priority == 0 ? 1 : l->config().priority; };
  for (bool primary : {true, false}) {
    std::set<const Lexer*> best;
    for (const std::string& n : reg.Names()) {
      const Lexer* l = reg.Get(n);
      bool hit = false;
      for (const std::string& g : primary ? l->config().filenames : l->config().aliasFilenames) {
        hit = hit || GlobMatch(g, name);
        for (std::string_view suf : kSuffixes) {
          // The suffix is added to the pattern, not cut from the name: "*.c" becomes "*.c.bak" and
          // then matches "a.c.bak". The ends_with test only avoids needless matching, as no suffix
          // contains a pattern character.
          hit = hit || (name.ends_with(suf) && GlobMatch(g + std::string(suf), name));
        }
      }
      if (!hit) continue;
      // A higher priority empties the set, and an equal one joins it in the next line. With
      // "*.txt" at 0.5 and at 2, only the lexer with 2 remains, whichever came first.
      if (!best.empty() && priority(*best.begin()) < priority(l)) best.clear();
      if (best.empty() || priority(*best.begin()) == priority(l)) best.insert(l);
    }
    // Returning here keeps the secondary patterns out as soon as one primary pattern has matched,
    // whatever the priorities are.
    if (!best.empty()) return best;
  }
  return {};
}

TEST(Registry, MatchAgreesWithWalkingEveryPattern) {
  // Patterns ending in plain text, in a class, in an escape, malformed ones, and names with
  // backup suffixes.
  Registry reg;
  // Registers a minimal lexer made of a name, its patterns and a priority; the single empty root
  // state is there because only the matching of names is tested.
  auto lexer = [&](std::string name, std::string patterns, float priority) {
    return reg.Register(NewXMLLexer("<lexer><config><name>" + name + "</name>" + patterns + "<priority>" +
                                    std::to_string(priority) +
                                    "</priority></config><rules><state name=\"root\"/></rules></lexer>"));
  };
  const Lexer* c = lexer("c", "<filename>*.c</filename><filename>*.[ch]</filename>", 1);
  const Lexer* mk = lexer("mk", "<filename>Makefile.*</filename><filename>GNUmakefile</filename>", 1);
  // Escapes and malformed patterns: "a\b" matches "ab", "\*.star" matches only a literal star,
  // while "x\" and "y[" match nothing, not even a name spelled the same.
  const Lexer* odd = lexer("odd",
                           "<filename>x\\</filename><filename>y[</filename><filename>\\*.star</filename>"
                           "<filename>q?.z</filename><filename>a\\b</filename>",
                           1);
  const Lexer* low = lexer("low", "<filename>*.txt</filename>", 0.5);
  const Lexer* high = lexer("high", "<filename>*.txt</filename>", 2);
  const Lexer* second = lexer("second", "<alias_filename>*.cfg</alias_filename>", 1);
  struct Case {
    const char* name;
    const Lexer* want;
  } cases[] = {
      {"a.c", c},           {"a.h~", c},         {"a.c.in", c},         {"a.c.bak", c},
      {"a.o", nullptr},     {"Makefile.am", mk}, {"Makefile", nullptr}, {"GNUmakefile.orig", mk},
      {"*.star", odd},      {"a.star", nullptr}, {"q1.z.rpmnew", odd},  {"ab", odd},
      {"x\\", nullptr},     {"x", nullptr},      {"y[", nullptr},       {"notes.txt", high},
      {"notes.txt~", high}, {"a.cfg", second},   {"a.cfg.old", second}, {"", nullptr},
  };
  for (const auto& k : cases) EXPECT_EQ(reg.Match(k.name), k.want) << k.name;
  (void)low;

  // Every stored definition's patterns, made into names with and without backup suffixes.
  const Registry& all = Registry::Default();
  std::vector<std::string> names = {"README",         "CMakeLists.txt", "a.tar.gz",
                                    "Dockerfile.dev", ".bashrc",        "x.py~"};
  for (const std::string& n : all.Names()) {
    for (const auto* globs : {&all.Get(n)->config().filenames, &all.Get(n)->config().aliasFilenames}) {
      for (const std::string& g : *globs) {
        // A class or an escape cannot be turned into a matching name by replacing single
        // characters, so these patterns are left to the table above.
        if (g.find_first_of("[\\") != std::string::npos) continue;
        std::string name;
        // Fills the wildcards with plain letters, so that "*.py" gives the name "f.py", which its
        // own pattern must match.
        for (char ch : g)
          name += ch == '*' ? std::string("f") : ch == '?' ? std::string("q") : std::string(1, ch);
        names.push_back(name);
        names.push_back(name + (names.size() % 2 ? ".in" : "~"));
      }
    }
  }
  // Guards against a loop that proves nothing because the registry yielded hardly any patterns.
  ASSERT_GT(names.size(), 200u);
  for (const std::string& name : names) {
    // Several lexers can tie at the highest priority, so the walk returns a set, and Match may
    // answer with any member of it.
    std::set<const Lexer*> want = bestByWalking(all, name);
    const Lexer* got = all.Match(name);
    if (want.empty()) {
      EXPECT_EQ(got, nullptr) << name;
    } else {
      EXPECT_TRUE(want.contains(got)) << name;
    }
  }
}

// A pattern must cover the whole name, and '*' may match nothing but does not cross a slash:
// "*.py" takes ".py", while "*.x" refuses "d/e.x". An unclosed class matches nothing, itself
// included.
TEST(Glob, FilePathMatchRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*.go", "main.go", true},
      {"*.go", "main.go.txt", false},
      {"Makefile.*", "Makefile.am", true},
      {"Makefile.*", "Makefile", false},
      {"?.c", "a.c", true},
      {"?.c", "ab.c", false},
      {"*.[ch]", "x.h", true},
      {"*.[ch]", "x.o", false},
      {"*.[^ch]", "x.o", true},
      {"[a-c]*", "banana", true},
      {"[a-c]*", "dog", false},
      {"\\*.x", "*.x", true},
      {"*.x", "d/e.x", false},
      {"[", "[", false},
      {"é*", "école", true},
      {"*", "", true},
      {"*.py", ".py", true},
  };
  for (const auto& c : cases) EXPECT_EQ(GlobMatch(c.pattern, c.name), c.want) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace oskel::highlight
