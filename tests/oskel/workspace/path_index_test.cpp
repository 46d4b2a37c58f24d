// The path index against the string-list ranking it replaces: every path's score by the index's
// loops equals score()'s on a generated corpus of ASCII, other UTF-8, invalid bytes and overlong
// names; a ranker typing, deleting and replacing queries returns exactly Fuzzy's top results, and
// narrows to the last matches only when the new query holds the old one.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "oskel/workspace/fuzzy_internal.h"
#include "oskel/workspace/path_index.h"

namespace oskel::workspace {
namespace {

// Paths of one to five folders from parts that cover the scorer's cases: camel case, separators,
// letters that lower to ASCII from outside it (the Kelvin sign, dotted I), two-, three- and
// four-byte characters, invalid bytes, upper-case ASCII.
std::vector<std::string> corpus(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  const char* parts[] = {"src",           "lib",       "Main",   "mainView",  "util_x", "read-me",
                         "a.b",           "index",     "résumé", "Überblick", "ΣΑΣ",    "\u212Aelvin",
                         "\u0130stanbul", "日本",      "😀dir",   "SRC",       "s",      "m a i n",
                         "\xC3(bad",      "x\xE2\x82", "TeSt",   "config"};
  const char* exts[] = {".go", ".ts", ".md", "", ".H", ".cpp", ".é"};
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string p;
    int depth = static_cast<int>(rng() % 5);
    for (int d = 0; d < depth; ++d) p += std::string(parts[rng() % 22]) + std::to_string(rng() % 9) + "/";
    p += std::string(parts[rng() % 22]) + exts[rng() % 7];
    out.push_back(std::move(p));
  }
  // Names whose penalty does not fit the index's field, and the empty path.
  out.push_back("deep/" + std::string(300000, 'm') + "ain.go");
  out.push_back(std::string(70000, '/') + "main");
  out.push_back("");
  return out;
}

const char* kQueries[] = {"s",   "sr",   "src",    "srcmain",      "main", "m",    "ma in", "é",  "résumé",
                          "ü",   "σ",    "k",      "kel",          "i",    "ist",  "日",    "😀",  "/",
                          "a/b", "-",    "_x",     "\xEF\xBF\xBD", "tst",  "TEST", "zzqq",  "mv", "rm",
                          ".h",  "c.go", "mmmmain"};

// The backwards byte search, by words and by the processor's blocks, against a plain loop: every
// end, every byte value, letters matching either case, and the bytes before the text never seen.
TEST(PathIndex, LastByteFindsTheLastOccurrence) {
  std::mt19937 rng(1);
  std::string buffer(16 + 80, '\0');
  for (size_t i = 0; i < 16; ++i) buffer[i] = "sSrR/.aAzZ01\x80\xC3-_"[i];  // matches before the text
  for (size_t i = 16; i < buffer.size(); ++i) buffer[i] = "sSrR/.aAzZ01\x80\xC3-_xyq"[rng() % 19];
  const auto* text = reinterpret_cast<const unsigned char*>(buffer.data()) + 16;
  for (int c = 0; c < 256; ++c) {
    auto want = static_cast<unsigned char>(c);
    for (size_t end = 0; end <= 80; ++end) {
      int64_t plain = -1;
      for (size_t i = end; i > 0; --i) {
        unsigned char b = text[i - 1];
        bool letter = want >= 'a' && want <= 'z';
        if (b == want || (letter && b == want - 32)) {
          plain = static_cast<int64_t>(i - 1);
          break;
        }
      }
      ASSERT_EQ(ranking::lastByteWords(text, end, want), plain) << c << " " << end;
      ASSERT_EQ(ranking::lastByte(text, end, want), plain) << c << " " << end;
    }
  }
}

TEST(PathIndex, HoldsThePathsInOrder) {
  std::vector<std::string> paths = corpus(500, 3);
  PathIndex index(paths);
  ASSERT_EQ(index.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(index[i], paths[i]) << i;
  EXPECT_EQ(index.paths(), paths);
  EXPECT_TRUE(index.contains(paths[17]));
  EXPECT_FALSE(index.contains("not/there"));
  size_t bytes = 0;
  for (const std::string& p : paths) bytes += p.size();
  EXPECT_EQ(index.pathBytes(), bytes);
  EXPECT_GE(index.heapBytes(), bytes + paths.size() * 10);
  index.clear();
  EXPECT_TRUE(index.empty());
  EXPECT_FALSE(index.contains(paths[17]));
}

TEST(PathIndex, EveryPathScoresAsTheStringScorer) {
  std::vector<std::string> paths = corpus(4000, 11);
  PathIndex index(paths);
  size_t matched = 0;
  for (const char* text : kQueries) {
    std::u32string q = ranking::normalise(text);
    for (size_t i = 0; i < paths.size(); ++i) {
      int64_t want = 0, got = 0;
      bool wanted = score(paths[i], q, want, nullptr);
      bool found = scoreIndexed(index, i, q, got);
      ASSERT_EQ(found, wanted) << text << " in " << paths[i];
      if (wanted) {
        ++matched;
        ASSERT_EQ(got, want) << text << " in " << paths[i];
      }
    }
  }
  // The corpus exercises the scorers rather than missing everywhere.
  EXPECT_GT(matched, 20000u);
}

// Typing on, deleting back, a query of other characters, limits and an index replaced at the same
// address and size: each result equals Fuzzy's on the same paths. A query ranks among the matches
// of the latest kept query it holds in order, except that a single letter lists none (its matches
// are exactly the paths whose mask holds it: a query after it scans the whole index through the
// masks); deleting back to a kept query with the same limit takes its ranking and scans nothing.
TEST(PathIndex, RankerGivesFuzzysResultsAndNarrowsOnlyOnExtension) {
  std::vector<std::string> paths = corpus(70000, 5);
  PathIndex index(paths);
  PathRanker ranker;
  constexpr int kWhole = -1, kKept = -2;
  struct Step {
    const char* query;
    int limit;
    int from;  // the step whose matches it scans, or kWhole, or kKept
  };
  const Step steps[] = {
      {"s", 40, kWhole},    {"sr", 40, kWhole}, {"src", 40, 1},      {"srcm", 40, 2},
      {"src m ain", 40, 3}, {"srcma", 40, 3},   {"srma", 40, 1},     {"sma", 100000, kWhole},
      {"", 40, kWhole},     {"é", 40, kWhole},  {"ér", 7, 9},        {"main", 1, kWhole},
      {"Main", 40, 11},     {"MAINgo", 40, 12}, {"kel", 40, kWhole}, {"zzqq", 40, kWhole},
      {"zzqqx", 40, 15},    {"m", 0, kWhole},   {"m", 40, kWhole},   {"mi", 40, kWhole},
      {"mia", 40, 19},      {"1", 40, kWhole},  {"1s", 40, 21},      {"1sr", 40, 22},
      {"1 s", 40, kKept},   {"1", 40, kKept},   {"1sr", 40, 25},     {"s", 40, kWhole},
      {"sr", 40, kWhole},   {"S", 40, kKept},   {"srx", 40, kWhole}, {"srxa", 40, 30},
      {"srx", 40, kKept},
  };
  std::vector<size_t> matched;
  for (const Step& s : steps) {
    const std::vector<Match>& got = ranker.rank(index, 1, s.query, s.limit);
    EXPECT_EQ(got, Fuzzy(paths, s.query, s.limit)) << s.query << " " << s.limit;
    if (s.limit > 0 && !ranking::normalise(s.query).empty()) {
      if (s.from == kKept) {
        EXPECT_EQ(ranker.scanned(), 0u) << s.query;
      } else if (s.from == kWhole) {
        EXPECT_EQ(ranker.scanned(), paths.size()) << s.query;
      } else {
        EXPECT_EQ(ranker.scanned(), matched[static_cast<size_t>(s.from)]) << s.query;
        EXPECT_LT(ranker.scanned(), paths.size()) << s.query;
      }
    }
    matched.push_back(ranker.matched());
  }

  // Another index of the same size at the same address: a new version ranks all of it.
  ASSERT_EQ(ranker.rank(index, 1, "sr", 40), Fuzzy(paths, "sr", 40));
  std::vector<std::string> other = corpus(paths.size() - 3, 99);
  other.insert(other.end(), {"srmain", "x/srcmain.go", "sr"});
  index = PathIndex(other);
  EXPECT_EQ(ranker.rank(index, 2, "src", 40), Fuzzy(other, "src", 40));
  EXPECT_EQ(ranker.scanned(), other.size());
  EXPECT_EQ(ranker.rank(index, 2, "sr", 40), Fuzzy(other, "sr", 40));
  EXPECT_EQ(ranker.scanned(), other.size());
}

// A single letter skips the paths whose penalty keeps them out of the best; a path whose penalty
// the index could not hold (here one with the Kelvin sign, which lowers to "k") is bounded by no
// penalty, not passed over as if its penalty were the largest.
TEST(PathIndex, SingleLetterKeepsPathsOfUnheldPenalty) {
  std::vector<std::string> paths;
  for (int i = 0; i < 20000; ++i)
    paths.push_back("far/away/deep/folder" + std::to_string(i) + "/long_name_k.txt");
  paths.push_back("\u212A");
  paths.push_back("x/\u212Aa");
  PathIndex index(paths);
  ASSERT_EQ(index.penalty(paths.size() - 1), PathIndex::kSlow);
  for (int limit : {1, 2, 3, 40}) {
    PathRanker ranker;
    const std::vector<Match>& got = ranker.rank(index, 1, "k", limit);
    const std::vector<Match> want = Fuzzy(paths, "k", limit);
    ASSERT_EQ(got, want) << limit;
    EXPECT_EQ(got.front().Index, static_cast<int64_t>(paths.size() - 2)) << limit;
  }
}

// Many chunks over the workers, while typing on and deleting back over a large index: every key
// equals Fuzzy's ranking, including keys that scan the whole index after deleting.
TEST(PathIndex, RankerMatchesFuzzyDeletingBack) {
  std::vector<std::string> paths = corpus(200000, 17);
  PathIndex index(paths);
  PathRanker ranker;
  const char* keys[] = {"m", "ma", "mai", "main", "mai", "ma", "m",  "ma",  "mb", "m", "",
                        "r", "re", "res", "ré",   "r",   "s",  "sr", "src", "s",  "x", "xs"};
  for (const char* q : keys) ASSERT_EQ(ranker.rank(index, 7, q, 40), Fuzzy(paths, q, 40)) << q;
}

// The same over a corpus shaped like a large repository, for every prefix of typed queries.
TEST(PathIndex, RankerMatchesFuzzyWhileTyping) {
  std::mt19937 rng(7);
  const char* parts[] = {"src",       "lib",    "components", "internal", "util", "Button",
                         "index",     "server", "client",     "test",     "docs", "résumé",
                         "Überblick", "api",    "model",      "view",     "main", "config"};
  const char* exts[] = {".go", ".ts", ".tsx", ".md", ".json", ".cpp", ".h"};
  std::vector<std::string> paths;
  for (int i = 0; i < 100000; ++i) {
    std::string p;
    int depth = 1 + static_cast<int>(rng() % 5);
    for (int d = 0; d < depth; ++d) p += std::string(parts[rng() % 18]) + std::to_string(rng() % 50) + "/";
    p += std::string(parts[rng() % 18]) + exts[rng() % 7];
    paths.push_back(std::move(p));
  }
  PathIndex index(paths);
  PathRanker ranker;
  for (std::string typed : {"srcmain", "compbuttonts", "résü", "docs/api"}) {
    for (size_t k = 1; k <= typed.size(); ++k) {
      std::string q = typed.substr(0, k);
      ASSERT_EQ(ranker.rank(index, 1, q, 40), Fuzzy(paths, q, 40)) << q;
    }
  }
}

// Rankers on several threads at once share the helper threads: each ranking takes the chunks
// its helpers can reach and does the rest itself, and every one still gives Fuzzy's result,
// key after key.
TEST(PathIndex, RankersOnSeveralThreadsShareTheHelpers) {
  const std::vector<std::string> paths = corpus(120000, 29);
  const PathIndex index(paths);
  const char* keys[] = {"m", "ma", "mai", "main", "s", "sr", "src", "é", "x", "xs", "k", "kel"};
  std::vector<std::vector<Match>> want;
  for (const char* q : keys) want.push_back(Fuzzy(paths, q, 40));
  std::vector<int> wrong(4, 0);
  {
    std::vector<std::jthread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
      threads.emplace_back([&, t] {
        PathRanker ranker;
        for (int round = 0; round < 3; ++round) {
          for (size_t k = 0; k < std::size(keys); ++k) {
            const size_t at = (k + t * 3) % std::size(keys);
            if (ranker.rank(index, 5, keys[at], 40) != want[at]) ++wrong[t];
          }
        }
      });
    }
  }
  for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// Helpers held at the start of every chunk they take until the test lets them go, so that the
// ranking thread must rank their chunks again itself; its own first chunk waits until a helper
// holds one.
struct HeldHelpers {
  std::mutex mu;
  std::condition_variable changed;
  size_t holding = 0;
  bool released = false;
  bool waitedFirst = false;
  bool expectHelper = false;  // the ranking has chunks for helpers

  static HeldHelpers& get() {
    static HeldHelpers held;
    return held;
  }
  static void hook(ChunkRole role, size_t) {
    HeldHelpers& h = get();
    std::unique_lock lock(h.mu);
    if (role == ChunkRole::helper) {
      ++h.holding;
      h.changed.notify_all();
      h.changed.wait(lock, [&] { return h.released; });
      --h.holding;
      h.changed.notify_all();
    } else if (role == ChunkRole::ranking && h.expectHelper && !h.waitedFirst) {
      h.waitedFirst = true;
      h.changed.wait(lock, [&] { return h.holding > 0; });
    }
  }
  // Holds the helpers of the next ranking; with `helper` its first chunk waits for one.
  void hold(bool helper) {
    std::lock_guard lock(mu);
    released = false;
    waitedFirst = false;
    expectHelper = helper;
  }
  // Lets the held helpers rank their chunks (they lose them) and waits until none is held.
  void release() {
    std::unique_lock lock(mu);
    released = true;
    changed.notify_all();
    changed.wait(lock, [&] { return holding == 0; });
  }
};

// A helper held in the middle of the ranking (as a descheduled thread is): the ranking thread
// ranks its chunks again and publishes them first, and every key still gives exactly the
// one-thread ranking's result; the held helpers then end their chunks late while the next keys
// rank, narrow from the lists they read and drop them.
TEST(PathIndex, RankingThreadRanksAHeldHelpersChunksAgain) {
  size_t processors = std::thread::hardware_concurrency();
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = static_cast<size_t>(CPU_COUNT(&set));
#endif
  if (processors < 2) GTEST_SKIP() << "one processor: no helpers";
  const std::vector<std::string> paths = corpus(150000, 31);
  const PathIndex index(paths);
  const char* keys[] = {"m", "ma", "mai", "main", "e",   "ma",    "mai",
                        "x", "é",  "s",   "sr",   "src", "mainx", "ma"};
  // How many candidates each key scans: a key of many chunks has some for the helpers.
  std::vector<size_t> scanned;
  {
    PathRanker plain;
    for (const char* q : keys) {
      plain.rank(index, 3, q, 40);
      scanned.push_back(plain.scanned());
    }
  }
  HeldHelpers& held = HeldHelpers::get();
  SetChunkHook(&HeldHelpers::hook);
  {
    // Each key's held helpers let go and ended before the next key: every key of many chunks
    // had chunks to rank again.
    PathRanker ranker;
    size_t many = 0;
    for (size_t k = 0; k < std::size(keys); ++k) {
      const bool helpers = scanned[k] >= 100000;
      held.hold(helpers);
      const std::vector<Match> got = ranker.rank(index, 3, keys[k], 40);
      const size_t backedUp = ranker.backedUp();
      held.release();
      ranker.settle();
      EXPECT_EQ(got, Fuzzy(paths, keys[k], 40)) << keys[k];
      EXPECT_EQ(ranker.scanned(), scanned[k]) << keys[k];
      if (helpers) {
        EXPECT_GE(backedUp, 1u) << keys[k];
        ++many;
      }
    }
    EXPECT_GE(many, 8u);
  }
  {
    // The held helpers end their chunks late, while the next key ranks, narrows from the list
    // they read and drops it.
    PathRanker ranker;
    for (size_t round = 0; round < 2; ++round) {
      for (size_t k = 0; k < std::size(keys); ++k) {
        held.hold(scanned[k] >= 100000);
        const std::vector<Match> got = ranker.rank(index, 3, keys[k], 40);
        held.release();
        EXPECT_EQ(got, Fuzzy(paths, keys[k], 40)) << keys[k];
      }
    }
    held.hold(false);
    held.release();
    ranker.settle();
  }
  SetChunkHook(nullptr);
  // A helper of the last ranking may wait at its chunk's start still: it is let go.
  held.release();
}

// The helpers publishing first while the ranking thread's backups are held up: the same results.
TEST(PathIndex, HelpersThatWinGiveTheSameRanking) {
  const std::vector<std::string> paths = corpus(150000, 37);
  const PathIndex index(paths);
  SetChunkHook([](ChunkRole role, size_t) {
    if (role == ChunkRole::backup) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  PathRanker ranker;
  for (const char* q : {"m", "ma", "mai", "main", "s", "sr", "src", "k", "kel"}) {
    EXPECT_EQ(ranker.rank(index, 4, q, 40), Fuzzy(paths, q, 40)) << q;
  }
  ranker.settle();
  SetChunkHook(nullptr);
}

}  // namespace
}  // namespace oskel::workspace
