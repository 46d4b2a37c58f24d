/*
 * Checks the path from keybinding text to a matched command. Single strokes and chords are parsed
 * first, then whole files, where comments and trailing commas are stripped before the JSON is
 * decoded, and finally lookups run on the resulting map. Order in the file matters throughout:
 * later bindings win over earlier ones, and a command starting with "-" removes earlier bindings
 * with the same keys. Two small helpers parse valid text for the other tests and report a failure
 * without ending the test.
 */
#include "oskel/keymap/keymap.h"

#include <gtest/gtest.h>

#include <set>

#include "base/file.h"
#include "base/path.h"
#include "support/temp_dir.h"

namespace oskel::keymap {
namespace {

using navo::ui::Key;
using navo::ui::Modifiers;

Stroke S(Modifiers m, Key k) { return Stroke{m, k}; }
const Modifiers kCtrl = Modifiers::kCtrl;

// EXPECT rather than ASSERT is used because ASSERT returns without a value and so cannot stand in
// a function that returns one. On a parse failure the test is marked failed and goes on with an
// empty list.
std::vector<Stroke> Keys(std::string_view text) {
  auto k = ParseKeys(text);
  EXPECT_TRUE(k.has_value()) << text;
  return k ? *k : std::vector<Stroke>{};
}

Map MustParse(std::string_view text) {
  auto m = Parse(text);
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().Message());
  return m ? std::move(*m) : Map{};
}

TEST(StrokeTest, ParsesStrokes) {
  struct Case {
    std::string text;
    Modifiers mods;
    Key key;
    std::string error;
  };
  // Modifiers may come in either order and letter case, and a repeated or synonymous one merges:
  // cmd, win, meta and super together give just kSuper. Key names are strict, so "esc", "return"
  // and "del" are refused although "escape" and "enter" work. The error quotes the part that was
  // not understood.
  const Case cases[] = {
      {"ctrl+s", kCtrl, Key::kS, ""},
      {"Ctrl+Shift+P", kCtrl | Modifiers::kShift, Key::kP, ""},
      {"shift+ctrl+p", kCtrl | Modifiers::kShift, Key::kP, ""},
      {"ctrl+ctrl+a", kCtrl, Key::kA, ""},
      {"alt+f4", Modifiers::kAlt, Key::kF4, ""},
      {"option+f12", Modifiers::kAlt, Key::kF12, ""},
      {"cmd+win+meta+super+enter", Modifiers::kSuper, Key::kEnter, ""},
      {"cmdorctrl+x", kCtrl, Key::kX, ""},
      {"CommandOrControl+0", kCtrl, Key::k0, ""},
      {"escape", Modifiers::kNone, Key::kEscape, ""},
      {"pageup", Modifiers::kNone, Key::kPageUp, ""},
      {"ctrl+\\", kCtrl, Key::kBackslash, ""},
      {"ctrl+`", kCtrl, Key::kGrave, ""},
      {"ctrl+-", kCtrl, Key::kMinus, ""},
      {"ctrl+=", kCtrl, Key::kEqual, ""},
      {"ctrl+'", kCtrl, Key::kApostrophe, ""},
      {"control+s", {}, {}, "unknown modifier \"control\""},
      {"ctrl++", {}, {}, "unknown key \"+\""},
      {"ctrl+", {}, {}, "unknown key \"\""},
      {"ctrl+esc", {}, {}, "unknown key \"esc\""},
      {"return", {}, {}, "unknown key \"return\""},
      {"del", {}, {}, "unknown key \"del\""},
      {"plus", {}, {}, "unknown key \"plus\""},
      {"++", {}, {}, "unknown modifier \"\""},
      {"+", {}, {}, "unknown modifier \"\""},
      {"f13", {}, {}, "unknown key \"f13\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto s = ParseStroke(c.text);
    // An empty error marks a row that must parse; for the other rows the mods and key columns are
    // not compared.
    if (c.error.empty()) {
      ASSERT_TRUE(s.has_value()) << s.error().Message();
      EXPECT_EQ(*s, S(c.mods, c.key));
    } else {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().Message(), c.error);
    }
  }
}

TEST(StrokeTest, EveryNamedKeyRoundTripsThroughItsName) {
  int named = 0;
  // Codes whose label is "?" have no name and are skipped. For the rest, the label must parse back
  // to the same key, so a name added to only one direction fails here.
  for (uint16_t code = 1; code <= navo::ui::kMaxKey; ++code) {
    Stroke s{Modifiers::kNone, static_cast<Key>(code)};
    std::string label = s.Accel();
    if (label == "?") continue;
    ++named;
    auto back = ParseStroke(label);
    ASSERT_TRUE(back.has_value()) << label;
    EXPECT_EQ(back->Key, s.Key) << label;
  }
  EXPECT_EQ(named, 74);  // every code but 0, the context-menu key and the browser keys
}

// Modifiers print in the fixed order Ctrl, Alt, Shift, Cmd, whatever order they were combined in.
// A key without a name prints as "?", still with its modifiers in front.
TEST(StrokeTest, Labels) {
  EXPECT_EQ(S(kCtrl | Modifiers::kShift, Key::kP).Accel(), "Ctrl+Shift+P");
  EXPECT_EQ(S(Modifiers::kSuper | Modifiers::kShift | Modifiers::kAlt | kCtrl, Key::kF1).Accel(),
            "Ctrl+Alt+Shift+Cmd+F1");
  EXPECT_EQ(S(Modifiers::kNone, Key::kPageUp).Accel(), "Pageup");
  EXPECT_EQ(S(Modifiers::kNone, Key::kEscape).Accel(), "Escape");
  EXPECT_EQ(S(Modifiers::kNone, Key::kSpace).Accel(), "Space");
  EXPECT_EQ(S(Modifiers::kAlt, Key::k7).Accel(), "Alt+7");
  EXPECT_EQ(S(kCtrl, Key::kBackslash).Accel(), "Ctrl+\\");
  EXPECT_EQ(S(kCtrl, Key::kContextMenu).Accel(), "Ctrl+?");
  EXPECT_EQ(S(Modifiers::kNone, static_cast<Key>(500)).Accel(), "?");
}

// Accelerator strings accept spellings that keybinding strokes refuse, such as "Control", which
// ParseStroke rejects as an unknown modifier. Failure here is an empty result without a message.
TEST(StrokeTest, Accelerators) {
  EXPECT_EQ(ParseAccel("Control+S"), S(kCtrl, Key::kS));
  EXPECT_EQ(ParseAccel("CmdOrCtrl+Shift+P"), S(kCtrl | Modifiers::kShift, Key::kP));
  EXPECT_EQ(ParseAccel("Command+Q"), S(Modifiers::kSuper, Key::kQ));
  EXPECT_EQ(ParseAccel("CommandOrControl+W"), S(kCtrl, Key::kW));
  EXPECT_FALSE(ParseAccel(""));
  EXPECT_FALSE(ParseAccel("Ctrl+K Ctrl+C"));  // not split at blanks
  EXPECT_FALSE(ParseAccel("Hyper+A"));
}

TEST(StrokeTest, Chords) {
  // A run of blanks separates strokes just as one blank does, so this gives two strokes and no
  // empty one between them.
  auto k = ParseKeys("ctrl+k   ctrl+c");
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(*k, (std::vector<Stroke>{S(kCtrl, Key::kK), S(kCtrl, Key::kC)}));
  EXPECT_EQ(ParseKeys("").error().Message(), "no key");
  EXPECT_EQ(ParseKeys(" \t ").error().Message(), "no key");
  EXPECT_EQ(ParseKeys("ctrl+k esc").error().Message(), "unknown key \"esc\"");
}

TEST(StripTest, CommentsAndTrailingCommas) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"[1, // note\n2]", "[1, \n2]"},
      {"[1] // end", "[1] "},
      {"[1, /* a */ 2]", "[1,  2]"},
      {"[1, /* never ends", "[1, "},
      {"[\"// not a comment\", \"/* nor this */\"]", "[\"// not a comment\", \"/* nor this */\"]"},
      {"[\"esc \\\" // still string\"]", "[\"esc \\\" // still string\"]"},
      {"[\"a\\\\\", // c\n1]", "[\"a\\\\\", \n1]"},
      {"[1, 2, ]", "[1, 2 ]"},
      {"{\"a\": 1,\n\t}", "{\"a\": 1\n\t}"},
      {"[1, /* x */ ]", "[1  ]"},
      {"[\",]\"]", "[\",]\"]"},
      {"[1,   ", "[1,   "},
      {"\"unterminated // x", "\"unterminated // x"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripJSONC(c.in), c.out) << c.in;
}

