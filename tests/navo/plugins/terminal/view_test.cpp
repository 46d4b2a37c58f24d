// The terminal view on a byte stream: clear screen, the context menu in every catalog, the
// program's clipboard writes and reads with the prompt, compositions and the input-method caret,
// the pending key cleared on focus loss, zoom and scroll-back actions.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/base64.h"
#include "fixture.h"
#include "localization/localization.h"
#include "navo/ui/widgets/menu.h"
#include "view_fixture.h"

namespace navo::plugins::terminal {
namespace {

using testing::Eventually;
using testing::QueueStream;
using testing::ViewWindow;
using ui::Key;
using ui::Modifiers;

// Checks the view's actions and its dealings with the host: clipboard, context menu, dialogs,
// focus, zoom and redraws. Tests feed program output into the terminal, build a frame where the
// view has to act on it, then answer through menu choices, dialog buttons or keys. Results are
// read from the host's clipboard, the view's fields and the bytes written to the stream. The
// cursor, row and scrollbar helpers take the state lock themselves, so tests call them without
// holding it.
class ViewStream : public testing::ViewTest {
 protected:
  std::pair<int, int> Cursor() {
    std::lock_guard lock(term->stateLock());
    // The column comes first, then the row, which is the order the expectations use.
    return term->vtTerminal()->Cursor();
  }
  std::string Row(int r) {
    std::lock_guard lock(term->stateLock());
    std::string s;
    // The narrowing cast keeps only ASCII intact, which is enough for the rows compared here.
    for (char32_t c : term->vtTerminal()->RowText(r).first) s += static_cast<char>(c);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  vt::Scrollbar Bar() {
    std::lock_guard lock(term->stateLock());
    return term->vtTerminal()->GetScrollbar();
  }
};

TEST_F(ViewStream, ClearScreenKeepsTheCursorLineAndErasesTheScrollBack) {
  struct Case {
    const char* name;
    int row, col;
  } cases[] = {{"cursor on row 0", 0, 0}, {"cursor on row 5, column 3", 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Open();
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += "\r\nline " + std::to_string(i);
    term->Feed(lines);
    term->Feed("\x1b[2J\x1b[H");
    for (int i = 0; i < 8; ++i) term->Feed("\x1b[" + std::to_string(i + 1) + ";1Hrow " + std::to_string(i));
    term->Feed("\x1b[" + std::to_string(c.row + 1) + ";" + std::to_string(c.col + 1) + "H");
    ASSERT_EQ(Cursor(), std::make_pair(c.col, c.row));
    // There must be scroll-back to begin with, or the check that it was erased would pass without
    // proving anything.
    ASSERT_GT(Bar().Total, Bar().Len);
    EXPECT_TRUE(w->v->clearScreen());
    // The cursor's line moves to the top and the rows below follow: with the cursor on row 5, row
    // 0 reads "row 5" and row 1 reads "row 6".
    EXPECT_EQ(Row(0), "row " + std::to_string(c.row));
    if (c.row > 0) {
      EXPECT_EQ(Row(1), "row " + std::to_string(c.row + 1));
    } else {
      EXPECT_EQ(Row(1), "row 1");
    }
    // Only the row changes: column 3 on row 5 becomes column 3 on row 0.
    EXPECT_EQ(Cursor(), std::make_pair(c.col, 0));
    EXPECT_EQ(Bar().Total, Bar().Len) << "scroll-back erased";
    EXPECT_EQ(stream->Written(), "") << "the program is told nothing";
    (void)term->Close();
    term.reset();
  }
}

TEST_F(ViewStream, ClearScreenAndScrollBackDoNothingOnTheAlternateScreen) {
  auto w = Open();
  term->Feed("\x1b[?1049hx");
  // False means the action was not performed, and the "x" still on row 0 confirms that nothing was
  // cleared.
  EXPECT_FALSE(w->v->clearScreen());
  EXPECT_FALSE(w->v->scrollBack(ActionPageUp));
  EXPECT_EQ(Row(0), "x");
}

TEST_F(ViewStream, MenuItemsInEveryCatalog) {
  struct Case {
    std::string lang;
    std::vector<std::string> labels;
  } cases[] = {
      {"en", {"Copy", "Paste", "Select All", "", "Clear Scrollback"}},
      {"es", {"Copiar", "Pegar", "Seleccionar todo", "", "Borrar historial de desplazamiento"}},
      {"ja", {"コピー", "貼り付け", "すべてを選択", "", "スクロールバックを消去"}},
      {"zh-Hans", {"复制", "粘贴", "全选", "", "清除回滚缓冲区"}},
      {"zh-Hant", {"拷貝", "貼上", "全選", "", "清除回捲緩衝區"}},
  };
  // The program's catalogs translate the framework's texts once they are linked in.
  ASSERT_FALSE(localization::SupportedTags().empty());
  auto w = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    // One view serves all the languages, so the menu has to look up its labels at each build and
    // not keep those of the previous pass.
    w->v->lang = c.lang;
    auto native = std::make_shared<platform::Menu>();
    ui::MenuRun run;
    ui::Menu m(&run, native, nullptr, nullptr);
    w->v->menu(m);
    EXPECT_EQ(run.labels, c.labels);
    // The separator counts as an item and has an empty label, which puts Clear Scrollback at index
    // 4.
    ASSERT_EQ(native->Items.size(), 5u);
    EXPECT_FALSE(native->Items[0]->Enabled) << "Copy is disabled on an empty selection";
    EXPECT_EQ(native->Items[0]->Accelerator,
              ui::AcceleratorText(Modifiers::kCtrl | Modifiers::kShift, Key::kC))
        << "the non-performable binding";
    EXPECT_TRUE(native->Items[1]->Enabled);
    EXPECT_EQ(native->Items[3]->Type, platform::MenuItemType::Separator);
    EXPECT_EQ(native->Items[4]->Accelerator, "");
  }
}

TEST_F(ViewStream, MenuChoicesRunTheirActions) {
  auto w = Open();
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
  term->Feed(lines);
  // Builds the menu again with a choice already made, so the chosen item's action runs inside
  // menu(). Items count from one and include the separator: Copy is 1, Select All is 3 and Clear
  // Scrollback is 5.
  auto choose = [&](int item, const std::string& label) {
    ui::MenuRun run;
    run.collect = false;
    run.choice = item;
    run.label = label;
    ui::Menu m(&run, nullptr, nullptr, nullptr);
    w->v->menu(m);
    return run.chosen;
  };
  EXPECT_TRUE(choose(3, "Select All"));
  {
    std::lock_guard lock(term->stateLock());
    EXPECT_NE(term->vtTerminal()->SelectionText().first.find("line 39"), std::string::npos);
  }
  // Copy with a selection: the text goes to the clipboard and the selection stays.
  auto native = std::make_shared<platform::Menu>();
  // This pass makes no choice; it fills the native menu so that Copy's enabled state can be read.
  ui::MenuRun shown;
  ui::Menu sm(&shown, native, nullptr, nullptr);
  w->v->menu(sm);
  EXPECT_TRUE(native->Items[0]->Enabled);
  EXPECT_TRUE(choose(1, "Copy"));
  EXPECT_NE(w->host.clip.Read("text/plain").value_or("").find("line 39"), std::string::npos);
  ASSERT_GT(Bar().Total, Bar().Len);
  std::string top = Row(0);
  // A blank top row would make the comparison after clearing meaningless.
  ASSERT_NE(top, "");
  EXPECT_TRUE(choose(5, "Clear Scrollback"));
  EXPECT_EQ(Bar().Total, Bar().Len);
  EXPECT_EQ(Row(0), top) << "the screen stays";
}

TEST_F(ViewStream, ProgramClipboardWritesReachTheClipboardAtTheNextBuild) {
  auto w = Open();
  // OSC 52 carries the target, here "c" for the clipboard, and then the text in base64.
  term->Feed("\x1b]52;c;" + base::Base64Encode("first") + "\x07");
  term->Feed("\x1b]52;c;" + base::Base64Encode("second") + "\x07");
  // Feeding only queues the write; the host's clipboard is not touched until a frame is built.
  EXPECT_EQ(w->host.clipWrites, 0);
  w->frame();
  // Both writes were waiting for the same build, and the later one wins.
  EXPECT_EQ(w->host.clip.Read("text/plain").value_or(""), "second");
}

TEST_F(ViewStream, ClipboardReadsAskTheAlertDialog) {
  enum Act { kAllow, kDeny, kEscape };
  std::string longText;
  for (int i = 0; i < 30; ++i) longText += "0123456789\n";
  std::string longPreview;
  for (int i = 0; i < 20; ++i) longPreview += "0123456789 ";
  // Line breaks show as spaces in the preview. Twenty groups of 11 characters make 220, cut here
  // to 200, which is 18 whole groups and "01"; the expected text then ends in an ellipsis.
  longPreview.resize(200);
  struct Case {
    const char* name;
    Act act;
    std::string clip = "secret text";
    std::string preview = "secret text";  // the dialog's preview of the clipboard
  } cases[] = {
      {"allowed", kAllow},
      {"denied", kDeny},
      {"dismissed with Escape", kEscape},
      {"a long text is previewed by its first 200 characters", kAllow, longText, longPreview + "…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.ClipboardRead = ClipboardAccess::ClipboardAsk;
    auto w = Open(o);
    w->host.clip = transfer::TextData(c.clip);
    // A question mark in place of the base64 text asks for the clipboard's contents.
    term->Feed("\x1b]52;c;?\x07");
    w->frame();
    ui::Node* card = w->dialog();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->label(), "A program wants to read the clipboard");
    EXPECT_EQ(card->description(), c.preview);
    EXPECT_TRUE(w->v->clipOpen);
    // A second build must not close the prompt or answer for the user.
    w->frame();
    EXPECT_NE(w->dialog(), nullptr) << "the dialog stays while the user has not answered";
    EXPECT_EQ(stream->Written(), "") << "no answer before the user's";
    switch (c.act) {
      case kAllow:
        // Button 1 allows the read and button 0 denies it.
        w->clickNode(w->dialogButton(1));
        break;
      case kDeny:
        w->clickNode(w->dialogButton(0));
        break;
      case kEscape:
        w->keyDown(Modifiers::kNone, Key::kEscape);
        break;
    }
    w->frame();
    EXPECT_FALSE(w->v->clipOpen);
    EXPECT_EQ(w->dialog(), nullptr);
    ASSERT_TRUE(Eventually([&] { return !stream->Written().empty(); }));
    // A refusal is still answered, with an empty payload, so the program is not left waiting. An
    // allowed read returns the whole text, even where the preview was cut.
    std::string want = c.act == kAllow ? base::Base64Encode(c.clip) : "";
    EXPECT_EQ(stream->Written(), "\x1b]52;c;" + want + "\x07");
    (void)term->Close();
    term.reset();
  }
}

TEST_F(ViewStream, ASecondClipboardReadWaitsForTheFirstPrompt) {
  Options o;
  o.ClipboardRead = ClipboardAccess::ClipboardAsk;
  auto w = Open(o);
  w->host.clip = transfer::TextData("first");
  term->Feed("\x1b]52;c;?\x07");
  w->frame();
  ASSERT_NE(w->dialog(), nullptr);
  EXPECT_EQ(w->dialog()->description(), "first");
  term->Feed("\x1b]52;c;?\x07");
  w->frame();
  // The queue counts the read being asked about as well as the one behind it, so prompts open one
  // at a time and in order.
  EXPECT_EQ(w->v->reads.size(), 2u) << "the second read waits";
  EXPECT_EQ(stream->Written(), "") << "and is not refused";
  w->host.clip = transfer::TextData("second");
  w->clickNode(w->dialogButton(1));  // allow the first
  w->frame();
  ASSERT_TRUE(Eventually([&] {
    return stream->Written() == "\x1b]52;c;" + base::Base64Encode("second") + "\x07";
  })) << stream->Written();
  w->frame();
  ASSERT_NE(w->dialog(), nullptr) << "the second read's prompt opens after the first closed";
  EXPECT_EQ(w->dialog()->description(), "second");
  w->clickNode(w->dialogButton(0));  // deny the second
  w->frame();
  EXPECT_EQ(w->dialog(), nullptr);
  EXPECT_TRUE(w->v->reads.empty());
  ASSERT_TRUE(Eventually([&] {
    // Written() holds everything since the start, so the empty refusal follows the first reply.
    return stream->Written() == "\x1b]52;c;" + base::Base64Encode("second") + "\x07\x1b]52;c;\x07";
  })) << stream->Written();
}

TEST_F(ViewStream, CompositionShowsUntilFocusLossAndTheCaretIsTheCursorCell) {
  auto w = Open();
  term->Feed("ab\r\ncd");
  w->frame();
  w->composition("にほ", 1);
  EXPECT_EQ(w->v->preedit, "にほ");
  EXPECT_EQ(w->v->preeditCaret, 1);
  w->frame();
  // After "ab", a new line and "cd", the cursor is at column 2, row 1. The composition does not
  // move it, since its text has not reached the program.
  EXPECT_EQ(w->v->caretCell, std::make_pair(2, 1));
  w->blur();
  EXPECT_EQ(w->v->preedit, "");
}

TEST_F(ViewStream, FocusLossDropsAPendingKey) {
  auto w = Open();
  w->keyDown(Modifiers::kNone, Key::kA);
  // The press is held back and not sent at once, which is the state that losing focus has to
  // clear.
  ASSERT_TRUE(w->v->pending.has_value());
  w->blur();
  EXPECT_FALSE(w->v->pending.has_value());
  // Focus returns before the release, so the view does receive the key up and has the chance to
  // send a stale press.
  w->focus();
  w->keyUp(Modifiers::kNone, Key::kA);
  // The marker gives the wait something to end on; an "a" from the dropped press would appear
  // before it.
  term->Send("|");
  ASSERT_TRUE(Eventually([&] { return !stream->Written().empty(); }));
  EXPECT_EQ(stream->Written(), "|") << "the dropped press is not sent at its release";
}

TEST_F(ViewStream, ZoomGoesToTheHostHookFirst) {
  std::vector<Zoom> seen;
  bool takes = true;
  Options o;
  o.OnZoom = [&](Zoom z) {
    seen.push_back(z);
    // The lambda captures the flag by reference, so the test can switch the hook from taking the
    // zoom to declining it.
    return takes;
  };
  auto w = Open(o);
  float before = term->font().key(1).size;
  EXPECT_TRUE(w->v->perform(ActionZoomIn, false));
  // When the hook takes the zoom, the terminal's own font size must stay as it was.
  EXPECT_EQ(term->font().key(1).size, before);
  takes = false;
  EXPECT_TRUE(w->v->perform(ActionZoomIn, false));
  EXPECT_EQ(term->font().key(1).size, before + 1);
  EXPECT_TRUE(w->v->perform(ActionZoomReset, false));
  EXPECT_EQ(term->font().key(1).size, before);
  // The hook is asked each time, also when it declines and the terminal then changes its own size.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Steps, 1);
  EXPECT_TRUE(seen[2].Reset);
}

TEST_F(ViewStream, ABuildInAnotherWindowTakesTheRedraws) {
  auto w = Open();
  ViewWindow other(term);
  // Building the second view on the same terminal makes it the one that redraws are sent to.
  other.frame();
  int before = other.host.frames, first = w->host.frames;
  term->Feed("x");
  // The redraw is requested while the output is fed, so the count is read without waiting.
  EXPECT_GT(other.host.frames.load(), before);
  EXPECT_EQ(w->host.frames.load(), first);
}

}  // namespace
}  // namespace navo::plugins::terminal

namespace navo::plugins::terminal {
namespace {

// The element's callbacks outlive the build that made them: once the terminal is dropped they
// find no view and do nothing (input not consumed, nothing painted), and a new terminal's view,
// even at the same address, is not reached through the old handles.
TEST_F(ViewStream, CallbacksOfADroppedTerminalTouchNothing) {
  auto w = Open();
  w->frame();
  ASSERT_NE(w->node, nullptr);
  // Kept only to compare addresses later, and never dereferenced.
  ui::Node* node = w->node;
  ASSERT_TRUE(w->keyDown(Modifiers::kNone, Key::kEnter)) << "consumed while the terminal lives";
  std::weak_ptr<Terminal> gone = term;
  (void)term->Close();
  // The window and the fixture each hold a handle, and both must go before the terminal can be
  // destroyed; the weak pointer does not keep it alive.
  w->term.reset();
  term.reset();
  ASSERT_TRUE(Eventually([&] { return gone.expired(); })) << "the terminal's tasks let it go";
  // The engine still holds the last frame's element and its callbacks.
  EXPECT_EQ(w->node, node);
  // The text goes through the old element's callback, which finds no view and reports the input as
  // not consumed.
  EXPECT_FALSE(w->text("x"));
  w->frame();
  // Only a new build, made without a terminal, replaces the old element.
  EXPECT_EQ(w->node, nullptr);
}

}  // namespace
}  // namespace navo::plugins::terminal
