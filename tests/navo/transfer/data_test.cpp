// Providers, materialising, snapshots, URL and file payloads, and drop negotiation.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "navo/transfer/transfer.h"

namespace navo::transfer {
namespace {

TEST(TransferProvider, RunsOnceAndKeepsItsAnswer) {
  struct Case {
    const char* name;
    std::function<base::Result<std::string>()> fn;
    std::string wantBytes;
    std::string wantErr;  // empty: no error
    bool panicked;
  } cases[] = {
      {"bytes", [] { return base::Result<std::string>("made"); }, "made", "", false},
      {"error", [] { return base::Result<std::string>(base::Fail("render failed")); }, "", "render failed", false},
      {"exception",
       []() -> base::Result<std::string> { throw std::runtime_error("boom"); },
       "",
       "transfer: provider panicked: boom",
       true},
      {"unknown throw", []() -> base::Result<std::string> { throw 42; }, "", "transfer: provider panicked: unknown exception",
       true},
  };
  for (const Case& c : cases) {
    int calls = 0;
    Data d = New({NewItem({Provided("text/x-made", [&] {
      calls++;
      return c.fn();
    })})});
    for (int round = 0; round < 3; round++) {
      base::Result<std::string> got = d.Read("text/x-made");
      if (c.wantErr.empty()) {
        ASSERT_TRUE(got.has_value()) << c.name;
        EXPECT_EQ(*got, c.wantBytes) << c.name;
      } else {
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().Message(), c.wantErr) << c.name;
        EXPECT_EQ(base::Is(got.error(), kProviderPanicked), c.panicked) << c.name;
      }
    }
    EXPECT_EQ(calls, 1) << c.name;
  }
}

TEST(TransferProvider, ConcurrentReadersShareOneRun) {
  std::atomic<int> calls = 0;
  Data d = New({NewItem({Provided("text/plain", [&] {
    calls++;
    std::this_thread::yield();
    return base::Result<std::string>("shared");
  })})});
  std::vector<std::string> got(8);
  {
    std::vector<std::jthread> readers;
    for (size_t i = 0; i < got.size(); i++) readers.emplace_back([&, i] { got[i] = d.Read(kText).value_or("?"); });
  }
  EXPECT_EQ(calls.load(), 1);
  for (const std::string& g : got) EXPECT_EQ(g, "shared");
}

TEST(TransferProvider, SnapshotRunsTheProviderAgainAndCopiesBytes) {
  int calls = 0;
  Data d = New({NewItem({Provided("text/plain", [&] { return base::Result<std::string>("v" + std::to_string(++calls)); }),
                         Bytes(kHTML, "<b>x</b>")})});
  ASSERT_EQ(*d.Read(kText), "v1");
  Data s = d.Snapshot();
  EXPECT_EQ(*s.Read(kText), "v2");
  EXPECT_EQ(*s.Read(kText), "v2");
  EXPECT_EQ(*d.Read(kText), "v1");
  EXPECT_EQ(*s.Read(kHTML), "<b>x</b>");
  EXPECT_EQ(s.Formats(), d.Formats());
  EXPECT_EQ(calls, 2);
}

TEST(TransferData, ReadJoinsPerFormat) {
  Data d = New({NewItem({Bytes(kText, "a"), Bytes(kPNG, "png-1")}), NewItem({Bytes(kText, "b"), Bytes(kPNG, "png-2")})});
  EXPECT_EQ(*d.Read(kText), "a\nb");
  EXPECT_EQ(*d.Read(kPNG), "png-1");
  Data urls = New({(*URLData("https://a.example/x")).Items()[0], (*URLData("https://b.example/y")).Items()[0]});
  EXPECT_EQ(*urls.Read(kURIList), "https://a.example/x\r\nhttps://b.example/y");
  // Empty bytes stay empty.
  EXPECT_EQ(*New({NewItem({Bytes(kHTML, "")})}).Read(kHTML), "");
  // The first failing contribution is the answer.
  Data failing = New({NewItem({Bytes(kText, "a")}),
                      NewItem({Provided(kText, [] { return base::Result<std::string>(base::Fail("gone")); })})});
  EXPECT_EQ(failing.Read(kText).error().Message(), "gone");
}

TEST(TransferData, MaterializeKeepsOnlyTheRequestedFormats) {
  int calls = 0;
  Data d = New({
      NewItem({Bytes(kURIList, "https://a.example/"), Provided(kText, [&] {
                 calls++;
                 return base::Result<std::string>("a");
               })}),
      NewItem({Bytes(kHTML, "<i>b</i>")}),
      NewItem({Bytes(kText, "c")}),
  });
  base::Result<Data> m = d.Materialize({Format(kText)});
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->Items().size(), 2u);
  EXPECT_EQ(m->Items()[0].Formats(), std::vector<Format>{"text/plain"});
  EXPECT_EQ(*m->Read(kText), "a\nc");
  EXPECT_EQ(calls, 1);
  struct Case {
    std::vector<Format> formats;
  } unavailable[] = {{{}}, {{"image/png"}}};
  for (const Case& c : unavailable) {
    base::Result<Data> none = d.Materialize(c.formats);
    ASSERT_FALSE(none.has_value());
    EXPECT_TRUE(base::Is(none.error(), kUnavailable));
    EXPECT_EQ(none.error().Message(), "transfer: representation unavailable");
  }
  Data bad = New({NewItem({Provided(kText, []() -> base::Result<std::string> { throw std::runtime_error("x"); })})});
  EXPECT_TRUE(base::Is(bad.Materialize({Format(kText)}).error(), kProviderPanicked));
}

