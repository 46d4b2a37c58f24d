// Recovery records and the scope tests.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/json.h"
#include "helpers.h"
#include "sourcecontrol/records_platform.h"

namespace sourcecontrol {
namespace {
using testing::Fixture;
using testing::Names;
using testing::ReadOr;

uint32_t PermissionsOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

#ifndef _WIN32
// The latest record is named by a link to the newest checkpoint's file name (one folder flush makes
// both durable), never by a second copy.
TEST(Records, TheLatestIsALinkToTheNewestCheckpoint) {
  support::TempDir state("pelko-state-*");
  Manager m;
  m.Dir = state.Join("state");
  Recorded first = m.saveRecord("source-discard", "/w", "/w/.git", "{\"n\":1}");
  ASSERT_TRUE(first.Ok()) << testing::Msg(first);
  Recorded second = m.saveRecord("source-discard", "/w", "/w/.git", "{\"n\":2}");
  ASSERT_TRUE(second.Ok()) << testing::Msg(second);
  std::string latest = base::filepath::Join(state.Join("state/source-discard"),
                                            sum(std::string("/w") + '\0' + "/w/.git") + ".json");
  auto st = base::Lstat(latest);
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->type, base::FileType::kSymlink);
  EXPECT_EQ(base::ReadLink(latest).value_or(""), base::filepath::Base(second.Value));
  EXPECT_EQ(ReadOr(latest), "{\"n\":2}");
}
#endif

TEST(Records, CheckpointsAreExclusivePrivateAndTheLatestCopyEqualsTheNewest) {
  support::TempDir state("pelko-state-*");
  Manager m;
  m.Dir = state.Join("deep/state");
  Recorded first = m.saveRecord("source-index", "/w", "/w/.git", "{\"n\":1}");
  ASSERT_TRUE(first.Ok()) << testing::Msg(first);
  Recorded second = m.saveRecord("source-index", "/w", "/w/.git", "{\"n\":2}");
  ASSERT_TRUE(second.Ok()) << testing::Msg(second);
  Recorded other = m.saveRecord("source-index", "/v", "/v/.git", "{\"n\":3}");
  ASSERT_TRUE(other.Ok());

  std::string folder = state.Join("deep/state/source-index");
  EXPECT_EQ(PermissionsOf(folder), 0700u);
  EXPECT_NE(first.Value, second.Value);
  EXPECT_EQ(ReadOr(first.Value), "{\"n\":1}");
  EXPECT_EQ(ReadOr(second.Value), "{\"n\":2}");
  EXPECT_EQ(PermissionsOf(first.Value), 0600u);
  EXPECT_TRUE(base::filepath::Base(first.Value).starts_with("checkpoint-"));
  EXPECT_EQ(base::filepath::Base(first.Value).size(), std::string("checkpoint-.json").size() + 16);

  // One latest record per repository, named by the digest of root NUL git folder.
  std::string key = std::string("/w") + '\0' + "/w/.git";
  std::string latest = base::filepath::Join(folder, sum(key) + ".json");
  EXPECT_EQ(ReadOr(latest), "{\"n\":2}");
  EXPECT_EQ(PermissionsOf(latest), 0600u);
  auto names = Names(folder);
  EXPECT_EQ(names.size(), 5u);  // three checkpoints, two latest names, no temporary left
  for (const auto& n : names) EXPECT_FALSE(n.starts_with(".index-")) << n;

  oskel::git::Repo w;
  w.Root = "/w";
  w.Dir = "/w/.git";
  EXPECT_EQ(m.journalPath(w), latest);
  EXPECT_TRUE(m.HasUndo(&w));
  EXPECT_FALSE(m.HasUndo(nullptr));
  w.Dir = "/w/.git2";
  EXPECT_FALSE(m.HasUndo(&w));
}

// A record written tail first: the bytes after the head land at their place and the head fills the
// place left before them; the file is made exclusively, and a head of another size is refused.
TEST(Records, ATailFirstRecordHoldsItsHeadBeforeItsTail) {
  support::TempDir state("pelko-state-*");
  const std::string path = state.Join("checkpoint-tail.json");
  const std::string head = "{\"AfterHead\":\"0123456789\"",
                    tail = ",\"Image\":\"" + std::string(100000, 'x') + "\"}";
  {
    detail::TailFirstRecord file;
    auto created = file.Create(path, head.size(), tail, 0600);
    EXPECT_TRUE(created.Value);
    ASSERT_TRUE(created.Ok()) << created.Err->Message();
    auto written = base::ReadFile(path);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), head.size() + tail.size());
    EXPECT_EQ(written->substr(head.size()), tail);
    EXPECT_EQ(written->substr(0, head.size()), std::string(head.size(), '\0'));
    ASSERT_TRUE(file.Finish(head));
    EXPECT_FALSE(file.Finish(head));  // closed once finished
  }
  EXPECT_EQ(ReadOr(path), head + tail);
  EXPECT_EQ(PermissionsOf(path), 0600u);

  detail::TailFirstRecord again;
  auto refused = again.Create(path, head.size(), tail, 0600);
  EXPECT_FALSE(refused.Value);
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(ReadOr(path), head + tail);

  const std::string other = state.Join("checkpoint-short.json");
  detail::TailFirstRecord shorter;
  ASSERT_TRUE(shorter.Create(other, head.size(), tail, 0600).Ok());
  auto wrong = shorter.Finish(head.substr(1));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "record head does not fit its place");
}

