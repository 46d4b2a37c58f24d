// Selection gestures: triple press selects the whole wrapped line, rectangle drags, autoscroll
// ticks, and the selection as the render state shows it.
#include "tests/vtlib/vt_helpers.h"

namespace {

struct Gesture {
  GhosttySelectionGesture g = nullptr;
  GhosttySelectionGestureEvent ev[4] = {};
  Gesture() {
    EXPECT_EQ(ghostty_selection_gesture_new(nullptr, &g), GHOSTTY_SUCCESS);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ghostty_selection_gesture_event_new(nullptr, &ev[i], i), GHOSTTY_SUCCESS);
  }
  ~Gesture() {
    for (auto e : ev) ghostty_selection_gesture_event_free(e);
    ghostty_selection_gesture_free(g, nullptr);
  }
  GhosttyResult Apply(vttest::Term& t, uint32_t type, GhosttySelection* out) {
    *out = GhosttySelection{};
    out->size = sizeof *out;
    return ghostty_selection_gesture_event(g, t.h, ev[type], out);
  }
  void Cell(uint32_t type, vttest::Term& t, int x, int y) {
    GhosttyGridRef ref;
    ASSERT_TRUE(t.Ref(x, y, &ref));
    ghostty_selection_gesture_event_set(ev[type], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_CELL, &ref);
  }
  void Position(uint32_t type, double x, double y) {
    GhosttySurfacePosition p{x, y};
    ghostty_selection_gesture_event_set(ev[type], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POSITION, &p);
  }
};

std::string Format(vttest::Term& t, const GhosttySelection& s) {
  GhosttyTerminalSelectionFormatOptions o{sizeof o, GHOSTTY_FORMATTER_EMIT_PLAIN, true, true, &s};
  uint8_t* p = nullptr;
  size_t n = 0;
  EXPECT_EQ(ghostty_terminal_selection_format_alloc(t.h, nullptr, o, &p, &n), GHOSTTY_SUCCESS);
  std::string r(reinterpret_cast<char*>(p), n);
  ghostty_free(nullptr, p, n);
  return r;
}

TEST(Gestures, TriplePressSelectsTheWrappedLine) {
  vttest::Term t(10, 4);
  t.Write("first\r\n0123456789abcdef\r\nlast");
  Gesture g;
  GhosttySelection s;
  for (uint64_t time : {1000u, 2000u, 3000u}) {
    g.Cell(GHOSTTY_SELECTION_GESTURE_EVENT_PRESS, t, 2, 2);  // on the wrapped part
    g.Position(GHOSTTY_SELECTION_GESTURE_EVENT_PRESS, 25, 45);
    ghostty_selection_gesture_event_set(g.ev[0], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_TIME, &time);
    g.Apply(t, GHOSTTY_SELECTION_GESTURE_EVENT_PRESS, &s);
  }
  EXPECT_EQ(Format(t, s), "0123456789abcdef");
  // A fourth press long after starts over: no selection.
  uint64_t later = 5000000000ull;
  ghostty_selection_gesture_event_set(g.ev[0], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_TIME, &later);
  EXPECT_EQ(g.Apply(t, GHOSTTY_SELECTION_GESTURE_EVENT_PRESS, &s), GHOSTTY_NO_VALUE);
}

