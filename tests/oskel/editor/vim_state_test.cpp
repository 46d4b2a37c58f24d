// The Vim emulation's effects beyond the text: undo grouping of INSERT sessions, the register
// and the clipboard, scrolling, read-only documents, the wanted column, and hostile counts and
// bytes.
#include <gtest/gtest.h>

#include "oskel/editor/vim.h"
#include "vim_fixture.h"

namespace oskel::editor {
namespace {

using vimtest::VimView;

TEST(VimUndo, AnInsertSessionIsOneStep) {
  struct Case {
    std::string_view name, before, keys;
    size_t steps;                // undo steps the keys leave
    std::string_view afterUndo;  // after one "u"
  } cases[] = {
      {"i and typing", "|foo bar", "ihello<Esc>", 1, "|foo bar"},
      {"ciw deletion and typing", "|foo bar", "ciwhello<Esc>", 1, "|foo bar"},
      {"cw with nothing typed", "|foo bar", "cw<Esc>", 1, "|foo bar"},
      {"o and typing", "|a\nb", "oxyz<Esc>", 1, "|a\nb"},
      {"two sessions", "|foo", "ia<Esc>ib<Esc>", 2, "|afoo"},
      {"typing with backspace", "|foo", "iab<BS>c<Esc>", 1, "|foo"},
      {"i with nothing typed", "|foo", "i<Esc>", 0, "|foo"},
      {"a repeated change", "|foo bar", "ciwx<Esc>w.", 2, "x |bar"},
      {"dd", "a\n|b", "dd", 1, "a\n|b"},
      {"p", "|ab", "ylp", 1, "|ab"},
  };
  for (const auto& c : cases) {
    VimView v(c.before);
    v.keys(c.keys);
    EXPECT_EQ(v.host.undoDepth(), c.steps) << c.name;
    EXPECT_EQ(v.host.group, VimGroup::None) << c.name;
    v.keys("u");
    EXPECT_EQ(v.marked(), c.afterUndo) << c.name;
  }
}

TEST(VimUndo, UndoAndRedoWithCounts) {
  VimView v("|abcdef");
  v.keys("xxx");
  EXPECT_EQ(v.marked(), "|def");
  v.keys("2u");
  EXPECT_EQ(v.marked(), "|bcdef");
  v.keys("9u");  // one left: stops at the first that fails
  EXPECT_EQ(v.marked(), "|abcdef");
  v.keys("2<C-r>");
  EXPECT_EQ(v.marked(), "|cdef");
}

TEST(VimRegister, YanksFillTheClipboardAndPastesReadIt) {
  VimView v("|one\ntwo");
  v.keys("yy");
  EXPECT_EQ(v.host.clip, "one\n");
  EXPECT_EQ(v.vim.reg.text, "one\n");
  EXPECT_TRUE(v.vim.reg.linewise);
  v.keys("jyiw");
  EXPECT_EQ(v.host.clip, "two");
  EXPECT_FALSE(v.vim.reg.linewise);
  v.keys("dd");  // deletions fill the register too
  EXPECT_EQ(v.host.clip, "two\n");
  EXPECT_EQ(v.marked(), "|one");
}

TEST(VimRegister, ClipboardTextFromOtherPrograms) {
  struct Case {
    std::string_view name, clip, before, keys, after;
  } cases[] = {
      {"a text ending in a line feed pastes as lines", "xyz\n", "|ab\ncd", "p", "ab\n|xyz\ncd"},
      {"carriage returns before line feeds are dropped", "x\r\ny\r\n", "|ab", "P", "|x\ny\nab"},
      {"a text without a final line feed pastes as characters", "x\ny", "|ab", "p", "ax\n|yb"},
      {"an empty clipboard pastes nothing", "", "|ab", "p", "|ab"},
      {"an empty clipboard in VISUAL changes nothing", "", "|ab", "vp", "|ab"},
  };
  for (const auto& c : cases) {
    VimView v(c.before);
    v.host.clip = c.clip;
    v.keys(c.keys);
    EXPECT_EQ(v.marked(), c.after) << c.name;
  }
}

TEST(VimRegister, TheRegisterDecidesForItsOwnText) {
  // A characterwise yank whose text ends in a line feed keeps pasting as characters while the
  // clipboard holds that text, even when another program wrote it back with CR LF.
  VimView v("a|b\n\ncd");
  v.keys("vjy");  // "b\n\n": from b through the empty line
  EXPECT_EQ(v.host.clip, "b\n\n");
  EXPECT_FALSE(v.vim.reg.linewise);
  v.keys("P");
  EXPECT_EQ(v.host.text(), "ab\n\nb\n\ncd");
  v.host.clip = "b\r\n\r\n";
  v.keys("kp");
  EXPECT_EQ(v.host.text(), "ab\n\nb\n\nb\n\ncd");
  // Text of another program that ends in a line feed pastes as lines.
  v.host.clip = "z\n";
  v.keys("ggp");
  EXPECT_EQ(v.marked(), "ab\n|z\n\nb\n\nb\n\ncd");
}

TEST(VimRegister, VisualPasteKeepsTheRegister) {
  VimView v("|foo bar baz");
  v.keys("yiwwviwp");
  EXPECT_EQ(v.marked(), "foo |foo baz");
  EXPECT_EQ(v.vim.reg.text, "foo");
  EXPECT_EQ(v.host.clip, "foo");
  v.keys("wviwp");
  EXPECT_EQ(v.marked(), "foo foo |foo");
}

std::string vimLines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + (i + 1 < n ? "\n" : "");
  return s;
}

TEST(VimScroll, StepsFollowTheViewport) {
  struct Case {
    std::string_view keys;
    int64_t line;  // the cursor's line afterwards
    float scroll;  // the scroll offset afterwards, in vimLines
  } cases[] = {
      {"<C-d>", 15, 15},    {"<C-d><C-d>", 30, 30}, {"<C-f>", 28, 28}, {"<PgDn>", 28, 28},
      {"<C-f><C-b>", 0, 0}, {"<C-d><C-u>", 0, 0},   {"3<C-e>", 0, 3},  {"<C-e><C-e><C-y>", 0, 1},
      {"<C-u>", 0, 0},      {"<PgUp>", 0, 0},
  };
  for (const auto& c : cases) {
    VimView v(vimLines(100));  // the viewport holds 30 lines of 21 pixels
    v.host.scrollLimit = 80 * 21;
    v.keys(c.keys);
    auto s = v.host.snapshot();
    EXPECT_EQ(s.LineAt(v.vim.vimCursor(v.host)), c.line) << c.keys;
    EXPECT_FLOAT_EQ(v.host.scroll, c.scroll * 21) << c.keys;
  }
}

TEST(VimScroll, KeepsTheColumnAndTheLimits) {
  VimView v("ab|cdef\n" + vimLines(40));
  v.host.scrollLimit = 2 * 21;
  v.keys("<C-d>");
  EXPECT_FLOAT_EQ(v.host.scroll, 2 * 21);  // at most the maximum
  EXPECT_EQ(v.vim.vimCursor(v.host), v.host.snapshot().LineRange(15).first + 2);
  v.vim.vim.viewH = 0;  // no viewport yet: one line at least
  v.keys("<C-u>");
  EXPECT_EQ(v.host.snapshot().LineAt(v.vim.vimCursor(v.host)), 14);
  v.host.lineH = 0;  // no font metrics: 21 pixels
  v.vim.vim.viewH = 21 * 10;
  v.keys("<C-d>");
  EXPECT_EQ(v.host.snapshot().LineAt(v.vim.vimCursor(v.host)), 19);
}

TEST(VimReadOnly, EditsAreRefusedAndMovesHappen) {
  VimView v("|ab cd\nef");
  v.host.readOnly = true;
  v.keys("dwjx");
  EXPECT_EQ(v.marked(), "ab cd\n|ef");
  v.keys("kwp");
  EXPECT_EQ(v.host.text(), "ab cd\nef");
  EXPECT_EQ(v.host.undoDepth(), 0u);
}

TEST(VimWant, AStaleColumnIsNotReused) {
  VimView v("abcd|ef\nab\nabcdef");
  v.keys("j");
  EXPECT_EQ(v.marked(), "abcdef\na|b\nabcdef");
  // The mouse puts the caret elsewhere: the next vertical move starts from there.
  v.host.sel = {0, 0};
  v.keys("jj");
  EXPECT_EQ(v.marked(), "abcdef\nab\n|abcdef");
  // Typing moves the caret too.
  VimView w("abcd|ef\nab\nabcdef\nabcdef");
  w.keys("jAx<Esc>jj");
  EXPECT_EQ(w.marked(), "abcdef\nabx\nabcdef\nab|cdef");
}

TEST(VimHostile, HugeCountsFinish) {
  struct Case {
    std::string_view keys, after;
  } cases[] = {
      {"99999999w", "ab cd e|f"},          {"99999999b", "|ab cd ef"}, {"99999999e", "ab cd e|f"},
      {"99999999}", "ab cd e|f"},          {"99999999x", "ab| "},      {"99999999p", "ab cd ef"},
      {"99999999999999999j", "ab |cd ef"}, {"99999999J", "ab |cd ef"}, {"99999999dd", "|"},
      {"99999999~", "ab |CD ef"},
  };
  for (const auto& c : cases) {
    VimView v("ab |cd ef");
    v.host.clip = "0123456789";
    v.keys(c.keys);
    if (c.keys == "99999999p") {
      EXPECT_EQ(v.host.text(), c.after);  // larger than any document: nothing pasted
    } else if (c.keys == "99999999~") {
      EXPECT_EQ(v.host.text(), "ab CD EF") << c.keys;
    } else {
      EXPECT_EQ(v.marked(), c.after) << c.keys;
    }
  }
}

TEST(VimHostile, IllFormedBytesAndWideCharacters) {
  // Each ill-formed byte is one rune; motions and objects walk over them without reading past a
  // line, and never split a character.
  const std::string text = "a\xff\xfe b\xe2\x82 \xed\xa0\x80 😀é\nx";
  VimView v("|" + text);
  v.keys("wwwwwbbbbb$jk0ee");
  auto s = v.host.snapshot();
  int64_t c = v.vim.vimCursor(v.host);
  EXPECT_GE(c, 0);
  EXPECT_LT(c, s.Len());
  v.keys("0dW");
  EXPECT_EQ(v.host.text().substr(0, 1), "b");
  VimView w("x é|ü y");
  w.keys("diw");
  EXPECT_EQ(w.marked(), "x | y");
  VimView e("x 😀|é y");  // an emoji is punctuation, a letter is a word
  e.keys("diw");
  EXPECT_EQ(e.marked(), "x 😀| y");
  VimView u("|😀😀x");
  u.keys("2x");
  EXPECT_EQ(u.marked(), "|x");
}

}  // namespace
}  // namespace oskel::editor

