// Search in files on real folders, on every platform (the Windows build under Wine too).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "base/crypto.h"
#include "base/file.h"
#include "oskel/search/search.h"
#include "oskel/search/search_internal.h"
#include "oskel/workspace/workspace.h"
#include "support/temp_dir.h"

namespace oskel::search {
namespace {

Result run(const std::string& folder, Options o, const std::map<std::string, std::string>& buffers = {}) {
  auto [res, err] = search::Run({}, folder, buffers, o);
  EXPECT_FALSE(err) << err->Message();
  return res;
}

// The 32 bytes of the SHA-256 of data.
std::string sha(std::string_view data) {
  base::Sha256 h;
  h.Update(data);
  return h.Digest();
}

Options q(std::string text) {
  Options o;
  o.Query = std::move(text);
  return o;
}

TEST(Search, EmptyQueryAndInvalidExpression) {
  support::TempDir dir;
  dir.Write("a.txt", "x");
  auto [empty, e1] = search::Run({}, dir.Path(), {}, q(""));
  EXPECT_FALSE(e1);
  EXPECT_TRUE(empty.Files.empty());
  Options bad = q("(a");
  bad.Regex = true;
  auto [none, e2] = search::Run({}, dir.Path(), {}, bad);
  ASSERT_TRUE(e2);
  EXPECT_NE(e2->Message().find("missing )"), std::string::npos);
}

TEST(Search, OffsetsLinesColumnsAndPreview) {
  support::TempDir dir;
  dir.Write("crlf.txt", "one\r\ntwo ask\r\n");
  dir.Write("col.txt", "ééé ask\n");
  dir.Write("across.txt", "left ab\ncd right\n");
  dir.Write("kelvin.txt", "as\xE2\x84\xAA and ASK and aSk\n");
  dir.Write("words.txt", "concatenate cat\n");

  Result r = run(dir.Path(), q("ask"));
  std::map<std::string, const File*> by;
  for (const File& f : r.Files) by[f.Rel] = &f;
  ASSERT_TRUE(by.count("crlf.txt"));
  const Match& m = by["crlf.txt"]->Matches[0];
  EXPECT_EQ(m.Line, 1);
  EXPECT_EQ(m.Start, 8);  // one byte per line end
  EXPECT_EQ(m.Pre(), "two ");
  EXPECT_EQ(by["col.txt"]->Matches[0].Col, 4);  // characters, not bytes (7)
  EXPECT_EQ(by["col.txt"]->Matches[0].Start, 7);
  // The Kelvin sign matches k through the expression engine; ASK and aSk too.
  ASSERT_EQ(by["kelvin.txt"]->Matches.size(), 3u);
  EXPECT_EQ(by["kelvin.txt"]->Matches[0].Text(), "as\xE2\x84\xAA");

  Options across = q("ab\\ncd");
  across.Regex = true;
  Result a = run(dir.Path(), across);
  ASSERT_EQ(a.Files.size(), 1u);
  EXPECT_EQ(a.Files[0].Matches[0].Hit(), "ab");
  EXPECT_EQ(a.Files[0].Matches[0].Text(), "ab\ncd");
  EXPECT_EQ(a.Files[0].Matches[0].Post(), "");

  Options words = q("cat");
  words.WholeWord = true;
  Result w = run(dir.Path(), words);
  ASSERT_EQ(w.Files.size(), 1u);
  ASSERT_EQ(w.Files[0].Matches.size(), 1u);
  EXPECT_EQ(w.Files[0].Matches[0].Start, 12);
  // Sorted by relative path; fingerprints of the searched (LF) text.
  EXPECT_TRUE(std::is_sorted(r.Files.begin(), r.Files.end(), [](auto& x, auto& y) { return x.Rel < y.Rel; }));
  EXPECT_EQ(by["crlf.txt"]->Fingerprint.Digest().size(), 32u);
}

TEST(Search, FastPathAndItsLimits) {
  bool handled = false;
  FoldQuery fq = foldQueryOf("Ask", false, false, false);
  EXPECT_EQ(fq.needle, "ask");
  auto ms = matches(fq, "ASK aSk", -1, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(ms.size(), 2u);
  matches(fq, "as\xE2\x84\xAA", -1, handled);
  EXPECT_FALSE(handled);  // the Kelvin sign needs the engine
  matches(foldQueryOf("cat", false, true, false), "concatenate", -1, handled);
  EXPECT_FALSE(handled);  // whole words: the engine decides
  matches(foldQueryOf("cat", false, true, false), "dog", -1, handled);
  EXPECT_TRUE(handled);  // no occurrence at all: handled with none
  EXPECT_TRUE(foldQueryOf("é", false, false, false).needle.empty());
  EXPECT_TRUE(foldQueryOf("ask", true, false, true).needle.empty());  // an expression

  // A literal that matches case is searched as it is, the Kelvin sign no reason to stop.
  FoldQuery exact = foldQueryOf("Ask", true, false, false);
  EXPECT_TRUE(exact.exact);
  EXPECT_EQ(exact.needle, "Ask");
  ms = matches(exact, "ASK Ask aSk \xE2\x84\xAA Ask", -1, handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(ms, (std::vector<std::pair<int64_t, int64_t>>{{4, 7}, {16, 19}}));
  EXPECT_TRUE(foldQueryOf("\xFF"
                          "ask",
                          true, false, false)
                  .needle.empty());  // not UTF-8: the engine
  matches(foldQueryOf("cat", true, true, false), "concatenate", -1, handled);
  EXPECT_FALSE(handled);  // whole words: the engine decides
}

// The exact fast path finds what the expression finds, match for match: overlapping candidates,
// several lines, a stray byte before a hit and a multi-byte needle.
TEST(Search, ExactFastPathAgreesWithTheEngine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"aa", "aaaaa a aa\naaa"},
      {"é", "café ée"},
      {"abc",
       "x\xE2"
       "abc abcabc\nabc"},
      {"line\n", "line\nline\n\nline"},
  };
  for (const auto& [query, text] : cases) {
    bool handled = false;
    auto fast = matches(foldQueryOf(query, true, false, false), text, -1, handled);
    ASSERT_TRUE(handled) << query;
    auto re = find::CompileQuery(query, true, false, false);
    ASSERT_TRUE(re);
    std::vector<std::pair<int64_t, int64_t>> engine;
    for (const auto& o : find::FindAll(**re, text, -1, false)) engine.emplace_back(o[0], o[1]);
    EXPECT_EQ(fast, engine) << query;
    EXPECT_FALSE(fast.empty()) << query;
  }
}

TEST(Search, BinaryTest) {
  std::string text(7998, 'a');
  EXPECT_FALSE(isBinary(text + "é" + "tail"));          // é at 7998..7999: whole in the sample
  EXPECT_FALSE(isBinary(text + "a" + "é" + "tail"));    // é split by the sample's end
  EXPECT_FALSE(isBinary(text + "a" + "\xE2\x82\xAC"));  // € split after its lead byte
  EXPECT_TRUE(isBinary(text + "a" + "\xFF" + "tail"));  // not a beginning
  EXPECT_TRUE(isBinary(std::string("ab\0c", 4)));
  EXPECT_FALSE(isBinary(std::string(9000, 'a') + '\0'));  // NUL after the sample
  EXPECT_TRUE(isBinary(text + "a\xC3"));                  // data ends cut: invalid
}

// Expressions and whole words over many files (several workers, each matching with its own copy
// of the expression) find in every file exactly what the expression finds in its text.
TEST(Search, ExpressionsOverManyFilesAgreeWithTheEngine) {
  support::TempDir dir;
  std::map<std::string, std::string> texts;
  for (int i = 0; i < 200; ++i) {
    std::string text = "id" + std::to_string(1000 + i) + "x cat concat\n";
    if (i % 3 == 0) text += "the cat sat; id12x\n";
    if (i % 5 == 0) text += "nothing here\n";
    std::string rel = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt";
    dir.Write(rel, text);
    texts[rel] = text;
  }
  struct Case {
    std::string query;
    bool regex, words;
  };
  for (const Case& c :
       {Case{"id\\d{4}x", true, false}, Case{"cat", false, true}, Case{"c(a)t", true, true}}) {
    Options o = q(c.query);
    o.Regex = c.regex;
    o.WholeWord = c.words;
    o.MatchCase = true;
    Result r = run(dir.Path(), o);
    auto re = find::CompileQuery(c.query, true, c.words, c.regex);
    ASSERT_TRUE(re);
    std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> want, got;
    for (const auto& [rel, text] : texts) {
      for (const auto& m : find::FindAll(**re, text, -1, false)) want[rel].emplace_back(m[0], m[1]);
    }
    for (const File& f : r.Files) {
      for (const Match& m : f.Matches) got[f.Rel].emplace_back(m.Start, m.End);
    }
    EXPECT_EQ(got, want) << c.query;
    EXPECT_EQ(got.size(), 200u) << c.query;  // every file holds a match of each
  }
}

// Every byte at every place of a word of eight and of the bytes after the last whole word: a NUL or
// a byte outside ASCII is seen wherever it stands; ASCII text without NUL is not binary.
TEST(Search, BinaryTestAtEveryPlace) {
  for (size_t len : {1u, 7u, 8u, 9u, 16u, 23u}) {
    for (size_t at = 0; at < len; ++at) {
      std::string text(len, 'x');
      text[at] = '\0';
      EXPECT_TRUE(isBinary(text)) << len << " " << at;
      text[at] = '\x7F';
      EXPECT_FALSE(isBinary(text)) << len << " " << at;
      text[at] = '\x80';
      EXPECT_TRUE(isBinary(text)) << len << " " << at;  // a lone continuation byte
      text[at] = '\x01';
      EXPECT_FALSE(isBinary(text)) << len << " " << at;
      if (at + 1 < len) {
        text[at] = '\xC3';
        text[at + 1] = '\xA9';
        EXPECT_FALSE(isBinary(text)) << len << " " << at;  // é across or within a word
      }
    }
  }
  EXPECT_FALSE(isBinary(""));
}

// Case-insensitive literals fold exactly A to Z, each byte wherever it stands in a word of eight
// or after the last whole one; no other byte is folded to a letter or turned into one.
TEST(Search, FoldedFastPathFoldsOnlyLetters) {
  for (char query : {'a', 'm', 'z', '@', '[', '`', '{', '\x7F'}) {
    FoldQuery fq = foldQueryOf(std::string(1, query), false, false, false);
    ASSERT_FALSE(fq.needle.empty());
    for (int c = 1; c < 256; ++c) {
      const unsigned char byte = static_cast<unsigned char>(c);
      const char lowered = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
      const size_t want = lowered == fq.needle[0] ? 1 : 0;
      for (size_t at : {0u, 5u, 11u, 17u}) {
        std::string text(19, '.');
        text[at] = static_cast<char>(byte);
        bool handled = false;
        auto ms = matches(fq, text, -1, handled);
        ASSERT_TRUE(handled);
        ASSERT_EQ(ms.size(), want) << "query " << query << " byte " << c << " at " << at;
        if (want) {
          EXPECT_EQ(ms[0].first, static_cast<int64_t>(at));
        }
      }
    }
  }
}

TEST(Search, LimitsOfSizeBinaryAndMatchCount) {
  support::TempDir dir;
  dir.Write("big.txt", std::string(4194304 - 4, 'x') + "ask\n");  // exactly 4 MiB
  dir.Write("bigger.txt", std::string(4194304, 'x') + "ask");     // one byte over
  dir.Write("nul.txt", std::string("ask\0", 4));
  dir.Write("late-nul.txt", std::string(8000, 'x') + std::string("\0ask", 4));
  Result r = run(dir.Path(), q("ask"));
  std::vector<std::string> rels;
  for (auto& f : r.Files) rels.push_back(f.Rel);
  EXPECT_EQ(rels, (std::vector<std::string>{"big.txt", "late-nul.txt"}));

  support::TempDir many;
  std::string ks;
  for (int i = 0; i < 8000; ++i) ks += "k\n";
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) many.Write(n, ks);
  Result l = run(many.Path(), q("k"));
  EXPECT_TRUE(l.Limited);
  EXPECT_EQ(l.Count, 20000);
  int64_t sum = 0;
  for (auto& f : l.Files) sum += static_cast<int64_t>(f.Matches.size());
  EXPECT_EQ(sum, 20000);
  EXPECT_EQ(l.Files.size(), 3u);  // the third file keeps the matches it got up to the limit
}

TEST(Search, GlobsThatStandForTooManyPatternsAreRefused) {
  support::TempDir dir;
  dir.Write("a.txt", "needle\n");
  std::string groups;
  for (int i = 0; i < 20; ++i) groups += "{a,b}";
  for (bool include : {true, false}) {
    Options o = q("needle");
    (include ? o.Include : o.Exclude) = "*.txt, " + groups;
    auto [res, err] = search::Run({}, dir.Path(), {}, o);
    ASSERT_TRUE(err) << include;
    EXPECT_EQ(err->Message(), workspace::kGlobTooMany);
    EXPECT_TRUE(res.Files.empty());
  }
}

// A minified file: one 4 MB line (within the 4 MiB searched) with 20,000 hits and multi-byte characters
// between them.
std::string longLine(int hits, std::string_view needle) {
  std::string out;
  for (int i = 0; i < hits; ++i) {
    // 194 bytes, 192 characters, then the needle.
    out.append(140, 'x').append("\xC3\xA9\xC3\xA9").append(50, 'y').append(needle);
  }
  out.append(4190000 - out.size(), 'z');
  return out;
}

TEST(Search, ManyMatchesOnOneLongLine) {
  const std::string text = longLine(20000, "needle");
  support::TempDir dir;
  dir.Write("min.js", text);
  for (bool regex : {false, true}) {
    Options o = q(regex ? "ne+dle" : "needle");
    o.Regex = regex;
    Result r = run(dir.Path(), o);
    ASSERT_EQ(r.Files.size(), 1u) << regex;
    const auto& ms = r.Files[0].Matches;
    ASSERT_EQ(ms.size(), 20000u) << regex;
    for (size_t i = 0; i < ms.size(); ++i) {
      const int64_t k = static_cast<int64_t>(i);
      ASSERT_EQ(ms[i].Line, 0) << i;
      ASSERT_EQ(ms[i].Start, k * 200 + 194) << i;
      ASSERT_EQ(ms[i].Col, k * 198 + 192) << i;
      ASSERT_EQ(ms[i].Hit(), "needle") << i;
      ASSERT_EQ(static_cast<int64_t>(ms[i].Pre().size()), std::min<int64_t>(kContext, ms[i].Start)) << i;
      ASSERT_EQ(static_cast<int64_t>(ms[i].Post().size()), kContext) << i;
      // The texts are views of one copy of the line that all the matches share, not copies each.
      ASSERT_EQ(ms[i].Pre().data() + ms[i].Pre().size(), ms[i].Hit().data()) << i;
      if (i > 0) {
        ASSERT_EQ(ms[i].Hit().data() - ms[i - 1].Hit().data(), 200) << i;
      }
    }
  }
}

// The texts of each match against the rules, for matches whose contexts overlap, matches far
// apart on one line and on other lines, and a match over a line break; copies of a match keep them.
TEST(Search, MatchTextsFromTheSharedPieces) {
  std::string text = "aa foo bb foo cc\n";
  text += std::string(300, 'x') + "foo" + std::string(600, 'y') + "foo" + std::string(10, 'z') + "\n";
  text += "tail foo\nfoo end\n";
  const std::vector<std::vector<int64_t>> offsets = [&] {
    std::vector<std::vector<int64_t>> o;
    for (size_t at = text.find("foo"); at != std::string::npos; at = text.find("foo", at + 3)) {
      // The match on "tail foo" runs on over the line break into the next line's "foo".
      const bool across = text.compare(at, 4, "foo\n") == 0 && text.compare(at + 4, 3, "foo") == 0;
      o.push_back({static_cast<int64_t>(at), static_cast<int64_t>(at + (across ? 7 : 3))});
      if (across) at += 4;
    }
    return o;
  }();
  ASSERT_EQ(offsets.size(), 5u);
  std::vector<Match> ms = matchesAt(text, offsets);
  ASSERT_EQ(ms.size(), offsets.size());
  std::vector<Match> copies = ms;
  ms.clear();
  for (size_t i = 0; i < copies.size(); ++i) {
    const Match& m = copies[i];
    const int64_t start = offsets[i][0], end = offsets[i][1];
    const int64_t line_start = static_cast<int64_t>(text.rfind('\n', static_cast<size_t>(start - 1)) + 1);
    const int64_t line_end = static_cast<int64_t>(text.find('\n', static_cast<size_t>(start)));
    const int64_t hit_end = std::min(end, line_end);
    const int64_t pre = std::max(line_start, start - kContext), post = std::min(hit_end + kContext, line_end);
    EXPECT_EQ(m.Pre(), text.substr(pre, start - pre)) << i;
    EXPECT_EQ(m.Hit(), text.substr(start, hit_end - start)) << i;
    EXPECT_EQ(m.Post(), text.substr(hit_end, post - hit_end)) << i;
    EXPECT_EQ(m.Text(), text.substr(start, end - start)) << i;
  }
  EXPECT_EQ(copies[4].Text(), "foo\nfoo");
  EXPECT_EQ(copies[4].Hit(), "foo");
}

TEST(Search, StopIsSeenWithinOneLongLine) {
  const std::string text = longLine(20000, "needle");
  std::stop_source stopped;
  stopped.request_stop();
  auto re = find::CompileQuery("needle", false, false, false);
  ASSERT_TRUE(re);
  // Every stage of one file's search looks at the stop between matches: a stopped search of the
  // line yields nothing, an unstopped one everything.
  for (int fast : {0, 1, 2}) {
    FoldQuery fq = fast == 1   ? foldQueryOf("needle", false, false, false)
                   : fast == 2 ? foldQueryOf("needle", true, false, false)
                               : FoldQuery{};
    auto whole = detail::searchText("min.js", "min.js", text, **re, fq, kMatcherLimit, false, false);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->matches.size(), 20000u);
    EXPECT_FALSE(detail::searchText("min.js", "min.js", text, **re, fq, kMatcherLimit, false, false,
                                    stopped.get_token()));
  }
  bool handled = false;
  EXPECT_TRUE(
      matches(foldQueryOf("needle", false, false, false), text, -1, handled, stopped.get_token()).empty());
  EXPECT_TRUE(handled);
  EXPECT_TRUE(find::FindAll(**re, text, -1, false, stopped.get_token()).empty());
  std::vector<std::vector<int64_t>> offsets = find::FindAll(**re, text, -1, false);
  ASSERT_EQ(offsets.size(), 20000u);
  EXPECT_TRUE(matchesAt(text, offsets, stopped.get_token()).empty());
  EXPECT_EQ(matchesAt(text, offsets).size(), 20000u);
}