TEST(ParseTest, FilesAndEntries) {
  EXPECT_TRUE(MustParse("").Bindings.empty());
  EXPECT_TRUE(MustParse("// only a comment\n/* and another */  \n").Bindings.empty());
  Map m = MustParse(R"(// my keys
[
  {
    "key": "ctrl+s",
    "command": "file.save",
  },
])");
  ASSERT_EQ(m.Bindings.size(), 1u);
  EXPECT_EQ(m.Bindings[0].Keys, Keys("ctrl+s"));
  EXPECT_EQ(m.Bindings[0].Command, "file.save");
  EXPECT_TRUE(m.Errors.empty());

  // Bad entries are dropped one by one while the good ones survive. Of these five, the empty
  // command vanishes without an error, the unclosed condition and the unknown key each leave a
  // message, and the last two become bindings. Member names match in any letter case, unknown
  // members are ignored, and a blank "when" means no condition.
  m = MustParse(R"([
    {"key": "ctrl+a", "command": ""},
    {"key": "ctrl+b", "command": "b", "when": "(x"},
    {"key": "esc", "command": "c"},
    {"KEY": "ctrl+d", "Command": "d", "args": {"n": [1, 2]}, "when": " editorFocus ", "other": 3},
    {"key": "ctrl+e", "command": "e", "when": "   "}
  ])");
  ASSERT_EQ(m.Bindings.size(), 2u);
  EXPECT_EQ(m.Bindings[0].Command, "d");
  EXPECT_EQ(m.Bindings[0].Args, R"({"n": [1, 2]})");
  ASSERT_TRUE(m.Bindings[0].When);
  EXPECT_EQ(m.Bindings[0].When->name, "editorFocus");
  EXPECT_EQ(m.Bindings[1].Command, "e");
  EXPECT_FALSE(m.Bindings[1].When);
  EXPECT_EQ(m.Errors, (std::vector<std::string>{"\"(x\": missing )", "\"esc\": unknown key \"esc\""}));

  // Wrong structure fails the whole parse, unlike a bad stroke or condition: a list is required at
  // the top, objects inside it, and a string for the key.
  EXPECT_FALSE(Parse("{\"key\": \"ctrl+s\"}").has_value());
  EXPECT_FALSE(Parse("[1]").has_value());
  EXPECT_FALSE(Parse("[{\"key\": 5, \"command\": \"x\"}]").has_value());
  // A comment without an end swallows the rest, which then no longer decodes...
  EXPECT_FALSE(Parse("[{\"key\": \"a\", \"command\": \"x\"} /* ]").has_value());
  // ...unless the list was already complete.
  EXPECT_EQ(MustParse("[{\"key\": \"a\", \"command\": \"x\"}] /* tail").Bindings.size(), 1u);
}

