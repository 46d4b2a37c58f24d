// The pure rules of the ssh topic: the port field, loopback links and their rewrite, transfer
// labels, the picker's path rules, host-name spans and keycaps, and filling translated texts.
#include <gtest/gtest.h>

#include <memory>

#include "oskel/remote/transfer.h"
#include "workbench/remote/ssh.h"

namespace pelko {
namespace {

TEST(PortField, AcceptsPortsWithColonsAndSpaces) {
  struct Case {
    std::string value;
    std::optional<int> port;
  };
  const std::vector<Case> cases = {
      {"3000", 3000}, {" :3000 ", 3000}, {":3000", 3000},  {": 3000", 3000}, {"  3000\t", 3000},
      {"1", 1},       {"65535", 65535},  {"0", {}},        {"65536", {}},    {"abc", {}},
      {"", {}},       {":", {}},         {"30 00", {}},    {"-1", {}},       {"+80", {}},
      {"::3000", {}}, {"3000x", {}},     {"99999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(promptPort(c.value), c.port) << '"' << c.value << '"';
}

TEST(LoopbackLinks, RecognisesLoopbackURLsWithAPort) {
  struct Case {
    std::string url;
    std::optional<std::string> rewritten;  // at local port 40001
  };
  const std::vector<Case> cases = {
      {"https://[::1]:8443/a?b#c", "https://localhost:40001/a?b#c"},
      {"http://127.0.0.1:3000", "http://localhost:40001"},
      {"http://127.0.0.1:3000/", "http://localhost:40001/"},
      {"HTTP://0.0.0.0:8080/x", "http://localhost:40001/x"},
      {"http://[::]:80/", "http://localhost:40001/"},
      {"http://localhost:5173/#/route", "http://localhost:40001/#/route"},
      {"http://user@127.0.0.1:3000/p", "http://user@localhost:40001/p"},
      {"http://LOCALHOST:3000/", std::nullopt},
      {"http://localhost/", std::nullopt},
      {"http://127.0.0.1:65536/", std::nullopt},
      {"http://127.0.0.1:0/", std::nullopt},
      {"http://127.0.0.1:3000@evil/", std::nullopt},
      {"http://example.com:3000/", std::nullopt},
      {"ftp://127.0.0.1:21/", std::nullopt},
      {"http://127.0.0.2:3000/", std::nullopt},
      {"http://[::1]/", std::nullopt},
      {"http://127.0.0.1:3x/", std::nullopt},
      {"http://127.0.0.1:3000 /", std::nullopt},
      {"127.0.0.1:3000", std::nullopt},
  };
  for (const Case& c : cases) {
    auto u = localPortURL(c.url);
    ASSERT_EQ(u.has_value(), c.rewritten.has_value()) << c.url;
    if (u) {
      EXPECT_EQ(rewriteLoopback(*u, 40001), *c.rewritten) << c.url;
    }
  }
  EXPECT_EQ(localPortURL("https://[::1]:8443/a")->port, 8443);
  EXPECT_EQ(forwardAddress(40001), "http://localhost:40001");
}

TEST(TransferLabels, NameTheContentAndHost) {
  EXPECT_EQ(transferLabel({"/tmp/pelko-image-1.png"}, true, "pelko-test"),
            "Uploading image.png to pelko-test");
  EXPECT_EQ(transferLabel({"/home/u/report.txt"}, false, "h"), "Uploading report.txt to h");
  EXPECT_EQ(transferLabel({"/a", "/b", "/c"}, false, "h"), "Uploading 3 items to h");
  TerminalTransfer t{{}, std::make_shared<oskel::remote::Progress>(), "Uploading 3 items to pelko-test"};
  EXPECT_EQ(transferText(t), "Uploading 3 items to pelko-test");
  t.progress->SetTotal(100);
  t.progress->Add(42);
  EXPECT_EQ(transferText(t), "Uploading 3 items to pelko-test · 42%");
  // Archive overhead can carry more than the total: never above 100.
  t.progress->Add(100);
  EXPECT_EQ(transferText(t), "Uploading 3 items to pelko-test · 100%");
}

TEST(PickerPaths, SplitTypedPaths) {
  struct Case {
    std::string query, folder, partial;
  };
  const std::vector<Case> cases = {
      {"", "/", ""},
      {"  ", "/", ""},
      {"/", "/", ""},
      {"/etc/", "/etc", ""},
      {"/etc/ss", "/etc", "ss"},
      {"/etc//ss", "/etc", "ss"},
      {"/home/u/../v/", "/home/v", ""},
      {"/home/u/./.c", "/home/u", ".c"},
      {"/etc", "/", "etc"},
      {"/etc/.", "/etc", "."},
      {"abc", ".", "abc"},
  };
  for (const Case& c : cases) {
    PickPath p = pickDir(c.query);
    EXPECT_EQ(p.folder, c.folder) << c.query;
    EXPECT_EQ(p.partial, c.partial) << c.query;
  }
}

TEST(PickerPaths, ExpandAndShortenHome) {
  EXPECT_EQ(expandHome("~", "/home/u"), "/home/u/");
  EXPECT_EQ(expandHome("~", "/home/u/"), "/home/u/");
  EXPECT_EQ(expandHome("~/src", "/home/u"), "/home/u/src");
  EXPECT_EQ(expandHome("~x", "/home/u"), "~x");
  EXPECT_EQ(expandHome("/etc", "/home/u"), "/etc");
  EXPECT_EQ(expandHome("~", ""), "~");
  EXPECT_EQ(homeShortWith("/home/u", "/home/u"), "~");
  EXPECT_EQ(homeShortWith("/home/u", "/home/u/src"), "~/src");
  EXPECT_EQ(homeShortWith("/home/u", "/home/user"), "/home/user");
  EXPECT_EQ(homeShortWith("/", "/etc"), "/etc");
  EXPECT_EQ(homeShortWith("", "/etc"), "/etc");
}

TEST(PickerPaths, FolderNamesFilterAndSort) {
  std::vector<std::string> names = {"ssl", ".hidden", "Apt", "SSH", "b", ".a"};
  sortPickNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Apt", "b", "SSH", "ssl", ".a", ".hidden"}));
  EXPECT_EQ(pickFolderNames(names, "ss"), (std::vector<std::string>{"SSH", "ssl"}));
  EXPECT_EQ(pickFolderNames(names, ""), (std::vector<std::string>{"Apt", "b", "SSH", "ssl"}));
  EXPECT_EQ(pickFolderNames(names, "."), (std::vector<std::string>{".a", ".hidden"}));
  EXPECT_TRUE(pickFolderNames(names, "zz").empty());
}

TEST(PickerView, MatchSpansAndKeycaps) {
  using S = std::vector<PickSpan>;
  EXPECT_EQ(remotePickMatchSpans("pelko-test", 0, {0, 1, 6}),
            (S{{"pe", true}, {"lko-", false}, {"t", true}, {"est", false}}));
  EXPECT_EQ(remotePickMatchSpans("abc", 10, {11}), (S{{"a", false}, {"b", true}, {"c", false}}));
  EXPECT_EQ(remotePickMatchSpans("héllo", 0, {1}), (S{{"h", false}, {"é", true}, {"llo", false}}));
  EXPECT_EQ(remotePickMatchSpans("abc", 0, {}), (S{{"abc", false}}));
  EXPECT_TRUE(remotePickMatchSpans("", 0, {0}).empty());
  EXPECT_EQ(remotePickKeycaps("esc"), (std::vector<std::string>{"esc"}));
  EXPECT_EQ(remotePickKeycaps("↑↓"), (std::vector<std::string>{"↑", "↓"}));
  EXPECT_EQ(remotePickKeycaps("⏎"), (std::vector<std::string>{"⏎"}));
  EXPECT_EQ(remotePickKeycaps("Tab"), (std::vector<std::string>{"T", "a", "b"}));
  EXPECT_EQ(remotePickKeycaps("a`b"), (std::vector<std::string>{"a", "`", "b"}));
}

TEST(SshTexts, FillArgsInOrder) {
  EXPECT_EQ(fillArgs("SSH · %s · %s", {"h", "connected"}), "SSH · h · connected");
  EXPECT_EQ(fillArgs("Ports · %d", {"2"}), "Ports · 2");
  EXPECT_EQ(fillArgs("100% of %s", {"x"}), "100% of x");
  EXPECT_EQ(fillArgs("%s", {"%s"}), "%s");
  EXPECT_EQ(fillArgs("none", {"x"}), "none");
}

}  // namespace
}  // namespace pelko
