// Themes, fonts, key tables, bindings, link patterns, OSC 7 directories and grid metrics.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "base/strings.h"
#include "navo/plugins/terminal/keys.h"
#include "navo/plugins/terminal/links.h"
#include "navo/plugins/terminal/theme.h"
#include "navo/plugins/terminal/view.h"

namespace navo::plugins::terminal {
namespace {

using ui::Key;
using ui::Modifiers;

TEST(Theme, PaletteCubeAndGreys) {
  auto p = DarkTheme().palette();
  EXPECT_EQ(p[1], (vt::RGB{0xcd, 0x31, 0x31}));
  EXPECT_EQ(p[16], (vt::RGB{0, 0, 0}));
  EXPECT_EQ(p[17], (vt::RGB{0, 0, 0x5f}));
  EXPECT_EQ(p[16 + 36 + 6 * 2 + 3], (vt::RGB{0x5f, 0x87, 0xaf}));
  EXPECT_EQ(p[231], (vt::RGB{0xff, 0xff, 0xff}));
  EXPECT_EQ(p[232], (vt::RGB{8, 8, 8}));
  EXPECT_EQ(p[255], (vt::RGB{0xee, 0xee, 0xee}));
  EXPECT_EQ(LightTheme().palette()[15], (vt::RGB{0xa5, 0xa5, 0xa5}));
}

TEST(Theme, DarkByWeightedBrightness) {
  EXPECT_TRUE(DarkTheme().dark());
  EXPECT_FALSE(LightTheme().dark());
  Theme t;
  t.Background = ui::RGB(128, 128, 128);  // 128,000 exactly is not below
  EXPECT_FALSE(t.dark());
  t.Background = ui::RGB(127, 128, 128);
  EXPECT_TRUE(t.dark());
  EXPECT_EQ(DarkTheme().Cursor.A, 0);
}

TEST(Font, KeyNormalises) {
  struct Case {
    Font f;
    fontKey want;
  } cases[] = {
      {Font{}, {"monospace", 13, 400, "", 1, false, 2}},
      {Font{"  ", -1, 1000, {}, -2, true}, {"monospace", 13, 900, "", 1, true, 2}},
      {Font{"Mono", 10, 50, {" liga ", "- calt", "+ss01", "   ", "+"}, 1.5f, false},
       {"Mono, monospace", 10, 100, "liga,calt=0,ss01", 1.5f, false, 2}},  // a missing face stays monospaced
      {Font{"Fira Code, monospace", 12, 400, {}, 0, false},
       {"Fira Code, monospace", 12, 400, "", 1, false, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.f.key(2), c.want) << c.f.Family;
}

TEST(Keys, TableAndRunes) {
  EXPECT_EQ(libraryKey(Key::kEnter)->Key, 58);
  EXPECT_EQ(libraryKey(Key::kEnter)->Char, U'\r');
  EXPECT_EQ(libraryKey(Key::kF12)->Key, 132);
  EXPECT_EQ(libraryKey(Key::kDown)->Key, 75);
  EXPECT_EQ(libraryKey(Key::kZ)->Key, 45);
  EXPECT_FALSE(libraryKey(Key::kBrowserBack));
  struct Case {
    char32_t c;
    int key;
    char32_t ch;
    bool shift;
  } cases[] = {{'A', 20, 'a', true}, {'a', 20, 'a', false}, {'!', 7, '1', true},  {' ', 63, ' ', false},
               {'~', 1, '`', true},  {'"', 48, '\'', true}, {'9', 15, '9', false}};
  for (const Case& c : cases) {
    auto k = keyOfRune(c.c);
    ASSERT_TRUE(k) << static_cast<int>(c.c);
    EXPECT_EQ(k->Key, c.key);
    EXPECT_EQ(k->Char, c.ch);
    EXPECT_EQ(k->Shift, c.shift);
  }
  EXPECT_FALSE(keyOfRune('\r'));
  EXPECT_FALSE(keyOfRune('\t'));
  EXPECT_FALSE(keyOfRune(U'é'));
}

TEST(Keys, DefaultsPerSystem) {
  EXPECT_EQ(defaultKeybinds("windows").size(), 18u);
  EXPECT_EQ(defaultKeybinds("linux").size(), 13u);
  EXPECT_EQ(defaultKeybinds("darwin").size(), 14u);
  auto win = defaultKeybinds("windows");
  auto b = binding(win, Modifiers::kCtrl, Key::kC);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Action, ActionCopy);
  EXPECT_TRUE(b->Performable);
  auto lin = defaultKeybinds("linux");
  EXPECT_FALSE(binding(lin, Modifiers::kCtrl, Key::kC));
  b = binding(lin, Modifiers::kShift, Key::kHome);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Action, ActionScrollTop);
  // Modifiers compare exactly.
  EXPECT_FALSE(binding(lin, Modifiers::kCtrl | Modifiers::kShift | Modifiers::kAlt, Key::kC));
}

TEST(Keys, UserBindingsMergeOverDefaults) {
  std::vector<Keybind> user = {
      {Modifiers::kCtrl | Modifiers::kShift, Key::kC, ActionNone, false},  // removes copy
      {Modifiers::kAlt, Key::kX, ActionIgnore, false},
      {Modifiers::kAlt, Key::kX, ActionSelectAll, true},  // the last for a stroke wins
  };
  auto merged = mergeKeybinds(user, false);
  EXPECT_FALSE(binding(merged, Modifiers::kCtrl | Modifiers::kShift, Key::kC));
  auto b = binding(merged, Modifiers::kAlt, Key::kX);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Action, ActionSelectAll);
  EXPECT_EQ(std::count_if(merged.begin(), merged.end(), [](const Keybind& k) { return k.Key == Key::kX; }),
            1);
  EXPECT_EQ(shortcut(merged, ActionPaste)->Key, Key::kV);
  auto none = mergeKeybinds({{Modifiers::kAlt, Key::kX, ActionCopy, false}}, true);
  ASSERT_EQ(none.size(), 1u);
}

std::vector<char32_t> Chars(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto d = base::DecodeRune(s, i);
    out.push_back(d.rune);
    i += d.size;
  }
  return out;
}

