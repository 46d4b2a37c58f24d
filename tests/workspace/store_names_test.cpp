// Names that are not UTF-8 in sessions.json and checkpoints: kept byte for byte, and the files
// stay plain JSON that readers without the "Bytes" member still parse.
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/json.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspace/store.h"

namespace workspace {
namespace {

TEST(StoreNames, SessionsJsonKeepsEveryFieldAndFileName) {
  auto s = std::make_shared<Session>();
  s->ID = "0123456789abcdef";
  s->Name = "task \xFF";
  s->Project = "/home/caf\xE9";
  s->Dir = "/state\x80/worktrees/0123456789abcdef";
  s->Backup = "/state\x80/checkpoints/x.json";
  s->Message = "ok";
  s->Base.Head = "h";
  s->Base.Files["caf\xE9.txt"] = File{"one", 0644};
  s->Base.Files["caf\xE8.txt"] = File{"two", 0600};
  s->Base.Files["caf\xEF\xBF\xBD" "E9.txt"] = File{"a real U+FFFD", 0644};  // the first one's stand-in
  s->Base.Files["d/~/\xC3"] = File{"", 0755};
  s->Base.Files["plain"] = File{"p", 0644};
  auto other = std::make_shared<Session>(*s);
  other->ID = "fedcba9876543210";
  other->Project = "/p";
  other->Dir = "/d";
  other->Backup = "";
  other->Name = "n";

  std::string text = encodeSessions({s, other});
  EXPECT_TRUE(base::ValidUTF8(text));
  // A reader that knows nothing of "Bytes" still reads the file, with one entry per file.
  auto plain = base::ParseJson(text);
  ASSERT_TRUE(plain) << plain.error().Message();
  EXPECT_EQ((*plain)[0]["Base"]["Files"].size(), 5u);
  EXPECT_EQ((*plain)[0]["Project"], "/home/caf\xEF\xBF\xBD" "E9");
  EXPECT_FALSE((*plain)[1].contains("Bytes"));  // only what needs it
  EXPECT_TRUE((*plain)[1]["Base"].contains("Bytes"));

  auto back = decodeSessions(text);
  ASSERT_TRUE(back) << back.error().Message();
  ASSERT_EQ(back->size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Session& want = i == 0 ? *s : *other;
    const Session& got = *(*back)[i];
    EXPECT_EQ(got.ID, want.ID);
    EXPECT_EQ(got.Name, want.Name);
    EXPECT_EQ(got.Project, want.Project);
    EXPECT_EQ(got.Dir, want.Dir);
    EXPECT_EQ(got.Backup, want.Backup);
    EXPECT_EQ(got.Message, want.Message);
    EXPECT_EQ(got.Base, want.Base);
  }
  EXPECT_EQ(encodeSessions(*back), text);  // and writes the same bytes again

  // Checkpoints and digests: the compact form tells the two names apart.
  Snapshot a, b;
  a.Files["caf\xE9"] = File{"x", 0644};
  b.Files["caf\xE8"] = File{"x", 0644};
  EXPECT_NE(digest(a), digest(b));
  std::string compact;
  appendSnapshot(compact, a, 0, false);
  EXPECT_EQ(compact,
            "{\"Head\":\"\",\"Index\":\"\",\"Files\":{\"caf\xEF\xBF\xBD" "E9\":{\"Data\":\"eA==\",\"Mode\":420}},"
            "\"Bytes\":{\"keys\":{\"/Files/caf\xEF\xBF\xBD" "E9\":\"Y2Fm6Q==\"}}}");
}

TEST(StoreNames, BrokenBytesMembersAreErrors) {
  for (std::string bad : std::vector<std::string>{
           R"([{"Bytes": 1}])", R"([{"Bytes": {"values": {"/Nope": "eA=="}}}])",
           R"([{"Bytes": {"values": {"/Name": "!"}}}])", R"([{"Bytes": {"keys": {"/Name": "eA=="}}}])",
           R"([{"Base": {"Files": {}, "Bytes": {"keys": {"/Files/x": "eA=="}}}}])",
           R"([{"Base": {"Files": {"x": {}, "y": {}}, "Bytes": {"keys": {"/Files/x": "eQ=="}}}}])"}) {
    EXPECT_FALSE(decodeSessions(bad)) << bad;
  }
}

// A repository holding "caf\xE9.txt" and "caf\xE8.txt": the base snapshot keeps both names and
// both contents through a restart of the store.
TEST(StoreNames, BaseSnapshotOfRealRepositoryKeepsBothFiles) {
  support::TempDir state{"pelko-store-names-*"};
  support::GitRepo repo;
  repo.Init().Write("caf\xE9.txt", "first\n").Write("caf\xE8.txt", "second\n").Write("ok.txt", "ok\n");
  repo.CommitAll("names");
  {
    auto store = Store::New(state.Join("state"));
    ASSERT_TRUE(store) << store.error().Message();
    auto s = (*store)->Create(repo.Dir(), "names");
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ((*s)->Base.Files.size(), 3u);
  }
  auto text = base::ReadFile(state.Join("state/sessions.json"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(base::ParseJson(*text));
  auto again = Store::New(state.Join("state"));
  ASSERT_TRUE(again) << again.error().Message();
  ASSERT_EQ((*again)->Sessions().size(), 1u);
  const Snapshot& base = (*again)->Sessions()[0]->Base;
  ASSERT_EQ(base.Files.size(), 3u);
  EXPECT_EQ(base.Files.at("caf\xE9.txt").Data, "first\n");
  EXPECT_EQ(base.Files.at("caf\xE8.txt").Data, "second\n");
}

}  // namespace
}  // namespace workspace
