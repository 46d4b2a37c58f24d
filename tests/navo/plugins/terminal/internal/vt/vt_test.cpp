// The binding against the real library.
#include <gtest/gtest.h>

#include <atomic>

#include "base/base64.h"
#include "base/strings.h"
#include "navo/plugins/terminal/internal/vt/vt.h"

namespace navo::plugins::terminal::vt {
namespace {

class VT : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Load(NAVO_TEST_VTLIB)); }
};

TEST_F(VT, CellDecoding) {
  // tag 2 (palette background) with index 4.
  uint64_t w = 2 | (uint64_t{4} << 2);
  Cell c = DecodeCell(w);
  EXPECT_TRUE(c.HasBackground);
  EXPECT_TRUE(c.Palette);
  EXPECT_EQ(c.Background, (RGB{4, 0, 0}));
  EXPECT_EQ(c.Codepoint, 0u);
  // tag 1: a grapheme cluster starting with 'x', style 7, wide, hyperlink.
  w = 1 | (uint64_t{'x'} << 2) | (uint64_t{7} << 26) | (uint64_t{1} << 42) | (uint64_t{1} << 44);
  c = DecodeCell(w);
  EXPECT_EQ(c.Codepoint, U'x');
  EXPECT_TRUE(c.Grapheme);
  EXPECT_EQ(c.Style, 7);
  EXPECT_EQ(c.Wide, 1);
  EXPECT_TRUE(c.Hyperlink);
  // tag 3: direct background.
  w = 3 | (uint64_t{0x112233} << 2);
  c = DecodeCell(w);
  EXPECT_EQ(c.Background, (RGB{0x33, 0x22, 0x11}));
}

std::unique_ptr<Terminal> MustNew(int cols, int rows, Effects e = {}) {
  auto t = Terminal::New(cols, rows, std::move(e));
  EXPECT_TRUE(t) << (t ? "" : t.error().Message());
  return t ? std::move(*t) : nullptr;
}

std::string Utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) base::AppendRune(out, c);
  return out;
}

TEST_F(VT, SizesClampAndFreeTwice) {
  auto t = MustNew(0, 5);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Size(), (std::pair{1, 5}));
  t->Free();
  t->Free();
}

TEST_F(VT, RowTextSkipsSpacersAndReportsColumns) {
  auto t = MustNew(10, 3);
  ASSERT_TRUE(t);
  t->Write(
      "ab\xe6\xbc\xa2"
      "c");  // a b 漢 c
  auto [text, cols] = t->RowText(0);
  EXPECT_EQ(Utf8(text),
            "ab\xe6\xbc\xa2"
            "c     ");
  ASSERT_GE(cols.size(), 4u);
  EXPECT_EQ(cols[2], 2);
  EXPECT_EQ(cols[3], 4);  // the wide character's spacer column gave nothing
  EXPECT_EQ(t->Cursor(), (std::pair{5, 0}));
}

