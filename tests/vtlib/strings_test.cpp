// Strings the library hands to its host: titles, notifications, the working directory and
// hyperlinks. A program chooses their bytes; the host shows them.
#include "tests/vtlib/vt_helpers.h"

namespace {

using vttest::Term;

std::string Get(Term& t, uint32_t what) {
  GhosttyString s{};
  EXPECT_EQ(ghostty_terminal_get(t.h, what, &s), GHOSTTY_SUCCESS);
  return s.ptr ? std::string(reinterpret_cast<const char*>(s.ptr), s.len) : "";
}

TEST(Strings, TitlesAreValidTextWithoutHiddenControls) {
  struct Case {
    const char* name;
    std::string set;
    std::string want;
  } cases[] = {
      {"Plain", "build: ok", "build: ok"},
      {"Del", "a\x7f" "b", "ab"},
      {"C1AsUtf8", "a\xc2\x9b" "31mb", "a31mb"},
      {"RawC1AndInvalidUtf8", "a\x9b\xff" "b", "a\xef\xbf\xbd\xef\xbf\xbd" "b"},
      {"BidiOverrideAndIsolate", "txt.\xe2\x80\xae" "exe\xe2\x81\xa6x\xe2\x81\xa9", "txt.exex"},
      {"KeptLetters", "caf\xc3\xa9 \xe4\xb8\xad", "caf\xc3\xa9 \xe4\xb8\xad"},
      // Cut at 4096 bytes, never inside a character: 4095 bytes of 'a' and then a 2-byte é.
      {"CutAtACharacter", std::string(4095, 'a') + "\xc3\xa9z", std::string(4095, 'a')},
  };
  for (const Case& c : cases) {
    Term t(20, 2);
    t.Write("\x1b]2;" + c.set + "\x07");
    EXPECT_EQ(vttest::Quoted(Get(t, GHOSTTY_TERMINAL_DATA_TITLE)), vttest::Quoted(c.want)) << c.name;
  }
}

TEST(Strings, NotificationsAreCleanedLikeTitles) {
  struct Probe : Term {
    std::vector<std::pair<std::string, std::string>> got;
    Probe() : Term(20, 2) {
      ghostty_terminal_set(h, GHOSTTY_TERMINAL_OPT_NOTIFICATION, reinterpret_cast<const void*>(&Notify));
    }
    static uintptr_t Notify(GhosttyTerminal, void* ud, const GhosttyTerminalDesktopNotification* n) {
      auto str = [](GhosttyString s) { return s.ptr ? std::string(reinterpret_cast<const char*>(s.ptr), s.len) : ""; };
      static_cast<Probe*>(static_cast<Term*>(ud))->got.emplace_back(str(n->title), str(n->body));
      return 0;
    }
  } t;
  t.Write("\x1b]777;notify;Done\xe2\x80\xae!;body\xc2\x9b\x7f.\x07\x1b]9;" + std::string(4095, 'b') + "\xc3\xa9\x07");
  ASSERT_EQ(t.got.size(), 2u);
  EXPECT_EQ(t.got[0], std::make_pair(std::string("Done!"), std::string("body.")));
  EXPECT_EQ(t.got[1].second, std::string(4095, 'b'));
}

TEST(Strings, DirectoryWithControlsIsRefused) {
  struct Case {
    std::string url;
    std::string want;  // the directory reported afterwards
  } cases[] = {
      {"file:///tmp/ok", "/tmp/ok"},
      {"file:///tmp/a%00b", "/tmp/ok"},
      {"file:///tmp/a%0Atouch%20X", "/tmp/ok"},
      {"file:///tmp/%1B]0;x%07", "/tmp/ok"},
      {"file:///tmp/%C2%9B", "/tmp/ok"},
      {"file:///tmp/%E2%80%AEgpj.exe", "/tmp/ok"},
      {"file:///tmp/%FF%FE", "/tmp/ok"},
      {"file:///tmp/caf%C3%A9", "/tmp/caf\xc3\xa9"},
  };
  Term t(20, 2);
  for (const Case& c : cases) {
    t.Write("\x1b]7;" + c.url + "\x1b\\");
    EXPECT_EQ(vttest::Quoted(Get(t, GHOSTTY_TERMINAL_DATA_PWD)), vttest::Quoted(c.want)) << c.url;
  }
}

TEST(Strings, HyperlinksPastTheLimitAreCountedAndUncleanOnesRefused) {
  Term t(80, 2);
  // 1024 distinct links held by cells fill the table; the next ones are dropped and counted.
  std::string s;
  for (int i = 0; i < 1030; ++i) s += "\x1b]8;;https://example.com/" + std::to_string(i) + "\x1b\\x\x1b]8;;\x1b\\\r\n";
  t.Write(s);
  uint64_t dropped = 0;
  ASSERT_EQ(ghostty_terminal_get(t.h, GHOSTTY_TERMINAL_DATA_DROPPED_LINKS, &dropped), GHOSTTY_SUCCESS);
  EXPECT_EQ(dropped, 6u);
  // A link with a C1 control or an override is not kept at all.
  Term u(20, 2);
  u.Write("\x1b]8;;https://x.example/\xc2\x9b\x1b\\a\x1b]8;;https://x.example/\xe2\x80\xae\x1b\\b\x1b]8;;\x1b\\");
  for (int x = 0; x < 2; ++x) EXPECT_EQ((u.Cell(x, 0) >> GHOSTTY_CELL_HYPERLINK_LSB) & 1, 0u) << x;
}

}  // namespace