TEST(ParseTest, RefusesDeepNesting) {
  // The outer list and the entry object already use two levels, so args nested kMaxJsonDepth - 2
  // deep bring the total to kMaxJsonDepth, which must still be accepted.
  auto entry = [](int depth) {
    return "[{\"key\": \"a\", \"command\": \"x\", \"args\": " + std::string(depth, '[') +
           std::string(depth, ']') + "}]";
  };
  EXPECT_EQ(MustParse(entry(kMaxJsonDepth - 2)).Bindings.size(), 1u);
  auto deep = Parse(entry(100000));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().Message(), "json: keybindings nest too deeply");
  // Brackets inside strings do not count.
  EXPECT_EQ(MustParse("[{\"key\": \"a\", \"command\": \"" + std::string(1000, '[') + "\"}]").Bindings.size(), 1u);
}

TEST(LookupTest, ChordsOrderRemovalsAndWhen) {
  Map m = MustParse(R"([
    {"key": "ctrl+k", "command": "short"},
    {"key": "ctrl+k ctrl+c", "command": "comment"},
    {"key": "ctrl+s", "command": "file.save"},
    {"key": "ctrl+alt+s", "command": "file.save"},
    {"key": "ctrl+p", "command": "first"},
    {"key": "ctrl+p", "command": "second"},
    {"key": "ctrl+q", "command": "plain"},
    {"key": "ctrl+q", "command": "guarded", "when": "editorFocus"},
    {"key": "ctrl+s", "command": "-file.save"}
  ])");
  // Lookup asks this callback whether a name used in a "when" condition currently holds.
  auto none = [](std::string_view) { return false; };
  auto focus = [](std::string_view n) { return n == "editorFocus"; };

  // "ctrl+k" is bound by itself and also begins a longer chord. The chord takes precedence: the
  // result is pending and carries no binding, so "short" is not reported.
  auto r = m.Lookup(Keys("ctrl+k"), none);
  EXPECT_TRUE(r.pending);
  EXPECT_EQ(r.binding, nullptr);
  r = m.Lookup(Keys("ctrl+k ctrl+c"), none);
  ASSERT_NE(r.binding, nullptr);
  EXPECT_EQ(r.binding->Command, "comment");
  EXPECT_FALSE(r.pending);

  EXPECT_EQ(m.Lookup(Keys("ctrl+s"), none).binding, nullptr);  // removed
  ASSERT_NE(m.Lookup(Keys("ctrl+alt+s"), none).binding, nullptr);  // other keys still work
  EXPECT_EQ(m.Lookup(Keys("ctrl+p"), none).binding->Command, "second");
  // The guarded binding comes later and would win, but its condition is false here, so the search
  // falls back to the earlier one without a condition.
  EXPECT_EQ(m.Lookup(Keys("ctrl+q"), none).binding->Command, "plain");
  EXPECT_EQ(m.Lookup(Keys("ctrl+q"), focus).binding->Command, "guarded");
  EXPECT_EQ(m.Lookup(Keys("ctrl+z"), none).binding, nullptr);
  EXPECT_FALSE(m.Lookup(Keys("ctrl+z"), none).pending);
}

