// Key, mouse, focus and paste encoders; clipboard requests; selections and the render state.
#include "tests/vtlib/vt_helpers.h"

namespace {

using vttest::Term;

std::string Paste(const std::string& text, bool bracketed) {
  std::string copy = text;
  size_t n = 0;
  std::string out(text.size() + 16, '\0');
  GhosttyResult r = ghostty_paste_encode(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), bracketed,
                                         reinterpret_cast<uint8_t*>(out.data()), out.size(), &n);
  EXPECT_EQ(r, GHOSTTY_SUCCESS);
  out.resize(n);
  return out;
}

TEST(Paste, BracketedPasteDropsEscControlsDelAndC1) {
  struct Case { std::string in; bool bracketed; std::string out; };
  const Case cases[] = {
      {"ls -la", true, "\x1b[200~ls -la\x1b[201~"},
      {"a\x1b[201~rm -rf ~\n", true, "\x1b[200~a[201~rm -rf ~\n\x1b[201~"},
      {std::string("x\x03y\0z\x7f", 6), true, "\x1b[200~xyz\x1b[201~"},
      // C1 controls as UTF-8 (U+009B is CSI to an 8-bit reader) and as raw bytes are dropped;
      // characters around them, U+00A0 and a letter whose UTF-8 holds 0x9B, are kept.
      {"a\xc2\x9b" "201~b\x9b\x90\xc2\xa0\xc3\x9b", true, "\x1b[200~a201~b\xc2\xa0\xc3\x9b\x1b[201~"},
      {"cut\xe4\xb8 end\xff", false, "cut end"},
      {"tab\there\r\nnext", true, "\x1b[200~tab\there\r\nnext\x1b[201~"},
      {"one\ntwo\r\nthree", false, "one\rtwo\rthree"},
      {"\x1b]52;c;?\x07", false, "]52;c;?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Paste(c.in, c.bracketed), c.out) << c.in;
  // Too small a buffer reports the length needed.
  std::string text = "hello";
  uint8_t small[4];
  size_t need = 0;
  EXPECT_EQ(ghostty_paste_encode(reinterpret_cast<uint8_t*>(text.data()), text.size(), true, small, sizeof small, &need),
            GHOSTTY_OUT_OF_SPACE);
  EXPECT_EQ(need, 17u);
  EXPECT_TRUE(ghostty_paste_is_safe(reinterpret_cast<const uint8_t*>("ls"), 2));
  EXPECT_FALSE(ghostty_paste_is_safe(reinterpret_cast<const uint8_t*>("ls\n"), 3));
}

TEST(Focus, Reports) {
  uint8_t buf[8];
  size_t n = 0;
  ASSERT_EQ(ghostty_focus_encode(GHOSTTY_FOCUS_GAINED, buf, sizeof buf, &n), GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "\x1b[I");
  ASSERT_EQ(ghostty_focus_encode(GHOSTTY_FOCUS_LOST, buf, sizeof buf, &n), GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "\x1b[O");
}

struct KeyCase {
  const char* name;
  const char* setup;  // program output that sets modes first
  uint32_t key;
  uint16_t mods;
  const char* text;
  uint32_t unshifted;
  uint32_t action;
  const char* out;
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, Encode) {
  const KeyCase& c = GetParam();
  Term t(80, 24);
  t.Write(c.setup);
  GhosttyKeyEncoder enc;
  GhosttyKeyEvent ev;
  ASSERT_EQ(ghostty_key_encoder_new(nullptr, &enc), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_key_event_new(nullptr, &ev), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_key_encoder_setopt_from_terminal(enc, t.h), GHOSTTY_SUCCESS);
  ghostty_key_event_set_action(ev, c.action);
  ghostty_key_event_set_key(ev, c.key);
  ghostty_key_event_set_mods(ev, c.mods);
  ghostty_key_event_set_unshifted_codepoint(ev, c.unshifted);
  ghostty_key_event_set_utf8(ev, reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text));
  uint8_t buf[128];
  size_t n = 0;
  ASSERT_EQ(ghostty_key_encoder_encode(enc, ev, buf, sizeof buf, &n), GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), c.out);
  ghostty_key_event_free(ev);
  ghostty_key_encoder_free(enc);
}

