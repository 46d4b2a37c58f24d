// The background highlighter: windows, publication, shifted lookups, settle and closing.
#include <gtest/gtest.h>

#include <atomic>

#include "oskel/highlight/highlight.h"
#include "support/wait.h"

namespace oskel::highlight {
namespace {

std::string pyLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += fmt::format("x{0} = {0}  # n\n", i);
  s.pop_back();
  return s;
}

std::string lineText(const StringSource& s, int64_t n) {
  auto [a, b] = s.LineRange(n);
  return s.Slice(a, b);
}

TEST(Highlighter, WholeDocumentUpTo6000LinesAWindowBeyond) {
  for (int count : {6000, 6001}) {
    std::atomic<int> notified{0};
    Highlighter h(LexerFor("a.py"), [&] { ++notified; });
    auto src = std::make_shared<StringSource>(pyLines(count), 1);
    h.Request(src, 3000, 3040);
    // 6000 lines: first the view's neighbourhood, then the whole document; 6001: one window.
    const uint64_t publications = count == 6000 ? 2 : 1;
    ASSERT_TRUE(support::WaitFor([&] { return h.Gen() >= publications && !h.Running(); }));
    EXPECT_EQ(h.Gen(), publications);
    EXPECT_GE(notified.load(), 1);
    bool firstColoured = h.LineTokens(0, lineText(*src, 0)) != nullptr;
    bool lastColoured = h.LineTokens(count - 1, lineText(*src, count - 1)) != nullptr;
    EXPECT_EQ(firstColoured, count == 6000) << count;
    EXPECT_EQ(lastColoured, count == 6000) << count;
    // The window: 400 above and 200 below the visible lines.
    EXPECT_NE(h.LineTokens(2600, lineText(*src, 2600)), nullptr);
    EXPECT_NE(h.LineTokens(3240, lineText(*src, 3240)), nullptr);
    if (count == 6001) {
      EXPECT_EQ(h.LineTokens(2599, lineText(*src, 2599)), nullptr);
      EXPECT_EQ(h.LineTokens(3241, lineText(*src, 3241)), nullptr);
    }
    auto toks = h.LineTokens(3000, lineText(*src, 3000));
    ASSERT_NE(toks, nullptr);
    EXPECT_EQ(*toks, (std::vector<Token>{{6, 7, 7}, {8, 12, 5}, {14, 17, 6}}));
    // Asking again for a window already done costs nothing: no new publication.
    uint64_t gen = h.Gen();
    h.Request(src, 3000, 3040);
    EXPECT_EQ(h.Gen(), gen);
  }
}

TEST(Highlighter, ShiftedLookupAndAdjustBeforeTheNextResult) {
  Highlighter h(LexerFor("a.py"), {});
  auto src = std::make_shared<StringSource>(pyLines(100), 1);
  h.Request(src, 0, 50);
  ASSERT_TRUE(support::WaitFor([&] { return h.Gen() >= 1; }));
  auto before = h.LineTokens(40, "x40 = 40  # n");
  ASSERT_NE(before, nullptr);
  // Three lines inserted above, not yet re-lexed: the request records the shift, and line 43
  // finds its tokens at line 40 of the published result.
  std::string text = "a = 1\nb = 2\nc = 3\n" + pyLines(100);
  auto edited = std::make_shared<StringSource>(text, 2);
  {
    // Request, then look before the task publishes: the shift answers at once. (Whether the
    // task has published already does not change the answer.)
    h.Request(edited, 0, 50);
    auto moved = h.LineTokens(43, "x40 = 40  # n");
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(*moved, *before);
  }
  ASSERT_TRUE(support::WaitFor([&] { return h.Gen() >= 2; }));
  // A keystroke inside an identifier keeps its colour at once through adjust.
  auto typed = h.LineTokens(43, "x40 = 4X0  # n");
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ((*typed)[1], (Token{6, 9, 5}));
  // A line outside the published lines has nothing.
  EXPECT_EQ(h.LineTokens(500, "zzz"), nullptr);
}

TEST(Highlighter, NoLexerNeverStartsATask) {
  Highlighter h(nullptr, {});
  h.Request(std::make_shared<StringSource>("a", 1), 0, 0);
  EXPECT_FALSE(h.Running());
  EXPECT_EQ(h.Gen(), 0u);
  EXPECT_EQ(h.LineTokens(0, "a"), nullptr);
}

TEST(Highlighter, EditsRelexAndTheTaskEndsByItself) {
  Highlighter h(LexerFor("x.c"), {}, Highlighter::Options{std::chrono::milliseconds(20)});
  std::string text;
  for (int i = 0; i < 300; ++i) text += fmt::format("int v{0} = {0};\n", i);
  auto src = std::make_shared<StringSource>(text, 1);
  h.Request(src, 0, 40);
  ASSERT_TRUE(support::WaitFor([&] { return h.Gen() >= 1; }));
  std::string edited = text;
  edited.replace(edited.find("int v150 = 150;"), 15, "int v150 = \"s\";");
  auto src2 = std::make_shared<StringSource>(edited, 2);
  h.Request(src2, 140, 160);
  ASSERT_TRUE(support::WaitFor([&] { return h.Gen() >= 2; }));
  auto toks = h.LineTokens(150, "int v150 = \"s\";");
  ASSERT_NE(toks, nullptr);
  EXPECT_EQ((*toks)[2], (Token{11, 14, 4}));  // the new string
  // The incremental result was incomplete: the settle pass runs after the quiet time, finds the
  // same tokens and publishes nothing; then nothing is left and the task ends.
  ASSERT_TRUE(support::WaitFor([&] { return !h.Running(); }));
  EXPECT_EQ(h.Gen(), 2u);
  // An edit outside... a new version still publishes once.
  auto src3 = std::make_shared<StringSource>(edited + "\n", 3);
  h.Request(src3, 0, 10);
  ASSERT_TRUE(support::WaitFor([&] { return h.Gen() >= 3; }));
}

TEST(Highlighter, FirstPaintOfALongWindowThenTheWhole) {
  // 6000 lines lexed whole, but the first result covers the view's neighbourhood only; the whole
  // document follows as a second publication.
  Highlighter h(LexerFor("a.py"), {});
  auto src = std::make_shared<StringSource>(pyLines(6000), 1);
  h.Request(src, 5000, 5040);
  ASSERT_TRUE(support::WaitFor([&] { return h.Gen() >= 2; }));
  EXPECT_NE(h.LineTokens(0, lineText(*src, 0)), nullptr);
  EXPECT_NE(h.LineTokens(5999, lineText(*src, 5999)), nullptr);
}

TEST(Highlighter, CloseWhileLexing) {
  // Closing while a long lexing runs: at most one more notification, then the task ends; later
  // requests do nothing. (Run under ThreadSanitizer by the tsan preset.)
  for (int round = 0; round < 5; ++round) {
    std::atomic<int> notified{0};
    auto h = std::make_unique<Highlighter>(LexerFor("a.py"), [&] { ++notified; });
    auto src = std::make_shared<StringSource>(pyLines(6000), 1);
    h->Request(src, 0, 6000);
    h->Close();
    ASSERT_TRUE(support::WaitFor([&] { return !h->Running(); }));
    int after = notified.load();
    EXPECT_LE(after, 1);
    h->Request(std::make_shared<StringSource>(pyLines(10), 2), 0, 5);
    EXPECT_FALSE(h->Running());
    h.reset();
    EXPECT_EQ(notified.load(), after);
  }
}

}  // namespace
}  // namespace oskel::highlight