TEST(Search, CancellationReturnsWhatWasMerged) {
  support::TempDir dir;
  for (int i = 0; i < 3000; ++i) dir.Write("f" + std::to_string(i) + ".txt", "word\n");
  // A stop that arrives while the search runs returns what was merged so far with "canceled".
  // How far a search gets in a given time depends on the machine, so stops come ever sooner
  // until one lands before the end; a search that finished first must be complete.
  bool canceled = false;
  for (auto delay : {20000, 5000, 1000, 200, 50, 0}) {
    std::stop_source src;
    std::jthread canceler([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      src.request_stop();
    });
    auto [res, err] = search::Run(src.get_token(), dir.Path(), {}, q("word"));
    canceler.join();
    EXPECT_EQ(res.Count, static_cast<int64_t>(res.Files.size()));
    if (!err) {
      EXPECT_EQ(res.Files.size(), 3000u) << delay;
      continue;
    }
    EXPECT_TRUE(base::Is(*err, base::kCanceled)) << err->Message();
    // A stop that came just after the last file was merged still says "canceled" and leaves
    // everything; a sooner stop must show that the search ended early.
    if (res.Files.size() == 3000u) continue;
    EXPECT_LT(res.Files.size(), 3000u);
    canceled = true;
    break;
  }
  EXPECT_TRUE(canceled);

  std::stop_source before;
  before.request_stop();
  auto [none, err2] = search::Run(before.get_token(), dir.Path(), {}, q("word"));
  EXPECT_TRUE(err2 && base::Is(*err2, base::kCanceled));
  EXPECT_TRUE(none.Files.empty());
}