constexpr uint16_t S = GHOSTTY_MODS_SHIFT, C = GHOSTTY_MODS_CTRL, A = GHOSTTY_MODS_ALT;
constexpr uint32_t P = GHOSTTY_KEY_ACTION_PRESS, R = GHOSTTY_KEY_ACTION_RELEASE;

INSTANTIATE_TEST_SUITE_P(
    Cases, Keys,
    ::testing::Values(
        KeyCase{"Letter", "", GHOSTTY_KEY_A, 0, "a", 'a', P, "a"},
        KeyCase{"ShiftLetter", "", GHOSTTY_KEY_A, S, "A", 'a', P, "A"},
        KeyCase{"CtrlC", "", GHOSTTY_KEY_A + 2, C, "", 'c', P, "\x03"},
        KeyCase{"AltX", "", GHOSTTY_KEY_A + 23, A, "x", 'x', P, "\x1bx"},
        KeyCase{"Enter", "", GHOSTTY_KEY_ENTER, 0, "\r", 0, P, "\r"},
        KeyCase{"Backspace", "", GHOSTTY_KEY_BACKSPACE, 0, "", 0, P, "\x7f"},
        KeyCase{"ShiftTab", "", GHOSTTY_KEY_TAB, S, "", 0, P, "\x1b[Z"},
        KeyCase{"Up", "", GHOSTTY_KEY_ARROW_UP, 0, "", 0, P, "\x1b[A"},
        KeyCase{"UpApplication", "\x1b[?1h", GHOSTTY_KEY_ARROW_UP, 0, "", 0, P, "\x1bOA"},
        KeyCase{"CtrlUp", "", GHOSTTY_KEY_ARROW_UP, C, "", 0, P, "\x1b[1;5A"},
        KeyCase{"F1", "", GHOSTTY_KEY_F1, 0, "", 0, P, "\x1bOP"},
        KeyCase{"F5", "", GHOSTTY_KEY_F1 + 4, 0, "", 0, P, "\x1b[15~"},
        KeyCase{"ShiftDelete", "", GHOSTTY_KEY_DELETE, S, "", 0, P, "\x1b[3;2~"},
        KeyCase{"ReleaseIsSilent", "", GHOSTTY_KEY_A, 0, "a", 'a', R, ""},
        KeyCase{"KittyEscape", "\x1b[>1u", GHOSTTY_KEY_ESCAPE, 0, "", 0, P, "\x1b[27u"},
        KeyCase{"KittyCtrlA", "\x1b[>1u", GHOSTTY_KEY_A, C, "", 'a', P, "\x1b[97;5u"},
        KeyCase{"KittyText", "\x1b[>1u", GHOSTTY_KEY_A, 0, "a", 'a', P, "a"},
        KeyCase{"KittyAllKeys", "\x1b[>8u", GHOSTTY_KEY_A, 0, "a", 'a', P, "\x1b[97u"},
        KeyCase{"KittyRelease", "\x1b[>10u", GHOSTTY_KEY_A, 0, "a", 'a', R, "\x1b[97;1:3u"},
        KeyCase{"KittyPoppedIsLegacy", "\x1b[>1u\x1b[<u", GHOSTTY_KEY_ESCAPE, 0, "", 0, P, "\x1b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mouse, ReportsFollowTheProgramsModes) {
  Term t(80, 24);
  GhosttyMouseEncoder enc;
  GhosttyMouseEvent ev;
  ASSERT_EQ(ghostty_mouse_encoder_new(nullptr, &enc), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_mouse_event_new(nullptr, &ev), GHOSTTY_SUCCESS);
  GhosttyMouseEncoderSize size{sizeof(GhosttyMouseEncoderSize), 800, 480, 10, 20, 0, 0, 0, 0};
  ASSERT_EQ(ghostty_mouse_encoder_setopt(enc, GHOSTTY_MOUSE_ENCODER_OPT_SIZE, &size), GHOSTTY_SUCCESS);
  auto encode = [&](uint32_t action, uint32_t button, float x, float y) {
    ghostty_mouse_encoder_setopt_from_terminal(enc, t.h);
    ghostty_mouse_event_set_action(ev, action);
    if (button) ghostty_mouse_event_set_button(ev, button);
    else ghostty_mouse_event_clear_button(ev);
    ghostty_mouse_event_set_mods(ev, 0);
    ghostty_mouse_event_set_position(ev, GhosttyMousePosition{x, y});
    uint8_t buf[64];
    size_t n = 0;
    EXPECT_EQ(ghostty_mouse_encoder_encode(enc, ev, buf, sizeof buf, &n), GHOSTTY_SUCCESS);
    return std::string(reinterpret_cast<char*>(buf), n);
  };
  EXPECT_EQ(encode(GHOSTTY_MOUSE_ACTION_PRESS, GHOSTTY_MOUSE_BUTTON_LEFT, 25, 65), "");  // no tracking
  t.Write("\x1b[?1000h");
  EXPECT_EQ(encode(GHOSTTY_MOUSE_ACTION_PRESS, GHOSTTY_MOUSE_BUTTON_LEFT, 25, 65), "\x1b[M\x20\x23\x24");
  EXPECT_EQ(encode(GHOSTTY_MOUSE_ACTION_MOTION, 0, 35, 65), "");  // normal tracking has no motion
  t.Write("\x1b[?1006h");
  EXPECT_EQ(encode(GHOSTTY_MOUSE_ACTION_PRESS, GHOSTTY_MOUSE_BUTTON_LEFT, 25, 65), "\x1b[<0;3;4M");
  EXPECT_EQ(encode(GHOSTTY_MOUSE_ACTION_RELEASE, GHOSTTY_MOUSE_BUTTON_LEFT, 25, 65), "\x1b[<0;3;4m");
  EXPECT_EQ(encode(GHOSTTY_MOUSE_ACTION_PRESS, GHOSTTY_MOUSE_BUTTON_FIVE, 5, 5), "\x1b[<65;1;1M");
  t.Write("\x1b[?1003h");
  EXPECT_EQ(encode(GHOSTTY_MOUSE_ACTION_MOTION, 0, 35, 65), "\x1b[<35;4;4M");
  bool tracking = false;
  ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_MOUSE_TRACKING, &tracking);
  EXPECT_TRUE(tracking);
  ghostty_mouse_event_free(ev);
  ghostty_mouse_encoder_free(enc);
}

// ------------------------------------------------------------------ clipboard

struct ClipboardProbe {
  std::vector<std::pair<uint32_t, std::string>> writes;  // location, text
  int reads = 0;
  bool answer = false;
  std::string text;
  std::vector<std::string> mimes;
};

struct ClipTerm : Term {
  ClipboardProbe probe;
  ClipTerm() : Term(80, 24) {
    ghostty_terminal_set(h, GHOSTTY_TERMINAL_OPT_CLIPBOARD_WRITE, reinterpret_cast<const void*>(&Write_));
    ghostty_terminal_set(h, GHOSTTY_TERMINAL_OPT_CLIPBOARD_READ, reinterpret_cast<const void*>(&Read_));
  }
  static uintptr_t Write_(GhosttyTerminal, void* ud, const GhosttyClipboardWrite* w) {
    auto* self = static_cast<ClipTerm*>(static_cast<Term*>(ud));
    std::string text(reinterpret_cast<const char*>(w->contents[0].data.ptr), w->contents[0].data.len);
    self->probe.writes.emplace_back(w->location, text);
    GhosttyClipboardWriteReply r{sizeof r, GHOSTTY_CLIPBOARD_WRITE_RESULT_OK, false};
    w->reply(w, &r);
    return 0;
  }
  static uintptr_t Read_(GhosttyTerminal, void* ud, const GhosttyClipboardRead* req) {
    auto* self = static_cast<ClipTerm*>(static_cast<Term*>(ud));
    self->probe.reads++;
    for (size_t i = 0; i < req->mimes_len; ++i)
      self->probe.mimes.emplace_back(reinterpret_cast<const char*>(req->mimes[i].ptr), req->mimes[i].len);
    if (!self->probe.answer) return 0;  // left unanswered
    static const char kMime[] = "text/plain";
    GhosttyClipboardContent c{{reinterpret_cast<const uint8_t*>(kMime), 10},
                              {reinterpret_cast<const uint8_t*>(self->probe.text.data()), self->probe.text.size()}};
    GhosttyClipboardReadReply r{};
    r.size = sizeof r;
    r.result = GHOSTTY_CLIPBOARD_READ_RESULT_OK;
    r.contents = &c;
    r.contents_len = 1;
    req->reply(req, &r);
    return 0;
  }
};

TEST(Clipboard, Osc52WriteReachesTheCallback) {
  ClipTerm t;
  t.Write("\x1b]52;c;aGVsbG8=\x07\x1b]52;p;d29ybGQ=\x1b\\");
  ASSERT_EQ(t.probe.writes.size(), 2u);
  EXPECT_EQ(t.probe.writes[0], std::make_pair(uint32_t(GHOSTTY_CLIPBOARD_LOCATION_CLIPBOARD), std::string("hello")));
  EXPECT_EQ(t.probe.writes[1], std::make_pair(uint32_t(GHOSTTY_CLIPBOARD_LOCATION_PRIMARY), std::string("world")));
}

TEST(Clipboard, UnansweredReadIsRefusedInTheProgramsFraming) {
  ClipTerm t;
  t.Write("\x1b]52;c;?\x07");
  EXPECT_EQ(t.probe.reads, 1);
  EXPECT_EQ(t.TakeReplies(), "\x1b]52;c;\x07");
  t.Write("\x1b]5522;type=read:id=abc;" "dGV4dC9wbGFpbg==" "\x1b\\");
  EXPECT_EQ(t.TakeReplies(), "\x1b]5522;type=read:status=EPERM:id=abc\x1b\\");
  EXPECT_EQ(t.probe.mimes.back(), "text/plain");
  Term plain(10, 2);  // no read callback at all
  plain.Write("\x1b]52;c;?\x1b\\");
  EXPECT_EQ(plain.TakeReplies(), "\x1b]52;c;\x1b\\");
}

TEST(Clipboard, AnsweredReadsAreEncoded) {
  ClipTerm t;
  t.probe.answer = true;
  t.probe.text = "hi";
  t.Write("\x1b]52;c;?\x07");
  EXPECT_EQ(t.TakeReplies(), "\x1b]52;c;aGk=\x07");
  t.Write("\x1b]5522;type=read:id=7;dGV4dC9wbGFpbg==\x07");
  EXPECT_EQ(t.TakeReplies(),
            "\x1b]5522;type=read:status=OK:id=7\x07"
            "\x1b]5522;type=read:status=DATA:id=7:mime=dGV4dC9wbGFpbg==;aGk=\x07"
            "\x1b]5522;type=read:status=DONE:id=7\x07");
}

TEST(PasteEvents, OnlyWithMode5522) {
  Term t(10, 2);
  static const char kMime[] = "text/plain";
  GhosttyString m{reinterpret_cast<const uint8_t*>(kMime), 10};
  GhosttyPaste p{};
  p.size = sizeof p;
  p.mimes = &m;
  p.mimes_len = 1;
  bool delivered = true;
  ASSERT_EQ(ghostty_terminal_paste(t.h, &p, &delivered), GHOSTTY_SUCCESS);
  EXPECT_FALSE(delivered);
  EXPECT_EQ(t.TakeReplies(), "");
  t.Write("\x1b[?5522h");
  ASSERT_EQ(ghostty_terminal_paste(t.h, &p, &delivered), GHOSTTY_SUCCESS);
  EXPECT_TRUE(delivered);
  std::string offer = t.TakeReplies();
  EXPECT_EQ(offer.rfind("\x1b]5522;type=read:status=OK:pw=", 0), 0u) << offer;
  EXPECT_NE(offer.find("status=DATA:mime=Lg==;dGV4dC9wbGFpbg==\x1b\\"), std::string::npos) << offer;
  EXPECT_NE(offer.find("status=DONE\x1b\\"), std::string::npos) << offer;
}

TEST(PasteEvents, ReadWithThePastePasswordIsGrantedOnce) {
  struct Probe : Term {
    std::vector<bool> granted;
    Probe() : Term(10, 2) {
      ghostty_terminal_set(h, GHOSTTY_TERMINAL_OPT_CLIPBOARD_READ, reinterpret_cast<const void*>(&Read));
    }
    static uintptr_t Read(GhosttyTerminal, void* ud, const GhosttyClipboardRead* r) {
      static_cast<Probe*>(static_cast<Term*>(ud))->granted.push_back(r->granted);
      return 0;
    }
  } t;
  t.Write("\x1b[?5522h");
  GhosttyPaste p{};
  p.size = sizeof p;
  bool delivered = false;
  ASSERT_EQ(ghostty_terminal_paste(t.h, &p, &delivered), GHOSTTY_SUCCESS);
  std::string offer = t.TakeReplies();
  size_t a = offer.find(":pw=") + 4, b = offer.find('\x1b', a);
  std::string pw = offer.substr(a, b - a);
  std::string read = "\x1b]5522;type=read:pw=" + pw + ";dGV4dC9wbGFpbg==\x1b\\";
  t.Write(read);
  t.Write(read);
  t.Write("\x1b]5522;type=read:pw=wrong;dGV4dC9wbGFpbg==\x1b\\");
  EXPECT_EQ(t.granted, (std::vector<bool>{true, false, false}));
}

// ------------------------------------------------------------------ selection and render state

TEST(Selection, SelectAllAndFormat) {
  Term t(10, 3);
  t.Write("one\r\ntwo  \r\n0123456789ab");
  GhosttySelection sel{};
  sel.size = sizeof sel;
  ASSERT_EQ(ghostty_terminal_select_all(t.h, &sel), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_terminal_set(t.h, GHOSTTY_TERMINAL_OPT_SELECTION, &sel), GHOSTTY_SUCCESS);
  GhosttyTerminalSelectionFormatOptions o{sizeof o, GHOSTTY_FORMATTER_EMIT_PLAIN, true, true, nullptr};
  uint8_t* p = nullptr;
  size_t n = 0;
  ASSERT_EQ(ghostty_terminal_selection_format_alloc(t.h, nullptr, o, &p, &n), GHOSTTY_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), "one\ntwo\n0123456789ab");
  ghostty_free(nullptr, p, n);
}

