// The front half of the Vim emulation: key translation, the command grammar, the mode that
// follows each command, the label, and which keys vimKey takes in each mode.
#include <gtest/gtest.h>

#include "oskel/editor/vim.h"
#include "vim_fixture.h"

namespace oskel::editor {
namespace {

using navo::ui::Key;
using navo::ui::Modifiers;
using vimtest::VimView;

// Feeds key and modifier pairs to vimRune and compares the code it yields. Different keys may
// share a code, so later stages need only one case for both: Page Up and Ctrl+B give 2, Page Down
// and Ctrl+F give 6, the arrows give h, j, k and l, and Ctrl+[ gives 27 like Escape. A translated
// Ctrl letter gives its place in the alphabet (R is 18), while Ctrl+A and Ctrl+C stay
// untranslated.
TEST(VimRune, TranslatesByTheUSLayout) {
  struct Case {
    Key key;
    Modifiers mods;
    // 0xFFFF is a marker for the loop below, which then expects ok to be false and does not look
    // at the rune.
    char32_t want;  // 0xFFFF: not translated
  } cases[] = {
      {Key::kA, Modifiers::kNone, 'a'},
      {Key::kA, Modifiers::kShift, 'A'},
      {Key::k4, Modifiers::kNone, '4'},
      {Key::k4, Modifiers::kShift, '$'},
      {Key::k0, Modifiers::kShift, ')'},
      {Key::k9, Modifiers::kShift, '('},
      {Key::kMinus, Modifiers::kShift, '_'},
      {Key::kSemicolon, Modifiers::kNone, ';'},
      {Key::kApostrophe, Modifiers::kShift, '"'},
      {Key::kLeftBracket, Modifiers::kShift, '{'},
      {Key::kGrave, Modifiers::kShift, '~'},
      {Key::kBackslash, Modifiers::kShift, '|'},
      {Key::kEnter, Modifiers::kNone, '\r'},
      {Key::kEnter, Modifiers::kShift, '\r'},
      {Key::kEscape, Modifiers::kNone, 27},
      {Key::kBackspace, Modifiers::kNone, 8},
      {Key::kTab, Modifiers::kNone, 9},
      {Key::kSpace, Modifiers::kNone, ' '},
      {Key::kDelete, Modifiers::kNone, 127},
      {Key::kHome, Modifiers::kNone, '0'},
      {Key::kEnd, Modifiers::kShift, '$'},
      {Key::kPageUp, Modifiers::kNone, 2},
      {Key::kPageDown, Modifiers::kNone, 6},
      {Key::kLeft, Modifiers::kNone, 'h'},
      {Key::kRight, Modifiers::kNone, 'l'},
      {Key::kUp, Modifiers::kNone, 'k'},
      {Key::kDown, Modifiers::kNone, 'j'},
      {Key::kLeftBracket, Modifiers::kCtrl, 27},
      {Key::kB, Modifiers::kCtrl, 2},
      {Key::kD, Modifiers::kCtrl, 4},
      {Key::kE, Modifiers::kCtrl, 5},
      {Key::kF, Modifiers::kCtrl, 6},
      {Key::kR, Modifiers::kCtrl, 18},
      {Key::kU, Modifiers::kCtrl, 21},
      {Key::kY, Modifiers::kCtrl, 25},
      {Key::kC, Modifiers::kCtrl, 0xFFFF},
      {Key::kA, Modifiers::kCtrl, 0xFFFF},
      {Key::kA, Modifiers::kAlt, 0xFFFF},
      {Key::kD, Modifiers::kSuper, 0xFFFF},
      {Key::kInsert, Modifiers::kNone, 0xFFFF},
      {Key::kF1, Modifiers::kNone, 0xFFFF},
  };
  for (const auto& c : cases) {
    VimRune r = vimRune(c.key, c.mods);
    if (c.want == 0xFFFF) {
      EXPECT_FALSE(r.ok) << navo::ui::KeyName(c.key) << " " << int(c.mods);
    } else {
      EXPECT_TRUE(r.ok) << navo::ui::KeyName(c.key) << " " << int(c.mods);
      // Compared as integers, so a failure on a control code such as 27 shows a number.
      EXPECT_EQ(uint32_t(r.rune), uint32_t(c.want)) << navo::ui::KeyName(c.key) << " " << int(c.mods);
    }
  }
}

// Widens each char to one rune, which holds for the ASCII keys and control codes used here. A
// multi-byte character would be split into several runes.
std::vector<char32_t> vimKeysOf(std::string_view s) { return {s.begin(), s.end()}; }

// Runs parseVim on whole key sequences, with no engine or host. A count of 0 means none was typed,
// and counts before and after an operator multiply: "2d3w" gives 6. A leading "0" is a motion, but
// after another digit it extends the count, as in "10j". A doubled operator yields the key "line".
// The mode matters too: "d" waits for a motion in NORMAL but is complete in VISUAL, and "i" is
// complete in NORMAL but waits for an object in VISUAL.
TEST(ParseVim, Grammar) {
  struct Case {
    std::string_view keys;
    VimMode mode;
    VimParse status;
    VimCmd cmd;  // checked when complete
  } cases[] = {
      {"0", VimMode::Normal, VimParse::Complete, {0, "", "0"}},
      {"10j", VimMode::Normal, VimParse::Complete, {10, "", "j"}},
      {"1", VimMode::Normal, VimParse::Incomplete, {}},
      {"2d3w", VimMode::Normal, VimParse::Complete, {6, "d", "w"}},
      {"d3w", VimMode::Normal, VimParse::Complete, {3, "d", "w"}},
      {"2dw", VimMode::Normal, VimParse::Complete, {2, "d", "w"}},
      {"d0", VimMode::Normal, VimParse::Complete, {0, "d", "0"}},
      {"d", VimMode::Normal, VimParse::Incomplete, {}},
      {"d\x1b", VimMode::Normal, VimParse::Invalid, {}},
      {"dd", VimMode::Normal, VimParse::Complete, {0, "d", "line"}},
      {"3yy", VimMode::Normal, VimParse::Complete, {3, "y", "line"}},
      {">>", VimMode::Normal, VimParse::Complete, {0, ">", "line"}},
      {"gcc", VimMode::Normal, VimParse::Complete, {0, "gc", "line"}},
      {"g~~", VimMode::Normal, VimParse::Complete, {0, "g~", "line"}},
      {"gUU", VimMode::Normal, VimParse::Complete, {0, "gU", "line"}},
      {"guu", VimMode::Normal, VimParse::Complete, {0, "gu", "line"}},
      {"gUiw", VimMode::Normal, VimParse::Complete, {0, "gU", "iw"}},
      {"g", VimMode::Normal, VimParse::Incomplete, {}},
      {"gx", VimMode::Normal, VimParse::Invalid, {}},
      {"gg", VimMode::Normal, VimParse::Complete, {0, "", "gg"}},
      {"5G", VimMode::Normal, VimParse::Complete, {5, "", "G"}},
      {"ge", VimMode::Normal, VimParse::Complete, {0, "", "ge"}},
      {"dgg", VimMode::Normal, VimParse::Complete, {0, "d", "gg"}},
      {"dg_", VimMode::Normal, VimParse::Complete, {0, "d", "g_"}},
      {"di(", VimMode::Normal, VimParse::Complete, {0, "d", "i("}},
      {"2di(", VimMode::Normal, VimParse::Complete, {2, "d", "i("}},
      {"diq", VimMode::Normal, VimParse::Invalid, {}},
      {"iw", VimMode::Normal, VimParse::Complete, {0, "", "i"}},  // "i" enters INSERT at once
      {"fx", VimMode::Normal, VimParse::Complete, {0, "", "f", 'x'}},
      {"3tx", VimMode::Normal, VimParse::Complete, {3, "", "t", 'x'}},
      {"f", VimMode::Normal, VimParse::Incomplete, {}},
      {"f\x1b", VimMode::Normal, VimParse::Invalid, {}},
      {"rx", VimMode::Normal, VimParse::Complete, {0, "", "r", 'x'}},
      {"r\x1b", VimMode::Normal, VimParse::Invalid, {}},
      {"\x1b", VimMode::Normal, VimParse::Invalid, {}},
      {"\t", VimMode::Normal, VimParse::Invalid, {}},
      {"\x04", VimMode::Normal, VimParse::Complete, {0, "", "\x04"}},
      {"\x7f", VimMode::Normal, VimParse::Complete, {0, "", "\x7f"}},
      {"q", VimMode::Normal, VimParse::Invalid, {}},
      {"d", VimMode::Visual, VimParse::Complete, {0, "", "d"}},
      {"gU", VimMode::Visual, VimParse::Complete, {0, "", "gU"}},
      {"\x1b", VimMode::VLine, VimParse::Complete, {0, "", "\x1b"}},
      {"iw", VimMode::Visual, VimParse::Complete, {0, "", "iw"}},
      {"2a{", VimMode::Visual, VimParse::Complete, {2, "", "a{"}},
      {"ra", VimMode::Visual, VimParse::Complete, {0, "", "r", 'a'}},
      {"3j", VimMode::VLine, VimParse::Complete, {3, "", "j"}},
      {"i", VimMode::Visual, VimParse::Incomplete, {}},
  };
  for (const auto& c : cases) {
    auto [cmd, status] = parseVim(vimKeysOf(c.keys), c.mode);
    EXPECT_EQ(status, c.status) << c.keys;
    // EXPECT_EQ does not stop the loop, so both statuses are tested here: a command is compared
    // only if one was expected and one was parsed. The other rows hold an empty command as filler.
    if (status == VimParse::Complete && c.status == VimParse::Complete) {
      EXPECT_EQ(cmd, c.cmd) << c.keys << " got count " << cmd.count << " op " << cmd.op << " key " << cmd.key;
    }
  }
}

// The following mode is worked out from the command and the current mode alone, without touching
// text. The "c" operator leads to INSERT. In a visual mode, "v" or "V" leaves for NORMAL when it
// names the current mode and otherwise switches to the other one, while motions, text objects and
// "o" keep the mode.
TEST(VimCmd, NextMode) {
  struct Case {
    VimCmd cmd;
    VimMode from, want;
  } cases[] = {
      {{0, "c", "w"}, VimMode::Normal, VimMode::Insert},
      {{0, "d", "w"}, VimMode::Normal, VimMode::Normal},
      {{0, "", "A"}, VimMode::Normal, VimMode::Insert},
      {{0, "", "C"}, VimMode::Normal, VimMode::Insert},
      {{0, "", "v"}, VimMode::Normal, VimMode::Visual},
      {{0, "", "V"}, VimMode::Normal, VimMode::VLine},
      {{0, "", "x"}, VimMode::Normal, VimMode::Normal},
      {{0, "", "v"}, VimMode::Visual, VimMode::Normal},
      {{0, "", "V"}, VimMode::Visual, VimMode::VLine},
      {{0, "", "V"}, VimMode::VLine, VimMode::Normal},
      {{0, "", "v"}, VimMode::VLine, VimMode::Visual},
      {{0, "", "o"}, VimMode::VLine, VimMode::VLine},
      {{0, "", "R"}, VimMode::Visual, VimMode::Insert},
      {{0, "", "d"}, VimMode::Visual, VimMode::Normal},
      {{0, "", "\x1b"}, VimMode::Visual, VimMode::Normal},
      {{0, "", "r", 'x'}, VimMode::Visual, VimMode::Normal},
      {{0, "", "w"}, VimMode::Visual, VimMode::Visual},
      {{0, "", "iw"}, VimMode::VLine, VimMode::VLine},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.cmd.next(c.from), c.want) << c.cmd.key << " from " << VimModeName(c.from);
  }
}

// Checks the label after real key presses. Unfinished keys follow the mode name after two spaces,
// and they vanish once the sequence completes or turns out invalid.
TEST(VimKey, LabelShowsPendingKeys) {
  struct Case {
    std::string_view keys;
    std::string_view label;
  } cases[] = {
      {"", "-- NORMAL --"},       {"2d", "-- NORMAL --  2d"}, {"g", "-- NORMAL --  g"},
      {"gx", "-- NORMAL --"},      // invalid: dropped
      {"d<Esc>", "-- NORMAL --"},  // invalid: dropped, nothing changed
      {"v", "-- VISUAL --"},      {"vV", "-- V-LINE --"},     {"vVV", "-- NORMAL --"},
      {"i", "-- INSERT --"},      {"i<Esc>", "-- NORMAL --"}, {"i<C-[>", "-- NORMAL --"},
      {"vi", "-- VISUAL --  i"},
  };
  for (const auto& c : cases) {
    // A fresh view for each row, since keys left pending by one row would otherwise join the next
    // row's sequence.
    VimView v("|one two\nthree\n");
    v.keys(c.keys);
    EXPECT_EQ(v.vim.label(), c.label) << c.keys;
    // None of the rows completes an edit, so the text must be intact even where an operator such
    // as "d" was started and dropped.
    EXPECT_EQ(v.host.text(), "one two\nthree\n") << c.keys;
  }
  // The keys are put into the state directly, because typing Ctrl+D would complete a command
  // rather than stay pending. Control codes are shown as a caret and the character 64 places
  // higher: 4 becomes ^D and 27 becomes ^[.
  VimState s;
  s.keys = {'2', 4, 27};
  EXPECT_EQ(s.label(), "-- NORMAL --  2^D^[");
}

// Calls vimKey directly instead of going through press, so its return value can be checked and
// queued steps stay in the list until drain is called.
TEST(VimKey, WhichKeysAreTaken) {
  VimView v("|abc");
  // NORMAL: every translated key is taken, also those that do nothing (Tab); others are not.
  EXPECT_TRUE(v.vim.vimKey(v.host, {Key::kTab, Modifiers::kNone}));
  // Insert and Ctrl+A have no translation, so even NORMAL leaves them to the editor.
  EXPECT_FALSE(v.vim.vimKey(v.host, {Key::kInsert, Modifiers::kNone}));
  EXPECT_FALSE(v.vim.vimKey(v.host, {Key::kA, Modifiers::kCtrl}));
  // The third field marks press or release. As a press, j would be taken as a motion.
  EXPECT_FALSE(v.vim.vimKey(v.host, {Key::kJ, Modifiers::kNone, false}));  // a release
  // Tab was taken yet queued nothing: being taken and having a command to run are separate
  // outcomes.
  EXPECT_FALSE(v.host.queued());
  EXPECT_TRUE(v.vim.ownsControlKeys());
  // INSERT: letters and arrows go to the text area; Escape, Ctrl+[ are taken; Ctrl+C stays copy
  // where the primary modifier is Ctrl.
  v.keys("i");
  EXPECT_FALSE(v.vim.ownsControlKeys());
  EXPECT_FALSE(v.vim.vimKey(v.host, {Key::kJ, Modifiers::kNone}));
  EXPECT_FALSE(v.vim.vimKey(v.host, {Key::kLeft, Modifiers::kNone}));
  EXPECT_FALSE(v.vim.vimKey(v.host, {Key::kC, Modifiers::kCtrl}));
  // Escape with Shift held is left alone, so the next check must still find INSERT.
  EXPECT_FALSE(v.vim.vimKey(v.host, {Key::kEscape, Modifiers::kShift}));
  EXPECT_EQ(v.mode(), "INSERT");
  EXPECT_TRUE(v.vim.vimKey(v.host, {Key::kEscape, Modifiers::kNone}));
  EXPECT_EQ(v.mode(), "NORMAL");  // at once, before the queued step runs
  EXPECT_TRUE(v.host.queued());
  // Runs the step that Escape queued, as press would have done.
  v.host.drain();
}

// vimKey switches the mode while handling the key, but the text changes only when the queue is
// drained. A key arriving between the two is therefore already judged by the new mode.
TEST(VimKey, ModeChangesAtOnceAndTheCommandWaitsForThePass) {
  VimView v("|one two");
  EXPECT_TRUE(v.vim.vimKey(v.host, vimtest::charKey('d')));
  EXPECT_TRUE(v.vim.vimKey(v.host, vimtest::charKey('w')));
  EXPECT_EQ(v.host.text(), "one two");  // queued, not yet run
  v.host.drain();
  // "dw" removes the word and the space after it, leaving "two" for the "cw" that follows.
  EXPECT_EQ(v.host.text(), "two");
  EXPECT_TRUE(v.vim.vimKey(v.host, vimtest::charKey('c')));
  EXPECT_TRUE(v.vim.vimKey(v.host, vimtest::charKey('w')));
  // INSERT is already on although "two" is still in the buffer until the drain.
  EXPECT_EQ(v.mode(), "INSERT");
  v.host.drain();
  EXPECT_EQ(v.host.text(), "");
}

// A selection made outside the engine must make the next key act as in VISUAL. In NORMAL, "d"
// would only wait for a motion and the text would stay whole.
TEST(VimKey, MouseSelectionBecomesVisual) {
  struct Case {
    // Offsets 4 to 7 cover "two" with the end excluded, so both spaces around it survive and the
    // cursor lands on the second one, at offset 4.
    Sel sel;
    std::string_view keys, want;
  } cases[] = {
      {{4, 7}, "d", "one | three"},  // anchor before the caret: the caret's character is excluded
      {{7, 4}, "d", "one | three"},  // caret before the anchor: the anchor's character is excluded
  };
  for (const auto& c : cases) {
    VimView v("|one two three");
    // Set on the host directly, as a mouse drag would, so the engine first meets the selection
    // when the key arrives.
    v.host.sel = c.sel;
    v.keys(c.keys);
    EXPECT_EQ(v.marked(), c.want) << c.sel.anchor << "," << c.sel.caret;
    EXPECT_EQ(v.mode(), "NORMAL");
  }
}

// Turns Vim off in the middle of an insert and checks what is reset, what is kept, and that
// turning it on again starts cleanly in NORMAL.
TEST(VimKey, SwitchingOffEndsInsertAndClearsState) {
  VimView v("ab|c");
  // The count stays pending between the two calls, so this equals typing "2i" at once.
  v.keys("2");
  v.keys("i");  // "2i": INSERT
  v.keys("xy");
  EXPECT_EQ(v.mode(), "INSERT");
  EXPECT_EQ(v.vim.label(), "-- INSERT --");
  v.vim.setEnabled(v.host, false);
  EXPECT_EQ(v.vim.label(), "");
  EXPECT_EQ(v.mode(), "NORMAL");
  // With the group left at Merge, the host would fold later edits made without Vim into the
  // insert's undo step.
  EXPECT_EQ(v.host.group, VimGroup::None);
  // The typed text outlives the reset, unlike the mode and the label.
  EXPECT_EQ(v.vim.vim.lastText, "xy");
  EXPECT_FALSE(v.vim.ownsControlKeys());
  EXPECT_FALSE(v.vim.vimKey(v.host, vimtest::charKey('x')));  // off: keys go to the editor
  EXPECT_FALSE(v.host.queued());
  // Off: the caret may stand at the line's end; turning on settles it on a character.
  v.host.sel = {5, 5};
  v.vim.setEnabled(v.host, true);
  // The text is "abxyc", five characters long, so offset 5 is the line's end and the caret moves
  // back to 4, onto "c". This also relies on the count of 2 not having inserted "xy" a second time
  // when Vim was switched off.
  EXPECT_EQ(v.host.sel, (Sel{4, 4}));
  EXPECT_EQ(v.vim.label(), "-- NORMAL --");
}

}  // namespace
}  // namespace oskel::editor