TEST(TransferData, URLDataAcceptsOnlyURLsWithAScheme) {
  struct Case {
    std::string url;
    std::string wantErr;
  } cases[] = {
      {"https://example.com/a?b=c#d", ""},
      {"mailto:someone@example.com", ""},
      {"file:///C:/a%20b/c.txt", ""},
      {"word", "transfer: invalid URL \"word\""},
      {"/just/a/path", "transfer: invalid URL \"/just/a/path\""},
      {"https://example.com/a\nb", "transfer: invalid URL \"https://example.com/a\\nb\""},
      {"https://example.com/\r", "transfer: invalid URL \"https://example.com/\\r\""},
      {std::string("https://example.com/\0", 21), "transfer: invalid URL \"https://example.com/\\x00\""},
      {"https://example.com/%zz", "transfer: invalid URL \"https://example.com/%zz\""},
      {"http://host:port/", "transfer: invalid URL \"http://host:port/\""},
      {":nothing", "transfer: invalid URL \":nothing\""},
  };
  for (const Case& c : cases) {
    base::Result<Data> d = URLData(c.url);
    if (c.wantErr.empty()) {
      ASSERT_TRUE(d.has_value()) << c.url;
      EXPECT_EQ(d->Formats(), (std::vector<Format>{"text/uri-list", "text/plain"})) << c.url;
      EXPECT_EQ(*d->Read(kURIList), c.url);
      EXPECT_EQ(*d->Read(kText), c.url);
    } else {
      ASSERT_FALSE(d.has_value()) << c.url;
      EXPECT_EQ(d.error().Message(), c.wantErr);
    }
  }
}

TEST(TransferData, URLsTrimAndSkipComments) {
  Data d = New({NewItem({Bytes(kURIList, "# a comment\r\n  https://a.example/  \r\n\r\nhttps://b.example/\n")})});
  EXPECT_EQ(*d.URLs(), (std::vector<std::string>{"https://a.example/", "https://b.example/"}));
  EXPECT_TRUE(base::Is(TextData("x").URLs().error(), kUnavailable));
}

TEST(TransferFiles, RoundTripsUnderBothRuleSets) {
  struct Case {
    PathRules rules;
    std::string path;
    std::string url;
  } cases[] = {
      {PathRules::Windows, "C:\\a b\\c.txt", "file:///C:/a%20b/c.txt"},
      {PathRules::Windows, "C:\\Users\\a b\\notes.txt", "file:///C:/Users/a%20b/notes.txt"},
      {PathRules::Windows, "\\\\srv\\share\\x", "file:////srv/share/x"},
      {PathRules::Windows, "D:\\50% off\\#1?.txt", "file:///D:/50%25%20off/%231%3F.txt"},
      {PathRules::Windows, "C:\\\xc3\xa9t\xc3\xa9\\$&+,;=@~.txt", "file:///C:/%C3%A9t%C3%A9/$&+,;=@~.txt"},
      {PathRules::Posix, "/home/a b/c.txt", "file:///home/a%20b/c.txt"},
      {PathRules::Posix, "/tmp/back\\slash", "file:///tmp/back%5Cslash"},
      {PathRules::Posix, "/r\xc3\xa9sum\xc3\xa9 #2.md", "file:///r%C3%A9sum%C3%A9%20%232.md"},
  };
  for (const Case& c : cases) {
    base::Result<Data> d = FileDataFor({c.path}, c.rules);
    ASSERT_TRUE(d.has_value()) << c.path;
    EXPECT_EQ(d->Formats(), (std::vector<Format>{"application/x-navo-file-list", "text/uri-list"}));
    EXPECT_EQ(*d->Read(kFileList), c.url);
    EXPECT_EQ(*d->Read(kURIList), c.url);
    base::Result<std::vector<std::string>> back = FilesFor(*d, c.rules);
    ASSERT_TRUE(back.has_value()) << c.path;
    EXPECT_EQ(*back, std::vector<std::string>{c.path});
  }
  // Several paths make one item each, joined with CR LF.
  base::Result<Data> two = FileDataFor({"/a", "/b c"}, PathRules::Posix);
  EXPECT_EQ(two->Items().size(), 2u);
  EXPECT_EQ(*two->Read(kFileList), "file:///a\r\nfile:///b%20c");
  EXPECT_EQ(*FilesFor(*two, PathRules::Posix), (std::vector<std::string>{"/a", "/b c"}));
}