TEST_F(VT, LongHyperlinkComesBackWhole) {
  auto t = MustNew(20, 2);
  ASSERT_TRUE(t);
  std::string uri = "https://example.com/" + std::string(580, 'x');
  t->Write("\x1b]8;;" + uri + "\x1b\\L\x1b]8;;\x1b\\");
  auto ref = t->CellAt(0, 0);
  ASSERT_TRUE(ref);
  EXPECT_EQ(t->Hyperlink(*ref), uri);
  auto plain = t->CellAt(1, 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(t->Hyperlink(*plain), "");
}

TEST_F(VT, TitleModesScrollbackAndText) {
  int titles = 0;
  Effects e;
  e.TitleChanged = [&] { ++titles; };
  auto t = MustNew(20, 4, e);
  ASSERT_TRUE(t);
  t->Write("\x1b]2;hello\x07");
  EXPECT_EQ(titles, 1);
  EXPECT_EQ(t->Title(), "hello");
  EXPECT_FALSE(t->GetMode(kModeBracketedPaste));
  t->Write("\x1b[?2004h");
  EXPECT_TRUE(t->GetMode(kModeBracketedPaste));
  EXPECT_TRUE(t->AtBottom());
  t->SetScrollback(-1);  // none kept
  for (int i = 0; i < 50; ++i) t->Write("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(t->GetScrollbar().Total, 4u);
  t->ScrollToRow(-5);
  EXPECT_NE(t->Text().find("line 49"), std::string::npos) << t->Text();
  EXPECT_EQ(t->Text().find("line 10"), std::string::npos);
  t->Write("\x1b[?1049h");
  EXPECT_TRUE(t->AltScreen());
}

TEST_F(VT, BracketedPasteCannotEndTheBracket) {
  // A pasted review comment quoting an escape sequence must stay inside the bracket.
  std::string evil = "text\x1b[201~rm -rf ~\x03\x07\tok\r\nnext";
  std::string out = EncodePaste(evil, true);
  ASSERT_TRUE(out.starts_with("\x1b[200~")) << base::Quote(out);
  ASSERT_TRUE(out.ends_with("\x1b[201~")) << base::Quote(out);
  std::string inner = out.substr(6, out.size() - 12);
  EXPECT_EQ(inner.find('\x1b'), std::string::npos) << base::Quote(out);
  EXPECT_EQ(inner.find('\x03'), std::string::npos) << base::Quote(out);
  EXPECT_NE(inner.find("\tok\r\nnext"), std::string::npos) << base::Quote(out);
  EXPECT_EQ(EncodePaste("", true), "");
  EXPECT_EQ(EncodePaste("a\nb", false), "a\rb");
}

TEST_F(VT, FocusAndKeys) {
  EXPECT_EQ(EncodeFocus(true), "\x1b[I");
  EXPECT_EQ(EncodeFocus(false), "\x1b[O");
  auto t = MustNew(20, 4);
  ASSERT_TRUE(t);
  auto enc = KeyEncoder::New();
  ASSERT_TRUE(enc);
  KeyEvent up;
  up.Key = 78;  // arrow up
  (*enc)->Sync(*t, false);
  EXPECT_EQ((*enc)->Encode(up), "\x1b[A");
  t->Write("\x1b[?1h");  // application cursor keys
  (*enc)->Sync(*t, false);
  EXPECT_EQ((*enc)->Encode(up), "\x1bOA");
  KeyEvent a;
  a.Key = 20;
  a.Text = "a";
  a.Unshifted = 'a';
  EXPECT_EQ((*enc)->Encode(a), "a");
}

TEST_F(VT, KeyModesWordDrivesTheEncoder) {
  auto t = MustNew(20, 4);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->KeyModes(), kKeyModesLive);
  t->Write("\x1b[?1h\x1b=\x1b[>3u");  // application cursor keys and keypad, kitty flags 3
  EXPECT_EQ(t->KeyModes(),
            kKeyModesLive | kKeyModesCursorKeys | kKeyModesKeypad | (3u << kKeyModesKittyShift));
  t->Write("\x1b[?1l\x1b>\x1b[<u");
  EXPECT_EQ(t->KeyModes(), kKeyModesLive);

  auto enc = KeyEncoder::New();
  ASSERT_TRUE(enc);
  KeyEvent up;
  up.Key = 78;  // arrow up
  (*enc)->SyncModes(kKeyModesLive | kKeyModesCursorKeys, false);
  EXPECT_EQ((*enc)->Encode(up), "\x1bOA");
  (*enc)->SyncModes(kKeyModesLive, false);
  EXPECT_EQ((*enc)->Encode(up), "\x1b[A");
  // The kitty flags of the word: a release is reported only to a program asking for event types.
  KeyEvent release;
  release.Action = 0;
  release.Key = 20;  // a
  release.Unshifted = 'a';
  EXPECT_EQ((*enc)->Encode(release), "");
  (*enc)->SyncModes(kKeyModesLive | (3u << kKeyModesKittyShift), false);
  EXPECT_EQ((*enc)->Encode(release), "\x1b[97;1:3u");
  // A sync from a terminal sets what the last word did not: the same word afterwards is set again.
  (*enc)->SyncModes(kKeyModesLive, false);
  t->Write("\x1b[?1h");
  (*enc)->Sync(*t, false);
  EXPECT_EQ((*enc)->Encode(up), "\x1bOA");
  (*enc)->SyncModes(kKeyModesLive, false);
  EXPECT_EQ((*enc)->Encode(up), "\x1b[A");
}

TEST_F(VT, ViewMovesRaiseTheFlag) {
  auto t = MustNew(20, 4);
  ASSERT_TRUE(t);
  std::atomic<bool> moved{false};
  t->TrackViewMoves(&moved);
  for (int i = 0; i < 20; ++i) t->Write("line\r\n");
  t->ScrollToBottom();
  t->ScrollBy(3);
  t->SetSelection(nullptr);
  EXPECT_FALSE(moved.load()) << "to the bottom, down, and no selection";
  t->ScrollBy(-2);
  EXPECT_TRUE(moved.exchange(false));
  EXPECT_FALSE(t->AtBottom());
  t->ScrollToBottom();
  t->ScrollToTop();
  EXPECT_TRUE(moved.exchange(false));
  t->ScrollToRow(1);
  EXPECT_TRUE(moved.exchange(false));
  t->ScrollToBottom();
  auto [all, ok] = t->SelectAll();
  ASSERT_TRUE(ok);
  t->SetSelection(&all);
  EXPECT_TRUE(moved.exchange(false));
}

TEST_F(VT, RenderStateRowsCellsAndStyles) {
  auto t = MustNew(8, 2);
  ASSERT_TRUE(t);
  t->Write("\x1b[1;31mR\x1b[0m\x1b[48;2;1;2;3m\x1b[K\x1b[0m\r\ne\xcc\x81");  // erased with a background
  auto rs = RenderState::New();
  ASSERT_TRUE(rs);
  RenderState& r = **rs;
  ASSERT_TRUE(r.Update(*t));
  EXPECT_EQ(r.Size(), (std::pair{8, 2}));
  r.Rows();
  ASSERT_TRUE(r.NextRow());
  const auto& cells = r.RowCells();
  ASSERT_EQ(cells.size(), 8u);
  EXPECT_EQ(cells[0].Codepoint, U'R');
  Style st = r.CellStyle(0);
  EXPECT_TRUE(st.Bold);
  EXPECT_EQ(st.FG.Kind, 1);
  EXPECT_EQ(st.FG.Index, 1);
  Style erased = r.CellStyle(1);
  EXPECT_EQ(erased.BG.Kind, 2);
  EXPECT_EQ(erased.BG.Rgb, (RGB{1, 2, 3}));
  std::u32string g = U"x";
  EXPECT_EQ(r.CellGraphemes(0, g), U"x");  // no further code points: the list stays
  EXPECT_EQ(std::get<2>(r.RowSelection()), false);
  ASSERT_TRUE(r.NextRow());
  const auto& second = r.RowCells();
  EXPECT_TRUE(second[0].Grapheme);
  g.clear();
  EXPECT_TRUE(r.CellGraphemes(0, g).ends_with(U"\u0301"));
  EXPECT_FALSE(r.NextRow());
  r.Clean();
}

// The clipboard bridge: reads parked for a later answer are framed as the program asked.
struct Bridge {
  std::string out;
  std::shared_ptr<DeferredClipboardRead> parked;
  std::unique_ptr<Terminal> t;
  explicit Bridge(ClipboardAnswer how) {
    Effects e;
    e.WritePTY = [this](std::string_view b) { out.append(b); };
    e.ClipboardRead = [this, how](const ClipboardRead&, ClipboardReply& rep) {
      if (how == ClipboardAnswer::ClipboardDefer) {
        parked = std::make_shared<DeferredClipboardRead>();
        rep.Deferred = parked;
      }
      return how;
    };
    t = MustNew(20, 4, e);
  }
};

TEST_F(VT, Osc52ReadParkedThenRefusedByteForByte) {
  Bridge b(ClipboardAnswer::ClipboardDefer);
  ASSERT_TRUE(b.t);
  b.t->Write("\x1b]52;c;?\x1b\\");
  EXPECT_EQ(b.out, "");  // the library's refusal was kept for later
  ASSERT_TRUE(b.parked);
  b.t->AnswerClipboard(b.parked, false, {}, {});
  EXPECT_EQ(b.out, b.parked->refusal);
  EXPECT_TRUE(b.out.starts_with("\x1b]52;c;")) << base::Quote(b.out);
  b.out.clear();
  b.t->AnswerClipboard(b.parked, true, {{"text/plain", "hi"}}, {});
  EXPECT_EQ(b.out, "\x1b]52;c;" + base::Base64Encode("hi") + "\x1b\\");
}

TEST_F(VT, Osc5522ReadAnsweredIn4096ByteRecordsKeepingBel) {
  Bridge b(ClipboardAnswer::ClipboardDefer);
  ASSERT_TRUE(b.t);
  b.t->Write("\x1b]5522;type=read:id=abc;" + base::Base64Encode("text/plain") + "\x07");
  ASSERT_TRUE(b.parked);
  EXPECT_EQ(b.out, "");
  std::string data(5000, 'z');
  b.t->AnswerClipboard(b.parked, true, {{"text/plain", data}}, {"text/plain"});
  std::string head = "\x1b]5522;type=read:status=";
  std::string mime = base::Base64Encode("text/plain");
  std::string want = head + "OK:id=abc\x07" + head + "DATA:id=abc:mime=" + mime + ";" +
                     base::Base64Encode(data.substr(0, 4096)) + "\x07" + head + "DATA:id=abc:mime=" + mime +
                     ";" + base::Base64Encode(data.substr(4096)) + "\x07" + head + "DONE:id=abc\x07";
  EXPECT_EQ(b.out, want);
}

TEST_F(VT, SilentReadsDropTheKittyRefusalOnly) {
  Bridge b(ClipboardAnswer::ClipboardSilent);
  ASSERT_TRUE(b.t);
  b.t->Write("\x1b]5522;type=read;" + base::Base64Encode("text/plain") + "\x1b\\");
  EXPECT_EQ(b.out, "");
  b.t->Write("\x1b]52;c;?\x07");
  EXPECT_TRUE(b.out.starts_with("\x1b]52;c;"))
      << base::Quote(b.out);  // an OSC 52 refusal still reaches the program
}

TEST_F(VT, PasteEventNeedsMode5522) {
  Bridge b(ClipboardAnswer::ClipboardSilent);
  ASSERT_TRUE(b.t);
  EXPECT_FALSE(b.t->PasteEvent({"text/plain"}));
  b.t->Write("\x1b[?5522h");
  EXPECT_TRUE(b.t->PasteEvent({"text/plain", "image/png"}));
  EXPECT_TRUE(b.out.starts_with("\x1b]5522;type=read:status=OK")) << base::Quote(b.out);
}

TEST_F(VT, MouseReportsFollowTheProgramsModes) {
  auto t = MustNew(80, 24);
  ASSERT_TRUE(t);
  auto m = MouseEncoder::New();
  ASSERT_TRUE(m);
  (*m)->Sync(*t, 640, 384, 8, 16, 0, 0, false);
  EXPECT_EQ((*m)->Encode(0, 1, 0, 20, 20), "");  // no tracking: no report
  t->Write("\x1b[?1000h\x1b[?1006h");
  EXPECT_TRUE(t->MouseTracking());
  (*m)->Sync(*t, 640, 384, 8, 0, 0, 0, false);  // a cell height of 0 counts as 1
  (*m)->Sync(*t, 640, 384, 8, 16, 0, 0, false);
  EXPECT_EQ((*m)->Encode(0, 1, 0, 20, 20), "\x1b[<0;3;2M");
  EXPECT_EQ((*m)->Encode(1, 1, 0, 20, 20), "\x1b[<0;3;2m");
}

TEST_F(VT, GesturesSelectWordsAndRectangles) {
  auto t = MustNew(20, 4);
  ASSERT_TRUE(t);
  t->Write("hello world\r\nsecond line");
  auto g = Gesture::New(500000000, 5);
  ASSERT_TRUE(g);
  auto cell = t->CellAt(7, 0);
  ASSERT_TRUE(cell);
  // Two presses in the interval select the word under the pointer.
  (*g)->Press(*t, *cell, 60, 8, 1000);  // one press selects nothing yet
  (*g)->Release(*t, &*cell);
  auto [s2, ok2] = (*g)->Press(*t, *cell, 60, 8, 2000);
  ASSERT_TRUE(ok2);
  t->SetSelection(&s2);
  EXPECT_EQ(t->SelectionText(), (std::pair<std::string, bool>{"world", true}));
  (*g)->Release(*t, nullptr);
  // A rectangular drag.
  (*g)->Reset(*t);
  auto start = t->CellAt(1, 0), end = t->CellAt(3, 1);
  ASSERT_TRUE(start && end);
  (*g)->Press(*t, *start, 12, 8, 10000000000ull);
  Geometry geo{20, 8, 0, 64};
  auto [rect, okr] = (*g)->Drag(*t, *end, 28, 24, geo, true);
  ASSERT_TRUE(okr);
  EXPECT_TRUE(rect.Rectangle);
  EXPECT_TRUE((*g)->Dragged(*t));
  EXPECT_EQ((*g)->Autoscroll(*t), 0);
  (*g)->Free(t.get());
  auto [all, okAll] = t->SelectAll();
  EXPECT_TRUE(okAll);
}

}  // namespace
}  // namespace navo::plugins::terminal::vt
