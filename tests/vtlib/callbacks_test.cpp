// Terminal callbacks: bell, render hold (mode 2026), size and colour-scheme reports, device
// attributes, notifications, progress and kitty clipboard writes.
#include "tests/vtlib/vt_helpers.h"

namespace {

struct Events : vttest::Term {
  int bells = 0;
  std::vector<bool> holds;
  std::vector<std::pair<std::string, std::string>> notes;
  std::vector<std::pair<int, int>> progress;
  std::vector<std::string> written;
  bool dark = true;

  Events() : Term(80, 24) {
    Set(GHOSTTY_TERMINAL_OPT_BELL, &Bell);
    Set(GHOSTTY_TERMINAL_OPT_RENDER_HOLD, &Hold);
    Set(GHOSTTY_TERMINAL_OPT_SIZE, &Size);
    Set(GHOSTTY_TERMINAL_OPT_COLOR_SCHEME, &Scheme);
    Set(GHOSTTY_TERMINAL_OPT_DEVICE_ATTRIBUTES, &Attributes);
    Set(GHOSTTY_TERMINAL_OPT_NOTIFICATION, &Note);
    Set(GHOSTTY_TERMINAL_OPT_PROGRESS, &Progress);
    Set(GHOSTTY_TERMINAL_OPT_CLIPBOARD_WRITE, &ClipWrite);
  }
  template <typename F>
  void Set(uint32_t opt, F f) {
    ASSERT_EQ(ghostty_terminal_set(h, opt, reinterpret_cast<const void*>(f)), GHOSTTY_SUCCESS);
  }
  static Events& Of(void* ud) { return *static_cast<Events*>(static_cast<Term*>(ud)); }
  static uintptr_t Bell(GhosttyTerminal, void* ud) { Of(ud).bells++; return 0; }
  static uintptr_t Hold(GhosttyTerminal, void* ud, bool on) { Of(ud).holds.push_back(on); return 0; }
  static uintptr_t Size(GhosttyTerminal, void*, GhosttySizeReportSize* s) {
    s->rows = 24;
    s->columns = 80;
    s->cell_width = 9;
    s->cell_height = 18;
    return 1;
  }
  static uintptr_t Scheme(GhosttyTerminal, void* ud, uint32_t* dark) { *dark = Of(ud).dark; return 1; }
  static uintptr_t Attributes(GhosttyTerminal, void*, GhosttyDeviceAttributes* da) {
    *da = GhosttyDeviceAttributes{};
    da->primary.conformance_level = 64;
    da->primary.features[0] = 1;
    da->primary.features[1] = 22;
    da->primary.num_features = 2;
    da->secondary.device_type = 41;
    da->secondary.firmware_version = 400;
    return 1;
  }
  static std::string S(GhosttyString s) { return s.ptr ? std::string(reinterpret_cast<const char*>(s.ptr), s.len) : ""; }
  static uintptr_t Note(GhosttyTerminal, void* ud, const GhosttyTerminalDesktopNotification* n) {
    Of(ud).notes.emplace_back(S(n->title), S(n->body));
    return 0;
  }
  static uintptr_t Progress(GhosttyTerminal, void* ud, const GhosttyTerminalProgressReport* p) {
    Of(ud).progress.emplace_back(p->state, p->progress);
    return 0;
  }
  static uintptr_t ClipWrite(GhosttyTerminal, void* ud, const GhosttyClipboardWrite* w) {
    for (size_t i = 0; i < w->contents_len; ++i)
      Of(ud).written.push_back(S(w->contents[i].mime) + "=" + S(w->contents[i].data));
    GhosttyClipboardWriteReply r{sizeof r, GHOSTTY_CLIPBOARD_WRITE_RESULT_OK, false};
    w->reply(w, &r);
    return 0;
  }
};

TEST(Callbacks, BellAndRenderHold) {
  Events t;
  t.Write("\x07\x1b[?2026h\x1b[?2026h\x1b[?2026l\x07");
  EXPECT_EQ(t.bells, 2);
  EXPECT_EQ(t.holds, (std::vector<bool>{true, false}));
}

TEST(Callbacks, ReportsUseTheAnswers) {
  Events t;
  struct R { const char* in; const char* out; };
  for (R r : {R{"\x1b[14t", "\x1b[4;432;720t"}, R{"\x1b[16t", "\x1b[6;18;9t"}, R{"\x1b[?996n", "\x1b[?997;1n"},
              R{"\x1b[c", "\x1b[?64;1;22c"}, R{"\x1b[>c", "\x1b[>41;400;0c"}}) {
    t.Write(r.in);
    EXPECT_EQ(t.TakeReplies(), r.out) << r.in;
  }
  t.dark = false;
  t.Write("\x1b[?996n");
  EXPECT_EQ(t.TakeReplies(), "\x1b[?997;2n");
}

TEST(Callbacks, NotificationsAndProgress) {
  Events t;
  t.Write("\x1b]9;build done\x07\x1b]777;notify;Title;Body text\x1b\\\x1b]9;4;1;42\x07\x1b]9;4;0\x07");
  ASSERT_EQ(t.notes.size(), 2u);
  EXPECT_EQ(t.notes[0], std::make_pair(std::string(), std::string("build done")));
  EXPECT_EQ(t.notes[1], std::make_pair(std::string("Title"), std::string("Body text")));
  EXPECT_EQ(t.progress, (std::vector<std::pair<int, int>>{{1, 42}, {0, -1}}));
}

TEST(Callbacks, KittyClipboardWriteCollectsParts) {
  Events t;
  // type=write, two data chunks of text/plain and one of text/html, then the end.
  t.Write("\x1b]5522;type=write:id=w1\x1b\\"
          "\x1b]5522;type=wdata:mime=dGV4dC9wbGFpbg==;aGVs\x1b\\"
          "\x1b]5522;type=wdata:mime=dGV4dC9wbGFpbg==;bG8=\x1b\\"
          "\x1b]5522;type=wdata:mime=dGV4dC9odG1s;PGI+\x1b\\"
          "\x1b]5522;type=wdata\x1b\\");
  EXPECT_EQ(t.written, (std::vector<std::string>{"text/plain=hello", "text/html=<b>"}));
  EXPECT_EQ(t.TakeReplies(), "\x1b]5522;type=write:status=DONE:id=w1\x1b\\");
}

TEST(Callbacks, FormatterEmitsStylesAndState) {
  vttest::Term t(20, 3);
  t.Write("\x1b[1;31mred\x1b[0m plain\x1b[?2004h");
  GhosttyFormatterTerminalOptions o{};
  o.size = sizeof o;
  o.emit = GHOSTTY_FORMATTER_EMIT_VT;
  o.extra.size = sizeof o.extra;
  o.extra.modes = true;
  std::string s = t.Format(o);
  EXPECT_EQ(s.rfind("\x1b[0;1;38:5:1mred\x1b[0m plain", 0), 0u) << s;
  EXPECT_NE(s.find("\x1b[?2004h"), std::string::npos) << s;
  // Fed back into a fresh terminal, the text and its style come back.
  vttest::Term u(20, 3);
  u.Write(s);
  EXPECT_EQ(u.Line(0), "red plain");
  EXPECT_TRUE(u.Mode(GHOSTTY_MODE_BRACKETED_PASTE));
  EXPECT_NE(vttest::CellStyleOf(u.Cell(0, 0)), 0);
  EXPECT_EQ(vttest::CellStyleOf(u.Cell(4, 0)), 0);
}

}  // namespace