// A folder outside a work tree is searched while it is walked: every walked file and every open
// buffer the walk lacks is searched once, and the result comes sorted, whatever arrives when.
TEST(Search, WalkedFolderIsSearchedWhileWalking) {
  support::TempDir dir;
  std::vector<std::string> want;
  for (int i = 0; i < 1500; ++i) {
    std::string rel = "d" + std::to_string(i % 13) + "/f" + std::to_string(i) + ".txt";
    dir.Write(rel, i % 3 == 0 ? "x needle " + std::to_string(i) + "\n" : "nothing\n");
    if (i % 3 == 0 && i != 3) want.push_back(rel);
  }
  std::map<std::string, std::string> buffers = {
      {"d3/f3.txt", "no match in the buffer"}, {"d1/f1.txt", "needle needle"}, {"zz/new.txt", "needle"}};
  want.push_back("d1/f1.txt");
  want.push_back("zz/new.txt");
  std::sort(want.begin(), want.end());
  for (int round = 0; round < 3; ++round) {
    Result r = run(dir.Path(), q("needle"), buffers);
    std::vector<std::string> rels;
    for (auto& f : r.Files) rels.push_back(f.Rel);
    EXPECT_EQ(rels, want);
    EXPECT_EQ(r.Count, static_cast<int64_t>(want.size()) + 1);  // d1/f1.txt's buffer has two
    EXPECT_EQ(r.Skipped, 0);
  }
}

