// The editor view's key table: which key-down queues which command.
#include "oskel/editor/view_keys.h"

#include <gtest/gtest.h>

#include "key_events.h"

namespace oskel::editor {
namespace view_keys_test {

using navo::ui::InputKind;
using navo::ui::Key;
using M = navo::ui::Modifiers;

using testing::keyDown;

// Each case passes one synthetic key-down to ViewKeyCommand and compares the optional result,
// where nullopt means the key has no command here. Modifiers must match exactly rather than merely
// be present: Ctrl+Z is undo, yet Ctrl+Alt+Z gives nothing, and Alt+Super+Down does not count as
// Alt+Down. The second test keeps the key fixed and varies the event's kind and repeat flag
// instead.
TEST(ViewKeys, Table) {
  struct Case {
    Key key;
    M mods;
    std::optional<ViewCommand> want;
  } cases[] = {
      {Key::kTab, M::kNone, ViewCommand::kIndent},
      {Key::kTab, M::kShift, ViewCommand::kOutdent},
      {Key::kTab, M::kCtrl, std::nullopt},
      {Key::kEnter, M::kNone, ViewCommand::kNewLine},
      {Key::kEnter, M::kShift, std::nullopt},
      {Key::kZ, M::kCtrl, ViewCommand::kUndo},
      {Key::kZ, M::kCtrl | M::kShift, ViewCommand::kRedo},
      {Key::kZ, M::kNone, std::nullopt},
      {Key::kZ, M::kCtrl | M::kAlt, std::nullopt},
      {Key::kY, M::kCtrl, ViewCommand::kRedo},
      {Key::kY, M::kCtrl | M::kShift, std::nullopt},
      {Key::kSlash, M::kCtrl, ViewCommand::kToggleComment},
      {Key::kSlash, M::kNone, std::nullopt},
      {Key::kUp, M::kAlt, ViewCommand::kMoveLinesUp},
      {Key::kDown, M::kAlt, ViewCommand::kMoveLinesDown},
      {Key::kUp, M::kAlt | M::kShift, ViewCommand::kCopyLinesUp},
      {Key::kDown, M::kAlt | M::kShift, ViewCommand::kCopyLinesDown},
      {Key::kUp, M::kCtrl | M::kAlt, std::nullopt},
      {Key::kUp, M::kNone, std::nullopt},
      {Key::kDown, M::kAlt | M::kSuper, std::nullopt},
      {Key::kHome, M::kNone, ViewCommand::kSmartHome},
      {Key::kHome, M::kShift, ViewCommand::kSmartHomeExtend},
      {Key::kHome, M::kCtrl, std::nullopt},
      {Key::kA, M::kNone, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ViewKeyCommand(keyDown(c.key, c.mods));
    EXPECT_EQ(got, c.want) << navo::ui::KeyName(c.key) << " mods " << int(c.mods);
  }
}

TEST(ViewKeys, OnlyKeyDownCounts) {
  for (auto kind : {InputKind::kKeyUp, InputKind::kText, InputKind::kPointerDown, InputKind::kEditCommand}) {
    auto ev = keyDown(Key::kTab, M::kNone);
    // Only the kind differs from the Tab event that yields kIndent in the table, so a nullopt here
    // can come from nothing but the kind.
    ev.Kind = kind;
    EXPECT_EQ(ViewKeyCommand(ev), std::nullopt) << int(kind);
  }
  // Auto-repeat from a held key counts as a further key-down, so holding Ctrl+Z keeps undoing step
  // by step.
  auto repeat = keyDown(Key::kZ, M::kCtrl);
  repeat.Repeat = true;
  EXPECT_EQ(ViewKeyCommand(repeat), ViewCommand::kUndo);
  EXPECT_EQ(ViewCommandName(ViewCommand::kCopyLinesDown), "copyLinesDown");
}

}  // namespace view_keys_test
}  // namespace oskel::editor