TEST(TransferFiles, RelativePathsBuildNothing) {
  struct Case {
    PathRules rules;
    std::vector<std::string> paths;
    std::string wantErr;
  } cases[] = {
      {PathRules::Posix, {"/ok", "rel/x"}, "transfer: file path must be absolute: \"rel/x\""},
      {PathRules::Windows, {"C:\\ok", "C:rel"}, "transfer: file path must be absolute: \"C:rel\""},
      {PathRules::Windows, {"\\rooted"}, "transfer: file path must be absolute: \"\\\\rooted\""},
      {PathRules::Posix, {std::string("/a\0b", 4)}, "transfer: file path must be absolute: \"/a\\x00b\""},
  };
  for (const Case& c : cases) {
    base::Result<Data> d = FileDataFor(c.paths, c.rules);
    ASSERT_FALSE(d.has_value()) << c.wantErr;
    EXPECT_EQ(d.error().Message(), c.wantErr);
  }
}

TEST(TransferFiles, KeepsOnlyLocalFileURLs) {
  Data d = New({NewItem({Bytes(kURIList,
                               "# dropped\r\nhttps://example.com/x\r\nfile://localhost/C:/a.txt\r\n"
                               "file://server/share/b.txt\r\nFILE:///C:/c%00d\r\nfile:///relative:x")})});
  EXPECT_EQ(*FilesFor(d, PathRules::Windows), std::vector<std::string>{"C:\\a.txt"});
  Data posix = New({NewItem({Bytes(kURIList, "FILE://localhost/etc/hosts\r\nfile://host/etc/x\r\nfile:///tmp/%41")})});
  EXPECT_EQ(*FilesFor(posix, PathRules::Posix), (std::vector<std::string>{"/etc/hosts", "/tmp/A"}));
  // The file list wins over the URI list and is not trimmed or filtered for comments.
  Data both = New({NewItem({Bytes(kFileList, "file:///one\r\n file:///two"), Bytes(kURIList, "file:///three")})});
  EXPECT_EQ(*FilesFor(both, PathRules::Posix), std::vector<std::string>{"/one"});
  base::Result<std::vector<std::string>> none = FilesFor(TextData("file:///x"), PathRules::Posix);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(base::Is(none.error(), kUnavailable));
  EXPECT_TRUE(FilesFor(New({NewItem({Bytes(kURIList, "https://x/")})}), PathRules::Posix)->empty());
}

TEST(TransferOperations, AllowedAndNegotiate) {
  EXPECT_EQ(Allowed(0), kCopy);
  EXPECT_EQ(Allowed(4), 0);
  EXPECT_EQ(Allowed(7), 3);
  struct Case {
    Operation offered, suggested, accepted, want;
  } cases[] = {
      {kCopy | kMove, kMove, 0, kCopy},
      {kCopy | kMove, kMove, kMove, kMove},
      {kCopy | kMove, kMove, kCopy | kMove, kMove},
      {kCopy | kMove, 0, kCopy | kMove, kCopy},
      {kCopy, 0, kMove, 0},
      {kMove, kCopy, kCopy | kMove, kMove},
      {kCopy | kMove, 3, kCopy | kMove, kCopy},
      {0, 0, kCopy, 0},
  };
  for (const Case& c : cases) {
    Offer o{{"text/plain"}, c.offered, c.suggested};
    EXPECT_EQ(Negotiate(o, c.accepted), c.want) << int(c.offered) << " " << int(c.suggested) << " " << int(c.accepted);
  }
  Offer o{{"text/uri-list", "text/plain"}, kCopy, 0};
  EXPECT_EQ(o.Preferred({"image/png", "text/plain"}), std::optional<Format>("text/plain"));
  EXPECT_EQ(o.Preferred({"image/png"}), std::nullopt);
}

TEST(TransferDeath, MisuseStopsTheProgram) {
  EXPECT_DEATH(Bytes("text/plain\n", "a"), "transfer: invalid format");
  EXPECT_DEATH(Bytes(std::string_view("a\0b", 3), "a"), "transfer: invalid format");
  EXPECT_DEATH(Provided("", [] { return base::Result<std::string>(""); }), "transfer: invalid format");
  EXPECT_DEATH(NewItem({Representation{}}), "transfer: invalid or duplicate representation");
}

}  // namespace
}  // namespace navo::transfer