// A record written head first: its first bytes are in place and flushed before the rest is known,
// and the rest joins them after; the file is made exclusively and is closed once finished.
TEST(Records, AHeadFirstRecordHoldsItsTailAfterItsHead) {
  support::TempDir state("pelko-state-*");
  const std::string path = state.Join("checkpoint-head.json");
  const std::string head = "{\"Index\":\"" + std::string(100000, 'x') + "\"",
                    tail = ",\"Ran\":true,\"Error\":\"\"}";
  {
    detail::PartedRecord file;
    auto created = file.Create(path, 0, head, 0600);
    EXPECT_TRUE(created.Value);
    ASSERT_TRUE(created.Ok()) << created.Err->Message();
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(ReadOr(path), head);
    ASSERT_TRUE(file.Finish(head.size(), tail));
    EXPECT_FALSE(file.IsOpen());
    auto again = file.Finish(head.size(), tail);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().Message(), "record file is not open");
  }
  EXPECT_EQ(ReadOr(path), head + tail);
  EXPECT_EQ(PermissionsOf(path), 0600u);
  detail::PartedRecord taken;
  auto refused = taken.Create(path, 0, head, 0600);
  EXPECT_FALSE(refused.Value);
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(ReadOr(path), head + tail);
}

TEST(Records, RelativeDirRefusesBeforeWriting) {
  Manager m;
  m.Dir = "relative/state";
  Recorded r = m.saveRecord("source-commits", "/w", "/w/.git", "{}");
  ASSERT_FALSE(r.Ok());
  EXPECT_EQ(r.Err->Message(), "recovery directory must be absolute");
  EXPECT_EQ(r.Value, "");
  EXPECT_FALSE(base::Exists("relative"));
}

TEST(Records, ImagesAndDigests) {
  Image missing;
  EXPECT_EQ(imageHash(missing), "missing");
  Image some{"DIRC\x01", true, 0644};
  EXPECT_EQ(imageHash(some), sum(std::string("DIRC\x01")));
  EXPECT_EQ(base::DumpJsonCompact(imageJson(missing)), "{\"Data\":null,\"Exists\":false,\"Mode\":0}");
  EXPECT_EQ(base::DumpJsonCompact(imageJson(some)), "{\"Data\":\"RElSQwE=\",\"Exists\":true,\"Mode\":420}");
  auto back = imageFromJson(imageJson(some));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, some);
  auto none = imageFromJson(imageJson(missing));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, missing);

  support::TempDir dir;
  auto absent = readIndex(dir.Join("index"));
  ASSERT_TRUE(absent) << testing::Msg(absent);
  EXPECT_FALSE(absent->Exists);
  EXPECT_EQ(imageHash(*absent), "missing");
  dir.Write("index", "bytes");
  ASSERT_EQ(::chmod(dir.Join("index").c_str(), 0640), 0);
  auto present = readIndex(dir.Join("index"));
  ASSERT_TRUE(present);
  EXPECT_EQ(*present, (Image{"bytes", true, 0640}));
  ASSERT_TRUE(base::Symlink("index", dir.Join("link")));
  EXPECT_EQ(testing::Msg(readIndex(dir.Join("link"))), "Git index is not a regular file");
  ASSERT_TRUE(base::MakeDir(dir.Join("folder")));
  EXPECT_EQ(testing::Msg(readIndex(dir.Join("folder"))), "Git index is not a regular file");
}

TEST(Records, ImageTextIsTheCompactJsonOfTheImage) {
  // Bytes that base64 turns into "+", "/" and "=", and that JSON or HTML would escape as text.
  std::string bytes = "<&>\"\\\x00\xfb\xff\xfe";
  bytes.resize(bytes.size() + 1000, '\xbf');
  for (const Image& image : {Image{}, Image{bytes, true, 0644}, Image{"", true, 0600}}) {
    EXPECT_EQ(imageText(image, false), base::DumpJsonCompact(imageJson(image)));
    base::Json head = base::Json::object();
    head["Root"] = "/a <b> & \"c\"\u2028";
    head["Mode"] = 7;
    base::Json whole = head;
    whole["Image"] = imageJson(image);
    whole["Complete"] = true;
    EXPECT_EQ(withImageText(head, "Image", image, ",\"Complete\":true"), base::DumpJsonCompact(whole));
    base::Json only = base::Json::object();
    only["Image"] = imageJson(image);
    EXPECT_EQ(withImageText(base::Json::object(), "Image", image, ""), base::DumpJsonCompact(only));
  }
}