// A search keeps its texts and hashes none of them until a fingerprint is asked for; the digest is
// then the SHA-256 of the text searched (CR LF read as LF), not of the file as it is by then, so a
// replace still refuses a file changed after the search.
TEST(Search, FingerprintsAreTakenWhenAskedOfTheSearchedText) {
  support::TempDir dir;
  const std::string path = dir.Write("a.txt", "one foo\r\ntwo\r\n");
  dir.Write("b.txt", std::string(1 << 20, 'x') + " foo\n");
  Options o = q("foo");
  Result r = run(dir.Path(), o);
  ASSERT_EQ(r.Files.size(), 2u);
  for (const File& f : r.Files) EXPECT_FALSE(f.Fingerprint.Taken()) << f.Rel;
  const File copy = r.Files[0];  // copies share what is kept
  ASSERT_TRUE(base::WriteFile(path, "one foo\ntwo!\n"));
  EXPECT_EQ(copy.Fingerprint.Digest(), sha("one foo\ntwo\n"));
  EXPECT_TRUE(r.Files[0].Fingerprint.Taken());
  EXPECT_FALSE(r.Files[1].Fingerprint.Taken());
  EXPECT_EQ(r.Files[1].Fingerprint.Digest(), sha(std::string(1 << 20, 'x') + " foo\n"));
  EXPECT_EQ(r.Files[0].Matches[0].Pre(), "one ");
  auto replaced = ReplaceFile(dir.Path(), "bar", -1, r.Files[0], o);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().Message(), "file changed since search; refresh before replacing");
  EXPECT_EQ(*base::ReadFile(path), "one foo\ntwo!\n");
  // The unchanged file is replaced on the kept fingerprint.
  auto other = ReplaceFile(dir.Path(), "bar", -1, r.Files[1], o);
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_EQ(*other, 1);
}