TEST(Gestures, RectangleDragAndRenderStateRows) {
  vttest::Term t(10, 4);
  t.Write("abcdefgh\r\nijklmnop\r\nqrstuvwx");
  Gesture g;
  GhosttySelection s;
  uint64_t time = 1;
  g.Cell(GHOSTTY_SELECTION_GESTURE_EVENT_PRESS, t, 2, 0);
  ghostty_selection_gesture_event_set(g.ev[0], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_TIME, &time);
  EXPECT_EQ(g.Apply(t, GHOSTTY_SELECTION_GESTURE_EVENT_PRESS, &s), GHOSTTY_NO_VALUE);
  bool rect = true;
  g.Cell(GHOSTTY_SELECTION_GESTURE_EVENT_DRAG, t, 4, 2);
  ghostty_selection_gesture_event_set(g.ev[2], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_RECTANGLE, &rect);
  ASSERT_EQ(g.Apply(t, GHOSTTY_SELECTION_GESTURE_EVENT_DRAG, &s), GHOSTTY_SUCCESS);
  EXPECT_TRUE(s.rectangle);
  EXPECT_EQ(Format(t, s), "cde\nklm\nstu");
  ASSERT_EQ(ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_SELECTION, &s), GHOSTTY_SUCCESS);
  GhosttyRenderState rs;
  GhosttyRenderStateRowIterator it;
  ghostty_render_state_new(nullptr, &rs);
  ghostty_render_state_row_iterator_new(nullptr, &it);
  ghostty_render_state_begin_update(rs, t.h);
  ghostty_render_state_end_update(rs);
  ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
  std::vector<std::string> rows;
  while (ghostty_render_state_row_iterator_next(it)) {
    GhosttyRenderStateRowSelection sel{};
    sel.size = sizeof sel;
    if (ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_SELECTION, &sel) == GHOSTTY_SUCCESS)
      rows.push_back(std::to_string(sel.start_x) + "-" + std::to_string(sel.end_x));
    else
      rows.push_back("none");
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"2-4", "2-4", "2-4", "none"}));
  ghostty_render_state_row_iterator_free(it);
  ghostty_render_state_free(rs);
}

TEST(Gestures, DragPastTheEdgeAutoscrollsAndTicksExtend) {
  vttest::Term t(10, 3);
  for (int i = 0; i < 10; ++i) t.Write("line" + std::to_string(i) + "\r\n");
  Gesture g;
  GhosttySelection s;
  uint64_t time = 1;
  g.Cell(GHOSTTY_SELECTION_GESTURE_EVENT_PRESS, t, 0, 1);
  ghostty_selection_gesture_event_set(g.ev[0], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_TIME, &time);
  g.Apply(t, GHOSTTY_SELECTION_GESTURE_EVENT_PRESS, &s);
  GhosttySelectionGestureGeometry geo{10, 10, 0, 60};
  ghostty_selection_gesture_event_set(g.ev[2], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_GEOMETRY, &geo);
  g.Cell(GHOSTTY_SELECTION_GESTURE_EVENT_DRAG, t, 3, 0);
  g.Position(GHOSTTY_SELECTION_GESTURE_EVENT_DRAG, 30, -5);  // above the text
  ASSERT_EQ(g.Apply(t, GHOSTTY_SELECTION_GESTURE_EVENT_DRAG, &s), GHOSTTY_SUCCESS);
  uint32_t dir = 0;
  ghostty_selection_gesture_get(g.g, GHOSTTY_SELECTION_GESTURE_DATA_AUTOSCROLL, &dir);
  EXPECT_EQ(dir, 1u);
  GhosttyTerminalScrollViewport up{};
  up.tag = GHOSTTY_TERMINAL_SCROLL_VIEWPORT_DELTA;
  up.value.delta = -1;
  ghostty_terminal_scroll_viewport(t.h, up);
  GhosttyPointCoordinate pt{0, 0};
  ghostty_selection_gesture_event_set(g.ev[3], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POINT, &pt);
  ghostty_selection_gesture_event_set(g.ev[3], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_GEOMETRY, &geo);
  GhosttySurfacePosition pos{0, -5};
  ghostty_selection_gesture_event_set(g.ev[3], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POSITION, &pos);
  ASSERT_EQ(g.Apply(t, GHOSTTY_SELECTION_GESTURE_EVENT_TICK, &s), GHOSTTY_SUCCESS);
  EXPECT_EQ(Format(t, s), "line7\nline8\nl");
  ghostty_selection_gesture_event_set(g.ev[1], GHOSTTY_SELECTION_GESTURE_EVENT_OPT_CELL, nullptr);
  EXPECT_EQ(g.Apply(t, GHOSTTY_SELECTION_GESTURE_EVENT_RELEASE, &s), GHOSTTY_NO_VALUE);
  ghostty_selection_gesture_get(g.g, GHOSTTY_SELECTION_GESTURE_DATA_AUTOSCROLL, &dir);
  EXPECT_EQ(dir, 0u);
}

}  // namespace
