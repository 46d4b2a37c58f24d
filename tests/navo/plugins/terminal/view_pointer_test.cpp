// The view's pointer and wheel input on a byte stream: mouse reports and local selection, links
// under Ctrl (and which links may leave the terminal), the right-click action, the wheel's
// scroll-back, arrow keys and zoom, and selection autoscroll.
#include "base/base64.h"
#include "fixture.h"
#include "view_fixture.h"

namespace navo::plugins::terminal {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::QueueStream;
using testing::ViewWindow;
using ui::InputEvent;
using ui::InputKind;
using ui::Modifiers;

// Feeds a terminal view synthetic pointer and wheel events and checks where each gesture ends up:
// in bytes for the program, a local selection, the scroll-back, the clipboard or the window's link
// opener. A test opens a window, feeds output that sets modes or fills the screen, builds a frame,
// then injects events by cell. Sent() returns only the bytes written since its previous call,
// while Selection() and Offset() read the terminal under its state lock.
class ViewPointer : public testing::ViewTest {
 protected:
  // The layout-unit centre of a cell.
  static std::pair<float, float> Centre(ViewWindow& w, int col, int row) {
    ViewState& v = *w.v;
    // Adding half a cell aims at the middle, so rounding cannot pick a neighbour; dividing by the
    // scale turns the grid's pixels into the layout units that events carry.
    return {(v.ox + (col + 0.5f) * v.cellW) / v.scale, (v.oy + (row + 0.5f) * v.cellH) / v.scale};
  }
  static bool Pointer(ViewWindow& w, InputKind k, int col, int row, int button = 0,
                      Modifiers m = Modifiers::kNone, int clicks = 1) {
    auto [x, y] = Centre(w, col, row);
    InputEvent ev;
    ev.Kind = k;
    ev.X = x;
    ev.Y = y;
    ev.Button = button;
    ev.Mods = m;
    ev.Clicks = clicks;
    ev.Time = w.clock.Now();
    return w.v->input(ev);
  }
  // Sets no position, so it suits only checks that do not depend on the cell under the pointer.
  static bool Wheel(ViewWindow& w, float dy, bool precise, Modifiers m = Modifiers::kNone) {
    InputEvent ev;
    ev.Kind = InputKind::kScroll;
    ev.DY = dy;
    ev.Precise = precise;
    ev.Mods = m;
    return w.v->input(ev);
  }
  // What the program read up to a marker sent after the events.
  std::string Sent() {
    term->Send("|");
    std::string got;
    EXPECT_TRUE(Eventually([&] {
      got = stream->Written();
      // The previous call's marker still ends the stream until something new arrives, so the size
      // check keeps that old marker from ending the wait at once.
      return got.size() > consumed && got.ends_with("|");
    }));
    // With nothing consumed, "pasted|" has 7 bytes: 6 are returned and all 7 count as consumed, so
    // the marker never shows up in a later result.
    std::string out = got.substr(consumed, got.size() - consumed - 1);
    consumed = got.size();
    return out;
  }
  std::string Selection() {
    std::lock_guard lock(term->stateLock());
    return term->vtTerminal()->SelectionText().first;
  }
  int Offset() {
    std::lock_guard lock(term->stateLock());
    auto b = term->vtTerminal()->GetScrollbar();
    // Rows between the viewport and the newest output: a total of 100, a length of 24 and an
    // offset of 69 give 7, and 0 means the view is at the bottom.
    return static_cast<int>(b.Total - b.Len - b.Offset);
  }
  size_t consumed = 0;
};

TEST_F(ViewPointer, ATrackingProgramGetsTheClickAndShiftSelectsLocally) {
  auto w = Open();
  term->Feed("hello world\x1b[?1000h\x1b[?1006h");
  w->frame();
  EXPECT_TRUE(Pointer(*w, InputKind::kPointerDown, 4, 2));
  EXPECT_TRUE(Pointer(*w, InputKind::kPointerUp, 4, 2));
  // Reports count cells from one, so column 4, row 2 is sent as 5;3; a final M is the press and m
  // the release.
  EXPECT_EQ(base::Quote(Sent()), base::Quote("\x1b[<0;5;3M\x1b[<0;5;3m"));
  // The secondary button is reported too, so no context menu opens.
  EXPECT_TRUE(Pointer(*w, InputKind::kPointerDown, 0, 0, 1));
  EXPECT_TRUE(Pointer(*w, InputKind::kPointerUp, 0, 0, 1));
  EXPECT_EQ(base::Quote(Sent()), base::Quote("\x1b[<2;1;1M\x1b[<2;1;1m"));
  // Shift+drag selects locally.
  EXPECT_TRUE(Pointer(*w, InputKind::kPointerDown, 0, 0, 0, Modifiers::kShift));
  EXPECT_TRUE(Pointer(*w, InputKind::kPointerMove, 4, 0, 0, Modifiers::kShift));
  EXPECT_TRUE(Pointer(*w, InputKind::kPointerUp, 4, 0, 0, Modifiers::kShift));
  EXPECT_EQ(Sent(), "");
  // The drag runs from the centre of cell 0 to the centre of cell 4, and both end cells belong to
  // the selection.
  EXPECT_EQ(Selection(), "hello");
}

TEST_F(ViewPointer, AReportedPressKeepsReportingThroughShiftUntilItsRelease) {
  auto w = Open();
  term->Feed("\x1b[?1002h\x1b[?1006h");
  w->frame();
  Pointer(*w, InputKind::kPointerDown, 1, 1);
  Pointer(*w, InputKind::kPointerMove, 2, 1, 0, Modifiers::kShift);
  Pointer(*w, InputKind::kPointerUp, 2, 1, 0, Modifiers::kShift);
  // The first number adds flags to button 0: 32 for motion and 4 for Shift. The move is therefore
  // 36 and the release 4, while the press, made without Shift, is 0.
  EXPECT_EQ(base::Quote(Sent()), base::Quote("\x1b[<0;2;2M\x1b[<36;3;2M\x1b[<4;3;2m"));
  EXPECT_FALSE(w->v->reporting);
  EXPECT_EQ(Selection(), "");
}

TEST_F(ViewPointer, OnlyWebLinksLeaveThroughTheWindowsOpener) {
  struct Case {
    const char* name;
    std::string link;
    bool opened;
  } cases[] = {
      {"https", "https://example.com/a", true},
      {"http", "http://example.com/", true},
      {"file", "file:///bin/sh", false},
      {"ftp", "ftp://example.com/x", false},
      {"javascript", "javascript:alert(1)", false},
      {"unknown scheme", "x-app://run?cmd=rm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto w = Open();
    // The OSC 8 pair makes cells 0 to 3 the link; "plain" begins at cell 5, outside it.
    term->Feed("\x1b]8;;" + c.link + "\x1b\\LINK\x1b]8;;\x1b\\ plain");
    w->frame();
    // Ctrl over the link shows the hand at the next build, without a move.
    Pointer(*w, InputKind::kPointerMove, 1, 0);
    EXPECT_FALSE(w->v->hoverLink);
    w->e.mods = Modifiers::kCtrl;
    w->frame();
    EXPECT_TRUE(w->v->hoverLink);
    EXPECT_TRUE(Pointer(*w, InputKind::kPointerDown, 1, 0, 0, Modifiers::kCtrl));
    // The pointer leaves the link before the release, a movement that would select text had the
    // press not landed on a link.
    EXPECT_TRUE(Pointer(*w, InputKind::kPointerMove, 6, 0, 0, Modifiers::kCtrl));
    EXPECT_TRUE(Pointer(*w, InputKind::kPointerUp, 6, 0, 0, Modifiers::kCtrl));
    EXPECT_EQ(w->host.opened.size(), c.opened ? 1u : 0u);
    if (c.opened && !w->host.opened.empty()) {
      EXPECT_EQ(w->host.opened[0], c.link);
    }
    EXPECT_EQ(Selection(), "") << "the link's release starts no selection";
    (void)term->Close();
    term.reset();
  }
}

TEST_F(ViewPointer, PathsReachOnlyTheOpenLinkHook) {
  std::vector<std::string> hooked;
  Options o;
  o.OpenLink = [&](const std::string& l) {
    hooked.push_back(l);
    // Returning false leaves the link unhandled, so the empty opener list below shows that there
    // is no fallback for paths.
    return false;
  };
  auto w = Open(o);
  term->Feed("see /etc/hosts:12 here");
  w->frame();
  Pointer(*w, InputKind::kPointerDown, 6, 0, 0, Modifiers::kCtrl);
  Pointer(*w, InputKind::kPointerUp, 6, 0, 0, Modifiers::kCtrl);
  ASSERT_EQ(hooked.size(), 1u);
  EXPECT_NE(hooked[0].find("/etc/hosts"), std::string::npos);
  EXPECT_TRUE(w->host.opened.empty()) << "a path is never opened by the view";

  // Without the hook paths are not detected: the Ctrl+press selects instead.
  (void)term->Close();
  auto w2 = Open();
  term->Feed("see /etc/hosts:12 here");
  w2->frame();
  // There is no release here, because both flags are read in the middle of the gesture.
  Pointer(*w2, InputKind::kPointerDown, 6, 0, 0, Modifiers::kCtrl);
  EXPECT_FALSE(w2->v->linkPress);
  EXPECT_TRUE(w2->v->selecting);
}

TEST_F(ViewPointer, RightClickCopyOrPastePastesWithoutASelection) {
  Options o;
  o.RightClick = RightClickAction::RightClickCopyOrPaste;
  auto w = Open(o);
  w->host.clip = transfer::TextData("pasted");
  EXPECT_TRUE(Pointer(*w, InputKind::kPointerDown, 0, 0, 1));
  // Bracketed paste was not enabled, so the text arrives without markers around it.
  EXPECT_EQ(Sent(), "pasted");
  term->Feed("abc");
  w->v->selectAll();
  EXPECT_TRUE(Pointer(*w, InputKind::kPointerDown, 0, 0, 1));
  EXPECT_EQ(Sent(), "") << "with a selection it copies";
  EXPECT_NE(w->host.clip.Read("text/plain").value_or("").find("abc"), std::string::npos);
  // Copying clears the selection, so a further right click would paste again.
  EXPECT_EQ(Selection(), "");
}

TEST_F(ViewPointer, TheWheelScrollsSevenRowsAndKeepsTheRest) {
  auto w = Open();
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\r\n";
  term->Feed(lines);
  w->frame();
  float d = static_cast<float>(w->v->cellH) / w->v->scale;
  EXPECT_TRUE(Wheel(*w, -99, false));
  EXPECT_EQ(Offset(), 7);
  // A notch of 40 is three rows, so 99 is 99 * 3 / 40 = 7.425 rows. Seven are scrolled and 0.425
  // is kept, in layout units, hence the division by the row height.
  EXPECT_NEAR(w->v->scrolled / d, -0.425f, 1e-4);
  // Without this reset the kept part would join the next event: -0.425 + 0.5 leaves 0.075 of a row
  // instead of a half.
  w->v->scrolled = 0;
  EXPECT_TRUE(Wheel(*w, d / 2, true));
  EXPECT_EQ(Offset(), 7) << "half a row moves nothing";
  EXPECT_NEAR(w->v->scrolled, d / 2, 1e-4);
  EXPECT_EQ(Sent(), "");
}

TEST_F(ViewPointer, TheWheelSendsArrowsOnTheAlternateScreenWith1007) {
  auto w = Open();
  term->Feed("\x1b[?1049h\x1b[?1007h");
  w->frame();
  EXPECT_TRUE(Wheel(*w, 40, false));
  // A positive delta is downwards, and its three rows become three down arrows.
  EXPECT_EQ(base::Quote(Sent()), base::Quote("\x1b[B\x1b[B\x1b[B"));
}

TEST_F(ViewPointer, CtrlWheelZoomsAndNeverScrolls) {
  auto w = Open();
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "line\r\n";
  term->Feed(lines);
  w->frame();
  float before = term->font().key(1).size;
  EXPECT_TRUE(Wheel(*w, -100, true, Modifiers::kCtrl));
  EXPECT_EQ(term->font().key(1).size, before + 2);
  // Two steps used 80 of the 100 units, 40 each, and the remaining 20 wait for the next precise
  // event.
  EXPECT_FLOAT_EQ(w->v->zoomed, 20);
  EXPECT_TRUE(Wheel(*w, 40, false, Modifiers::kCtrl));
  EXPECT_EQ(term->font().key(1).size, before + 1);
  // The 100 lines fed above leave scroll-back to move into, so a wheel event that also scrolled
  // would show here.
  EXPECT_EQ(Offset(), 0);
}

TEST_F(ViewPointer, ADragAboveTheFirstRowAutoscrollsOneRowPerFrame) {
  auto w = Open();
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "line " + std::to_string(i) + "\r\n";
  term->Feed(lines);
  w->frame();
  Pointer(*w, InputKind::kPointerDown, 2, 3);
  InputEvent up;
  up.Kind = InputKind::kPointerMove;
  up.Button = 0;
  up.X = 20;
  // Pointer() aims at cell centres, so this event is built by hand to lie above the grid.
  up.Y = -30;
  w->v->input(up);
  ASSERT_TRUE(w->v->ticking);
  int before = Offset();
  for (int i = 1; i <= 3; ++i) {
    w->clock.Advance(40ms);
    w->frame();
    // No pointer event arrives inside the loop, so the frames alone drive the scrolling.
    EXPECT_EQ(Offset(), before + i);
  }
  Pointer(*w, InputKind::kPointerUp, 2, 0);
  EXPECT_FALSE(w->v->ticking);
}

TEST_F(ViewPointer, DoubleAndTripleClicksSelectAWordAndALine) {
  Options o;
  o.CopyOnSelect = CopyOnSelect::CopyOnSelectClipboard;
  auto w = Open(o);
  term->Feed("alpha beta gamma");
  w->frame();
  // Clicks arrive as a growing count on one cell, as in a real triple click; cell 7 is the "e" of
  // "beta".
  for (int clicks = 1; clicks <= 3; ++clicks) {
    Pointer(*w, InputKind::kPointerDown, 7, 0, 0, Modifiers::kNone, clicks);
    Pointer(*w, InputKind::kPointerUp, 7, 0, 0, Modifiers::kNone, clicks);
    if (clicks == 2) {
      EXPECT_EQ(Selection(), "beta");
    }
  }
  EXPECT_EQ(Selection(), "alpha beta gamma");
  // Each new selection replaces the clipboard's text, so the line from the last click is what
  // remains.
  EXPECT_EQ(w->host.clip.Read("text/plain").value_or(""), "alpha beta gamma") << "copy on select";
}

}  // namespace
}  // namespace navo::plugins::terminal