std::optional<std::string> At(const re2::RE2& re, std::string_view row, int col) {
  auto chars = Chars(row);
  std::vector<int> cols(chars.size());
  for (size_t i = 0; i < cols.size(); ++i) cols[i] = static_cast<int>(i);
  auto m = matchAt(re, chars, cols, col);
  if (!m) return std::nullopt;
  return m->Text;
}

TEST(Links, TrimAndMatch) {
  struct Case {
    std::string in, want;
  } trims[] = {{"https://x/a_(b)", "https://x/a_(b)"},
               {"https://x/a_(b)).", "https://x/a_(b)"},
               {"https://x/a)", "https://x/a"},
               {"a.b,;:!?", "a.b"},
               {"x]]", "x"},
               {"", ""}};
  for (const Case& c : trims) EXPECT_EQ(trimURL(c.in), c.want) << c.in;

  std::string row = "see (https://en.wikipedia.org/wiki/Foo_(bar)). now";
  EXPECT_EQ(At(urlPattern(), row, 10), "https://en.wikipedia.org/wiki/Foo_(bar)");
  EXPECT_EQ(At(urlPattern(), row, 2), std::nullopt);
  EXPECT_EQ(At(urlPattern(), row, 45), std::nullopt);  // the trimmed ")" is not part of it
  EXPECT_EQ(At(urlPattern(), "mail mailto:a@b.c", 8), "mailto:a@b.c");
  // Columns follow the characters, so a wide character before the link moves it.
  auto chars = Chars("漢 http://x.y");
  std::vector<int> cols = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto m = matchAt(urlPattern(), chars, cols, 4);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->First, 3);
  EXPECT_EQ(m->Last, 12);

  EXPECT_EQ(At(pathPattern(), "error in src/app/main.cpp:12:5 here", 12), "src/app/main.cpp:12:5");
  EXPECT_EQ(At(pathPattern(), "at main.go:42.", 5), "main.go:42");
  EXPECT_EQ(At(pathPattern(), "at ./run.sh now", 5), "./run.sh");
  EXPECT_EQ(At(pathPattern(), "just words", 2), std::nullopt);
}