TEST(Records, ScopeTable) {
  struct Case {
    std::string scope, path;
    bool same, within;
  };
  const Case cases[] = {
      {"/work/proj", "/work/proj", false, true},              // the scope itself
      {"/work/proj/", "/work/proj", false, true},             // cleaned first
      {"/work/proj", "/work/proj/src/a.c", true, true},       // inside
      {"/work/proj", "/work/project/a.c", false, false},      // sibling sharing a prefix
      {"/work/proj", "/work/proj/../other/a", false, false},  // leaves by ".."
      {"/work/proj", "/work", false, false},                  // the parent
      {"/work/proj", "/work/proj/a:b", true, true},           // a colon is a name character here
      {"/work/proj", "/work/proj/A", true, true},
      {"/work/proj", "/WORK/proj/a", false, false},           // exact comparison on POSIX
      {"/work/proj", "/ssh:host/work/proj/a", false, false},  // remote against local
      {"/ssh:host/work/proj", "/ssh:host/work/proj/a", true, true},
      {"/ssh:host/work/proj", "/ssh:host/work/proj", false, true},  // the same host path
      {"/ssh:host/work/proj", "/ssh:other/work/proj/a", false, false},
      {"/ssh:host/work/proj", "/work/proj/a", false, false},
      {"/ssh:host/work/proj", "/ssh:host/work/projx", false, false},
      // Clean paths below a clean scope, and the near misses that take the whole test.
      {"/work/proj", "/work/proj/src/deep/a.c", true, true},
      {"/work/proj", "/work/proj/", false, true},         // cleaned to the scope
      {"/work/proj", "/work/proj//src/a.c", true, true},  // cleaned first
      {"/work/proj", "/work/proj/./a.c", true, true},
      {"/work/proj", "/work/proj/src/../a.c", true, true},
      {"/work/proj", "/work/proj/src/../../x", false, false},
      {"/work/proj", "/work/proj/..", false, false},
      {"/work/./proj", "/work/proj/a.c", true, true},
      {"/work/proj/../proj", "/work/proj/a.c", true, true},
      {"/", "/work/a.c", true, true},
      {"/", "/ssh:host/a", false, false},                                // a remote path under the root
      {"/work/proj", std::string("/work/proj/a\0b", 14), false, false},  // a NUL byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameScope(c.scope, c.path), c.same) << c.scope << " " << c.path;
    EXPECT_EQ(WithinScope(c.scope, c.path), c.within) << c.scope << " " << c.path;
  }
}

// OutsideScope keeps exactly the paths SameScope refuses, in order, whether a path is clean and
// below the scope at a glance or needs the whole test.
TEST(Records, OutsideScopeIsSameScopeRefused) {
  const std::vector<std::string> paths = {
      "/work/proj/src/a.c", "/work/proj",
      "/work/proj/",        "/work/proj/../other/a",
      "/work/proj/./a",     "/work/proj//a",
      "/work/proj/a/",      "/work/proj/a/..",
      "/work/project/a.c",  "/work",
      "/work/proj/a:b",     "/WORK/proj/a",
      "/work/proj/.hidden", "/work/proj/..b",
      "/work/proj/a/.../b", "/ssh:host/work/proj/a",
      "/work/proj/d/e/f",   std::string("/work/proj/n\0ul", 15),
      "relative/a",         "/",
  };
  for (const std::string scope :
       {"/work/proj", "/work/proj/", "/work/./proj", "/", "/ssh:host/work/proj", "relative"}) {
    std::vector<std::string> expected;
    for (const auto& p : paths) {
      if (!SameScope(scope, p)) expected.push_back(p);
    }
    EXPECT_EQ(OutsideScope(scope, paths), expected) << scope;
  }
  // The glance and the whole test agree on the usual case: everything below the scope is inside.
  EXPECT_EQ(OutsideScope("/work/proj", {"/work/proj/src/a.c", "/work/proj/d/e/f"}),
            std::vector<std::string>{});
  EXPECT_EQ(OutsideScope("/work/proj", {"/work/proj/../x", "/work/proj/a"}),
            std::vector<std::string>{"/work/proj/../x"});
}

}  // namespace
}  // namespace sourcecontrol