namespace oskel::editor {
namespace {

// Long random key sequences over awkward texts: after every key the selection and the Vim cursor
// stay inside the text, and the visual ends stay inside it once shown.
TEST(VimHostile, RandomKeysKeepTheCursorInTheText) {
  const std::string_view keys[] = {
      "h",     "j",    "k",     "l",     "w",     "W",     "b",     "B",     "e",     "E",     "0",
      "^",     "$",    "G",     "gg",    "ge",    "g_",    "{",     "}",     "%",     "f(",    "t)",
      "F ",    "T{",   ";",     ",",     "x",     "X",     "D",     "C",     "s",     "S",     "J",
      "~",     "r-",   "p",     "P",     "Y",     "yy",    "dd",    "cc",    "dw",    "cw",    "ciw",
      "daw",   "di(",  "ca{",   "di\"",  "da'",   ">>",    "<<",    "gcc",   "gUU",   "g~w",   "u",
      "<C-r>", ".",    "3.",    "2",     "5",     "v",     "V",     "o",     "i",     "a",     "I",
      "A",     "O",    "<Esc>", "<Esc>", "<C-d>", "<C-u>", "<C-f>", "<C-b>", "<C-e>", "<C-y>", "<Del>",
      "<BS>",  "<CR>", "<Tab>", "q",     "z",     "(",     "\"",
  };
  const std::string_view texts[] = {
      "",
      "\n",
      "\n\n\n",
      "a",
      "(a\n\tb) {\n  \"c\" 'd'\n}\n",
      "x\xff\xfe y\n\xed\xa0\x80 😀é\n",
      "   \n\t\t\n  x  \n",
  };
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(seed >> 33);
  };
  for (auto text : texts) {
    VimView v(std::string("|") + std::string(text));
    v.host.clip = "ab\n";
    for (int i = 0; i < 600; ++i) {
      std::string_view k = keys[next() % std::size(keys)];
      v.keys(k);
      auto s = v.host.snapshot();
      int64_t n = s.Len();
      ASSERT_GE(v.host.sel.lo(), 0) << text << " after " << k;
      ASSERT_LE(v.host.sel.hi(), n) << text << " after " << k;
      int64_t c = v.vim.vimCursor(v.host);
      ASSERT_GE(c, 0) << k;
      ASSERT_LE(c, n) << k;
      if (vimVisual(v.vim.vim.mode)) {
        ASSERT_LE(v.vim.vim.cursor, n) << k;
        ASSERT_LE(v.vim.vim.anchor, n) << k;
      }
      if (v.vim.vim.mode == VimMode::Normal) {
        ASSERT_EQ(v.host.sel.anchor, v.host.sel.caret) << text << " after " << k;
        ASSERT_EQ(vimClamp(s, v.host.sel.caret), v.host.sel.caret) << text << " after " << k;
      }
    }
  }
}

}  // namespace
}  // namespace oskel::editor