// Past the bytes a search may keep, the texts found later are hashed as they are searched; every
// fingerprint is that of its text either way.
TEST(Search, TextsPastTheKeptBytesAreHashedAtOnce) {
  support::TempDir dir;
  const size_t size = kMaxSearchBytes - 8;
  const int files = static_cast<int>(kDeferredHashBytes / static_cast<int64_t>(size)) + 2;
  std::map<std::string, std::string> texts;
  for (int i = 0; i < files; ++i) {
    std::string text(size, static_cast<char>('a' + i));
    text.replace(size / 2, 6, "needle");
    const std::string rel = "f" + std::to_string(i) + ".txt";
    dir.Write(rel, text);
    texts[rel] = std::move(text);
  }
  Result r = run(dir.Path(), q("needle"));
  ASSERT_EQ(r.Files.size(), static_cast<size_t>(files));
  size_t taken = 0;
  for (const File& f : r.Files) taken += f.Fingerprint.Taken() ? 1 : 0;
  EXPECT_GE(taken, 2u);
  EXPECT_LT(taken, r.Files.size());
  for (const File& f : r.Files) {
    EXPECT_EQ(f.Fingerprint.Digest(), sha(texts[f.Rel])) << f.Rel;
    ASSERT_EQ(f.Matches.size(), 1u);
    EXPECT_EQ(f.Matches[0].Hit(), "needle");
    EXPECT_EQ(f.Matches[0].Pre().size(), static_cast<size_t>(kContext));
  }
}