TEST(LookupTest, RemovalActsOnlyOnEarlierBindings) {
  Map m = MustParse(R"([
    {"key": "ctrl+s", "command": "-file.save"},
    {"key": "ctrl+s", "command": "file.save"}
  ])");
  // The removal stands before the binding, so it has nothing to act on. Passing a null callback
  // works here because neither entry has a condition.
  auto r = m.Lookup(Keys("ctrl+s"), nullptr);
  ASSERT_NE(r.binding, nullptr);
  EXPECT_EQ(r.binding->Command, "file.save");
  // A removal with other keys does nothing.
  m = MustParse(R"([
    {"key": "ctrl+s", "command": "file.save"},
    {"key": "ctrl+k ctrl+s", "command": "-file.save"}
  ])");
  ASSERT_NE(m.Lookup(Keys("ctrl+s"), nullptr).binding, nullptr);
}

TEST(LookupTest, BindsRemovesLast) {
  Map m = MustParse(R"([
    {"key": "ctrl+k ctrl+c", "command": "comment"},
    {"key": "ctrl+shift+x", "command": "-ext.open"},
    {"key": "ctrl+1", "command": "go"},
    {"key": "ctrl+2", "command": "go", "when": "x"},
    {"key": "ctrl+3", "command": "go", "args": 1}
  ])");
  // Only the first stroke of a chord counts: ctrl+k ctrl+c binds ctrl+k but not ctrl+c.
  EXPECT_TRUE(m.Binds(S(kCtrl, Key::kK)));
  EXPECT_FALSE(m.Binds(S(kCtrl, Key::kC)));
  EXPECT_TRUE(m.Binds(S(kCtrl | Modifiers::kShift, Key::kX)));  // removals count
  EXPECT_TRUE(m.Removes({"other", "ext.open"}));
  // "comment" has a normal binding but no "-comment" entry, so it is not reported as removed.
  EXPECT_FALSE(m.Removes({"comment"}));
  auto last = m.Last({"nothing", "go"});
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last, Keys("ctrl+1"));  // passes over the one with "when" and the one with "args"
  EXPECT_FALSE(m.Last({"absent"}).has_value());

  // The free functions accept a null map and answer as if it held no bindings, so callers without
  // a loaded map need no check of their own.
  const Map* missing = nullptr;
  EXPECT_EQ(Lookup(missing, Keys("ctrl+1"), nullptr).binding, nullptr);
  EXPECT_FALSE(Binds(missing, S(kCtrl, Key::kK)));
  EXPECT_FALSE(Removes(missing, {"ext.open"}));
  EXPECT_FALSE(Last(missing, {"go"}).has_value());
  EXPECT_TRUE(Binds(&m, S(kCtrl, Key::kK)));
}

TEST(FileTest, PathAndLoad) {
  // The keybindings path is the sibling of the given settings file; an empty settings path gives
  // an empty result.
  EXPECT_EQ(Path(""), "");
  EXPECT_EQ(Path("/home/u/.pelko/settings.json"), base::filepath::FromSlash("/home/u/.pelko/keybindings.json"));
  support::TempDir dir;
  // A file that does not exist counts as an empty map and not as an error, while a path that
  // exists but cannot be read, like the folder below, fails.
  auto missing = Load(dir.Join("keybindings.json"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->Bindings.empty());
  std::string p = dir.Write("keybindings.json", "[{\"key\": \"f5\", \"command\": \"run\"},]");
  auto loaded = Load(p);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->Bindings.size(), 1u);
  EXPECT_FALSE(Load(dir.Path()).has_value());  // a folder cannot be read
}

}  // namespace
}  // namespace oskel::keymap