TEST(Selection, DoubleClickSelectsAWordAndDragExtends) {
  Term t(20, 3);
  t.Write("hello big world");
  GhosttySelectionGesture g;
  GhosttySelectionGestureEvent press, drag;
  ASSERT_EQ(ghostty_selection_gesture_new(nullptr, &g), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_selection_gesture_event_new(nullptr, &press, GHOSTTY_SELECTION_GESTURE_EVENT_PRESS), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_selection_gesture_event_new(nullptr, &drag, GHOSTTY_SELECTION_GESTURE_EVENT_DRAG), GHOSTTY_SUCCESS);
  GhosttyGridRef cell;
  ASSERT_TRUE(t.Ref(7, 0, &cell));
  GhosttySurfacePosition pos{75, 5};
  auto doPress = [&](uint64_t time) {
    ghostty_selection_gesture_event_set(press, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_CELL, &cell);
    ghostty_selection_gesture_event_set(press, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POSITION, &pos);
    ghostty_selection_gesture_event_set(press, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_TIME, &time);
    GhosttySelection s{};
    s.size = sizeof s;
    GhosttyResult r = ghostty_selection_gesture_event(g, t.h, press, &s);
    return std::make_pair(r, s);
  };
  EXPECT_EQ(doPress(1000).first, GHOSTTY_NO_VALUE);  // one press selects nothing
  auto [r, s] = doPress(1000 + 100000000);
  ASSERT_EQ(r, GHOSTTY_SUCCESS);
  EXPECT_EQ(s.start.x, 6);
  EXPECT_EQ(s.end.x, 8);
  ASSERT_TRUE(t.Ref(13, 0, &cell));
  ghostty_selection_gesture_event_set(drag, GHOSTTY_SELECTION_GESTURE_EVENT_OPT_CELL, &cell);
  GhosttySelection d{};
  d.size = sizeof d;
  ASSERT_EQ(ghostty_selection_gesture_event(g, t.h, drag, &d), GHOSTTY_SUCCESS);
  EXPECT_EQ(d.start.x, 6);
  EXPECT_EQ(d.end.x, 14);
  bool dragged = false;
  ghostty_selection_gesture_get(g, GHOSTTY_SELECTION_GESTURE_DATA_DRAGGED, &dragged);
  EXPECT_TRUE(dragged);
  ghostty_selection_gesture_event_free(press);
  ghostty_selection_gesture_event_free(drag);
  ghostty_selection_gesture_free(g, t.h);
}