// The records of a kept text view it instead of a copy of their context: the same records, on
// lines of every kind (several matches per line, a long line, characters of several bytes, a
// match across lines).
TEST(Search, RecordsOfAKeptTextEqualTheCopiedOnes) {
  std::string text = "ab needle cd needle\nééé needle ü\n" + std::string(3000, 'z') + "needle" +
                     std::string(700, 'y') + "needle\nneedle\nend nee\ndle\n";
  auto re = find::CompileQuery("needle|nee\\ndle", true, false, true);
  ASSERT_TRUE(re);
  std::vector<std::vector<int64_t>> offsets = find::FindAll(**re, text, -1, false);
  ASSERT_EQ(offsets.size(), 7u);
  std::vector<Match> copied = matchesAt(text, offsets);
  auto whole = std::make_shared<const std::string>(text);
  std::vector<Match> viewed = matchesAt(*whole, offsets, {}, whole);
  ASSERT_EQ(viewed.size(), copied.size());
  for (size_t i = 0; i < copied.size(); ++i) {
    EXPECT_EQ(viewed[i].Start, copied[i].Start) << i;
    EXPECT_EQ(viewed[i].End, copied[i].End) << i;
    EXPECT_EQ(viewed[i].Line, copied[i].Line) << i;
    EXPECT_EQ(viewed[i].Col, copied[i].Col) << i;
    EXPECT_EQ(viewed[i].Pre(), copied[i].Pre()) << i;
    EXPECT_EQ(viewed[i].Hit(), copied[i].Hit()) << i;
    EXPECT_EQ(viewed[i].Post(), copied[i].Post()) << i;
    EXPECT_EQ(viewed[i].Text(), copied[i].Text()) << i;
    EXPECT_EQ(viewed[i].Text().data() - whole->data(), viewed[i].Start) << i;
  }
  EXPECT_EQ(copied.back().Text(), "nee\ndle");
}

}  // namespace
}  // namespace oskel::search