TEST(Links, FileURLPathKeepsToThisMachine) {
  struct Case {
    std::string in;
    bool windows;
    std::string want;
  } cases[] = {
      {"file:///home/a%20b/c", false, "/home/a b/c"},
      {"file://localhost/tmp", false, "/tmp"},
      {"file://myhost/srv/x%2", false, "/srv/x%2"},
      {"file://MyHost/srv/%41%zz", false, "/srv/A%zz"},
      {"file://elsewhere/etc", false, ""},  // another machine's folder is not ours
      {"file://elsewhere", false, ""},
      {"/plain/path", false, "/plain/path"},
      {"file:///C:/Users/a", true, "C:/Users/a"},
      {"file:///C:/Users/a", false, "/C:/Users/a"},
      {"file:///home", true, "/home"},
      // Controls from percent escapes, raw controls, overrides and bytes that are not UTF-8.
      {"file:///tmp/a%00b", false, ""},
      {"file:///tmp/a%0Arm", false, ""},
      {"file:///tmp/%1B[31m", false, ""},
      {"file:///tmp/%C2%9B", false, ""},
      {"file:///tmp/%E2%80%AEtxt", false, ""},
      {"file:///tmp/%FF", false, ""},
      {"/plain\x7fpath", false, ""},
      {"file:///tmp/caf%C3%A9", false, "/tmp/caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileURLPath(c.in, "myhost", c.windows), c.want) << c.in;
  std::string host = ThisHost();
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(fileURLPath("file://" + host + "/x"), "/x");
}

TEST(Links, SystemOpenerTakesOnlyWebAndMailLinks) {
  struct Case {
    std::string link;
    bool opens;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"file://host/share", false},
      {"ftp://example.com/x", false},
      {"data:text/html,<script>", false},
      {"vscode://x", false},
      {"https:", false},
      {"https:/x", false},
      {"https://exa mple.com", false},
      {"https://example.com/\x1b[31m", false},
      {"https://example.com/\xe2\x80\xae", false},
      {"mailto:", false},
      {"example.com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(systemOpens(c.link), c.opens) << c.link;
}

}  // namespace
}  // namespace navo::plugins::terminal

namespace navo::plugins::terminal {
namespace {

// The cell and grid arithmetic on scripted font numbers (the pixel tests use a real font).
TEST(GridMetrics, CellsRoundUpAndTheGridFitsInsideTheInsets) {
  struct Case {
    const char* name;
    float widest, ascent, descent, gap, lineHeight, scale;
    CellMetrics want;
  } cells[] = {
      {"advance 8.7 at scale 1.5", 8.7f, 12, 3, 2, 1, 1.5f, {13, 26, 20}},
      {"a whole advance stays", 8, 13, 4, 0, 1, 1, {8, 17, 13}},
      {"0.05 px of rounding error is forgiven", 8.04f, 13, 4, 0, 1, 1, {8, 17, 13}},
      {"more rounds up", 8.06f, 13.1f, 4, 0, 1, 1, {9, 18, 14}},
      {"line height scales the row", 8, 10, 2, 0, 1.5f, 2, {16, 36, 26}},
      {"never below one pixel", 0, 0, 0, 0, 1, 1, {1, 1, 1}},
  };
  for (const Case& c : cells) {
    SCOPED_TRACE(c.name);
    CellMetrics got =
        cellMetrics(c.widest, ui::FontMetrics{c.ascent, c.descent, c.gap}, c.lineHeight, c.scale);
    EXPECT_EQ(got.cellW, c.want.cellW);
    EXPECT_EQ(got.cellH, c.want.cellH);
    EXPECT_EQ(got.baseline, c.want.baseline);
  }
  struct Fit {
    const char* name;
    float w, h, scale;
    int cellW, cellH;
    GridFit want;
  } fits[] = {
      {"100 x 50 with 8 x 17 cells", 100, 50, 1, 8, 17, {6, 4, 11, 2}},
      {"insets scale", 100, 50, 2, 16, 34, {12, 8, 11, 2}},
      {"too small still holds one cell", 10, 5, 1, 8, 17, {6, 4, 1, 1}},
      {"fractional scale rounds the box", 333, 211, 1.25f, 10, 21, {8, 5, 40, 12}},
  };
  for (const Fit& f : fits) {
    SCOPED_TRACE(f.name);
    GridFit got = gridFit(f.w, f.h, f.scale, f.cellW, f.cellH);
    EXPECT_EQ(got.ox, f.want.ox);
    EXPECT_EQ(got.oy, f.want.oy);
    EXPECT_EQ(got.cols, f.want.cols);
    EXPECT_EQ(got.rows, f.want.rows);
  }
}

}  // namespace
}  // namespace navo::plugins::terminal