TEST(RenderState, DirtyRowsAndCleaning) {
  Term t(10, 4);
  GhosttyRenderState rs;
  GhosttyRenderStateRowIterator it;
  ASSERT_EQ(ghostty_render_state_new(nullptr, &rs), GHOSTTY_SUCCESS);
  ASSERT_EQ(ghostty_render_state_row_iterator_new(nullptr, &it), GHOSTTY_SUCCESS);
  auto dirty_rows = [&]() {
    EXPECT_EQ(ghostty_render_state_begin_update(rs, t.h), GHOSTTY_SUCCESS);
    ghostty_render_state_end_update(rs);
    ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
    std::vector<int> rows;
    for (int y = 0; ghostty_render_state_row_iterator_next(it); ++y) {
      bool d = false;
      ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY, &d);
      if (d) rows.push_back(y);
    }
    uint32_t all = 0;
    ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_DIRTY, &all);
    ghostty_render_state_clean(rs);
    return std::make_pair(all, rows);
  };
  EXPECT_EQ(dirty_rows().first, uint32_t(GHOSTTY_RENDER_STATE_DIRTY_FULL));
  t.Write("\x1b[3;1Hx");
  auto [all, rows] = dirty_rows();
  EXPECT_EQ(all, uint32_t(GHOSTTY_RENDER_STATE_DIRTY_PARTIAL));
  EXPECT_EQ(rows, std::vector<int>{2});
  EXPECT_EQ(dirty_rows().second, std::vector<int>{});
  GhosttyRenderStateCursor c{};
  c.size = sizeof c;
  ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_CURSOR, &c);
  EXPECT_TRUE(c.viewport_has_value);
  EXPECT_EQ(c.viewport_x, 1);
  EXPECT_EQ(c.viewport_y, 2);
  EXPECT_TRUE(c.visible);
  ghostty_render_state_row_iterator_free(it);
  ghostty_render_state_free(rs);
}

}  // namespace
