#include "navo/internal/surface/conn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/headless_surface.h"
#include "support/temp_dir.h"

namespace navo::surface {
namespace {

TEST(Conn, OnlyCheckedURLsReachTheWindow) {
  support::HeadlessWindow w;
  struct Case {
    std::string url;
    bool opens;
  } cases[] = {
      {"https://example.com/docs", true},
      {"http://localhost:8080/", true},
      {"mailto:team@example.com", true},
      {"file:///etc/passwd", false},
      {"\\\\evil\\share\\x.exe", false},
      {"javascript:alert(1)", false},
      {"pelko-custom://open?x=1", false},
      {"-oProxyCommand=calc", false},
  };
  for (const Case& c : cases) {
    w.openedURLs.clear();
    int calls = 0;
    base::Status got;
    OpenURL(w.Conn(), c.url, [&](base::Status s) {
      ++calls;
      got = std::move(s);
    });
    EXPECT_EQ(calls, 1) << c.url;
    EXPECT_EQ(got.has_value(), c.opens) << c.url;
    EXPECT_EQ(w.openedURLs.size(), c.opens ? 1u : 0u) << c.url;
  }
  // The window's own failure reaches the caller.
  w.openResult = base::Fail("navo: cannot open");
  base::Status got;
  OpenURL(w.Conn(), "https://example.com", [&](base::Status s) { got = std::move(s); });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "navo: cannot open");
  // A connection that cannot open URLs says so.
  Conn bare;
  OpenURL(bare, "https://example.com", [&](base::Status s) { got = std::move(s); });
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(base::Is(got.error(), base::kNotSupported));
}

TEST(Conn, RefusedURLWithoutCallbackIsLogged) {
  support::HeadlessWindow w;
  support::TempDir dir;
  std::FILE* log = std::fopen(dir.Join("log.txt").c_str(), "w+");
  ASSERT_NE(log, nullptr);
  base::SetLogStream(log);
  OpenURL(w.Conn(), "file:///etc/passwd", nullptr);
  base::SetLogStream(stderr);
  EXPECT_TRUE(w.openedURLs.empty());
  std::rewind(log);
  char buf[512] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, log);
  std::fclose(log);
  EXPECT_NE(std::string(buf, n).find("navo: refusing to open \"file:///etc/passwd\""), std::string::npos) << buf;
}

TEST(Conn, ClipboardFailuresAreErrors) {
  support::HeadlessWindow w;
  const Conn& c = w.Conn();
  ASSERT_TRUE(WriteClipboard(c, "first").has_value());
  EXPECT_EQ(*ReadClipboard(c), "first");

  transfer::Data two = transfer::New({
      transfer::NewItem({transfer::Bytes(transfer::kText, "a"), transfer::Bytes(transfer::kHTML, "<b>a</b>")}),
      transfer::NewItem({transfer::Bytes(transfer::kText, "b")}),
  });
  ASSERT_TRUE(WriteClipboardData(c, two).has_value());
  EXPECT_EQ(ClipboardFormats(c), (std::vector<transfer::Format>{"text/plain", "text/html"}));
  base::Result<transfer::Data> html = ReadClipboardData(c, {"text/html"});
  ASSERT_TRUE(html.has_value());
  EXPECT_EQ(html->Items().size(), 1u);
  EXPECT_EQ(*html->Read(transfer::kHTML), "<b>a</b>");

  w.Clipboard().SetFailure(base::Error("navo: clipboard is locked"));
  base::Status wrote = WriteClipboard(c, "second");
  ASSERT_FALSE(wrote.has_value());
  EXPECT_EQ(wrote.error().Message(), "navo: clipboard is locked");
  base::Status wroteData = WriteClipboardData(c, transfer::TextData("second"));
  ASSERT_FALSE(wroteData.has_value());
  base::Result<transfer::Data> read = ReadClipboardData(c, {"text/plain", "text/html"});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().Message(), "navo: clipboard is locked");
  ASSERT_FALSE(ReadClipboard(c).has_value());

  w.Clipboard().SetFailure(std::nullopt);
  EXPECT_EQ(*ReadClipboard(c), "a\nb");  // the failed writes changed nothing

  // Reserved formats never go to the clipboard.
  base::Status reserved = WriteClipboardData(c, transfer::New({transfer::NewItem({transfer::Bytes(transfer::kSession, "t")})}));
  ASSERT_FALSE(reserved.has_value());
  EXPECT_EQ(reserved.error().Message(), "navo: clipboard cannot contain native ownership metadata");

  Conn bare;
  EXPECT_TRUE(base::Is(WriteClipboard(bare, "x").error(), base::kNotSupported));
  EXPECT_TRUE(base::Is(ReadClipboard(bare).error(), base::kNotSupported));
  EXPECT_TRUE(base::Is(ReadClipboardData(bare, {"text/plain"}).error(), base::kNotSupported));
  EXPECT_TRUE(ClipboardFormats(bare).empty());
}

TEST(Conn, InvalidateAndPostFromAnyThread) {
  support::HeadlessWindow w;
  const Conn& c = w.Conn();
  std::vector<int> ran;  // touched only by RunPosted on this thread
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&c, &ran, t] {
        for (int i = 0; i < 250; ++i) {
          Post(c, [&ran, t] { ran.push_back(t); });
          c.Invalidate();
        }
      });
    }
  }
  EXPECT_EQ(w.invalidations.load(), 1000);
  EXPECT_EQ(w.PendingPosts(), 1000);
  EXPECT_EQ(w.RunPosted(), 1000);
  EXPECT_EQ(ran.size(), 1000u);

  // Without Post the function is dropped and a frame is asked for instead.
  Conn noPost = c;
  noPost.Post = nullptr;
  bool called = false;
  Post(noPost, [&] { called = true; });
  EXPECT_EQ(w.invalidations.load(), 1001);
  EXPECT_EQ(w.RunPosted(), 0);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace navo::surface
