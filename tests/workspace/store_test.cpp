// The session store with real git: sessions.json, creating sessions, checkpoints and the guards.
#include "workspace/store.h"

#include <climits>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/strings.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "workspace/git_runner.h"

namespace workspace {
namespace {

// Each test gets its own state folder and an open store on it. The repository is left without
// Init, so a test decides itself what git finds there. The store is declared after the state
// folder and is therefore destroyed before it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::New(state.Join("state"));
    ASSERT_TRUE(s) << s.error().Message();
    store = std::move(*s);
  }
  // Built from the store's own Root, so it needs the store that SetUp opens.
  std::string sessionsFile() const { return store->Root() + "/sessions.json"; }
  support::TempDir state{"pelko-store-*"};
  support::GitRepo repo;
  std::unique_ptr<Store> store;
};

TEST(StoreID, SixteenLowerHexDigits) {
  std::string a = ID(), b = ID();
  EXPECT_NE(a, b);
  for (const std::string& id : {a, b}) {
    ASSERT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  }
}

// Opening a store makes its root folder, with mode 0700, but no sessions.json: a missing file
// stands for an empty list until the first save.
TEST_F(StoreTest, EmptyRootOpensWithoutWritingAndIsPrivate) {
  EXPECT_TRUE(store->Sessions().empty());
  EXPECT_FALSE(base::Exists(sessionsFile()));
  EXPECT_EQ(base::Stat(store->Root())->mode & 0777, 0700u);
  EXPECT_TRUE(base::filepath::IsAbs(store->Root()));
}

TEST_F(StoreTest, CreateMakesDetachedWorktreeWithBaseSnapshot) {
  repo.Init().Write("a.txt", "alpha\n").Write("d/b.sh", "#!/bin/sh\n").Write(".gitignore", "*.log\n");
  // The mode is set before CommitAll so that git records the script as executable; the snapshot's
  // 0755 is read back from that commit.
  ASSERT_TRUE(base::Chmod(repo.Join("d/b.sh"), 0755));
  std::string head = repo.CommitAll("first");
  // Written after the commit, so it is untracked. The base snapshot is taken from HEAD and must
  // not hold it.
  repo.Write("dirty.txt", "stays in the checkout\n");

  auto s = store->Create(repo.Join("d"), "fix the bug");
  ASSERT_TRUE(s) << s.error().Message();
  const Session& ses = **s;
  EXPECT_EQ(ses.ID.size(), 16u);
  EXPECT_EQ(ses.Name, "fix the bug");
  EXPECT_EQ(ses.Project, support::RealPath(repo.Dir()));
  EXPECT_EQ(ses.Dir, store->Root() + "/worktrees/" + ses.ID);
  EXPECT_EQ(ses.Base.Head, head);
  // Base.Index is a tree id. The untracked dirty.txt is not in the index, so write-tree gives the
  // same tree in the checkout and in the new worktree.
  EXPECT_EQ(ses.Base.Index, base::TrimSpace(repo.Git("write-tree")));
  EXPECT_EQ(ses.Base.Index, base::TrimSpace(*Git(ses.Dir, "write-tree")));
  // The three are a.txt, d/b.sh and .gitignore, although Create was given just the folder d.
  ASSERT_EQ(ses.Base.Files.size(), 3u);
  EXPECT_EQ(ses.Base.Files.at("a.txt"), (File{"alpha\n", 0644}));
  EXPECT_EQ(ses.Base.Files.at("d/b.sh").Mode, 0755u);
  EXPECT_FALSE(ses.Base.Files.contains("dirty.txt"));
  // For a detached HEAD git prints the word HEAD here instead of a branch name.
  EXPECT_EQ(base::TrimSpace(*Git(ses.Dir, "rev-parse", "--abbrev-ref", "HEAD")), "HEAD");
  EXPECT_TRUE(store->owned(ses)) << store->owned(ses).error().Message();
  EXPECT_TRUE(store->sessionOperationIdle(ses));

  // sessions.json round trip, private, and the session is found by folder.
  EXPECT_EQ(base::Stat(sessionsFile())->mode & 0777, 0600u);
  // A second store on the same root has nothing but the saved file to go by, so equality below
  // shows that the base snapshot survives encoding and decoding.
  auto again = Store::New(store->Root());
  ASSERT_TRUE(again) << again.error().Message();
  ASSERT_EQ((*again)->Sessions().size(), 1u);
  const Session& back = *(*again)->Sessions()[0];
  EXPECT_EQ(back.ID, ses.ID);
  EXPECT_EQ(back.Base, ses.Base);
  EXPECT_EQ(back.Dir, ses.Dir);
  EXPECT_EQ((*again)->SessionFor(ses.Dir + "/d"), (*again)->Sessions()[0]);
  // The worktree's path with an x added begins with the same characters but is a sibling folder,
  // so a plain prefix match would wrongly find the session.
  EXPECT_EQ((*again)->SessionFor(ses.Dir + "x"), nullptr);
  EXPECT_EQ((*again)->SessionFor(repo.Dir()), nullptr);
  EXPECT_FALSE(base::Exists(sessionsFile() + ".tmp"));
}

TEST_F(StoreTest, SessionsJsonFormat) {
  auto s = std::make_shared<Session>();
  s->ID = "0123456789abcdef";
  s->Name = "a <b>";
  s->Project = "/p";
  s->Dir = "/p/w";
  s->Base.Head = "h";
  s->Base.Index = "i";
  // Added before \"a b\" on purpose: the encoding lists files in name order, not in the order of
  // insertion.
  s->Base.Files["z"] = File{"hi", 0644};
  s->Base.Files["a b"] = File{"", 0755};
  s->Attention = 3;
  std::string text = encodeSessions({s});
  EXPECT_EQ(text,
            "[\n  {\n    \"ID\": \"0123456789abcdef\",\n    \"Name\": \"a \\u003cb\\u003e\",\n"
            "    \"Project\": \"/p\",\n    \"Dir\": \"/p/w\",\n    \"Base\": {\n      \"Head\": \"h\",\n"
            "      \"Index\": \"i\",\n      \"Files\": {\n        \"a b\": {\n          \"Data\": \"\",\n"
            "          \"Mode\": 493\n        },\n        \"z\": {\n          \"Data\": \"aGk=\",\n"
            "          \"Mode\": 420\n        }\n      }\n    },\n    \"Backup\": \"\",\n"
            "    \"Attention\": 3,\n    \"Message\": \"\"\n  }\n]");
  auto back = decodeSessions(text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ((*back)[0]->Base, s->Base);
  EXPECT_EQ((*back)[0]->Name, "a <b>");
  EXPECT_EQ((*back)[0]->Attention, 3);
  EXPECT_TRUE(decodeSessions("[]")->empty());
  // A JSON null, with spaces around it, counts as an empty list and not as an error.
  EXPECT_TRUE(decodeSessions(" null ")->empty());
  auto esc = decodeSessions(
      R"([{"Name":"a\u003c\n\"\\\/\ud83d\ude00\u00e9","Attention":-2,"Extra":[1,{"x":true}]}])");
  ASSERT_TRUE(esc) << esc.error().Message();
  EXPECT_EQ((*esc)[0]->Name, "a<\n\"\\/\xF0\x9F\x98\x80\xC3\xA9");
  EXPECT_EQ((*esc)[0]->Attention, -2);
  for (std::string bad : std::vector<std::string>{
           "[", "[{}] x", "[{\"Name\":1}]", "[{\"Attention\":1.5}]", "[{\"Name\":\"a\nb\"}]",
           "[{\"Name\":\"\\q\"}]", "{\"a\":1}", "[{\"Base\":{\"Files\":{\"f\":{\"Mode\":-1}}}}]",
           "[{\"Name\":\"\\u12\"}]", std::string(100, '[') + std::string(100, ']')}) {
    EXPECT_FALSE(decodeSessions(bad)) << bad;
  }
  // Member names match whatever their case. AAE= decodes to the bytes 0 and 1, and 384 is 0600;
  // the expected string is given its length of 2 because a plain literal would end at the zero
  // byte.
  auto ci = decodeSessions(R"([{"id":"x","base":{"files":{"f":{"data":"AAE=","mode":384}}}}])");
  ASSERT_TRUE(ci);
  EXPECT_EQ((*ci)[0]->ID, "x");
  EXPECT_EQ((*ci)[0]->Base.Files.at("f"), (File{std::string("\0\1", 2), 0600}));
  std::string snap;
  // With these arguments the snapshot comes out on one line without spaces, holding the same
  // members in the same order as the indented form above.
  appendSnapshot(snap, s->Base, 0, false);
  EXPECT_EQ(
      snap,
      R"({"Head":"h","Index":"i","Files":{"a b":{"Data":"","Mode":493},"z":{"Data":"aGk=","Mode":420}}})");
  EXPECT_EQ(digest(s->Base).size(), 64u);
  // Changing a mode alone, with all bytes equal, must already give another digest.
  Snapshot other = s->Base;
  other.Files["z"].Mode = 0600;
  EXPECT_NE(digest(other), digest(s->Base));
}

// The files' text built while a capture takes them is written only when it stands for exactly the
// snapshot's files; either way sessions.json holds the bytes a full encoding gives.
TEST(FilesText, StandsForTheFilesOnlyWhenEveryOneWasAddedInOrder) {
  // Base64 turns 3 bytes into 4 characters, so this size gives 4 * (kLimit / 4) + 4 characters,
  // just past the limit. With a limit of 100, for example, 78 bytes would give 104 characters.
  const std::string big((FilesText::kLimit / 4) * 3 + 3, 'x');  // its text passes the limit
  const std::string chunky(TextSink::kChunk + 5, '\1');         // its text spans chunks
  // Files is what the snapshot finally holds, while added is what was fed to the text. Used tells
  // whether the two agree closely enough for the text to be written in place of a fresh encoding.
  struct Case {
    std::string name;
    std::map<std::string, File> files;
    std::vector<std::string> added;  // in this order
    bool used;
  };
  // The names follow the map's byte order: \"a-b\" comes before \"a/b\" because '-' (0x2D) sorts
  // below '/' (0x2F). The last name needs escaping.
  const std::map<std::string, File> plain = {{"a", File{"alpha\n", 0644}},
                                             {"a-b", File{"", 0600}},
                                             {"a/b", File{std::string("\0\xFF", 2), 0755}},
                                             {"z \"q\" <&>", File{"z", 0644}}};
  std::vector<Case> cases = {
      {"every file in order", plain, {"a", "a-b", "a/b", "z \"q\" <&>"}, true},
      {"no files", {}, {}, true},
      {"one missing", plain, {"a", "a-b", "z \"q\" <&>"}, false},
      {"out of order", plain, {"a-b", "a", "a/b", "z \"q\" <&>"}, false},
      {"one twice", plain, {"a", "a", "a-b", "a/b"}, false},
      {"another last name", {{"a", File{"1", 0644}}, {"c", File{"2", 0644}}}, {"a", "b"}, false},
      {"a name not UTF-8", {{"caf\xE9", File{"x", 0644}}, {"d", File{"y", 0644}}}, {"caf\xE9", "d"}, false},
      {"bytes held as text",
       {{"e", File{FileBytes::Encoded("aGk=", 2, nullptr), 0644}}, {"f", File{"hi", 0600}}},
       {"e", "f"},
       true},
      {"text over chunks", {{"c", File{chunky, 0644}}, {"d", File{"d", 0644}}}, {"c", "d"}, true},
      {"text over the limit", {{"a", File{"a", 0644}}, {"b", File{big, 0644}}}, {"a", "b"}, false},
  };
  for (const Case& c : cases) {
    auto earlier = std::make_shared<Session>();
    earlier->ID = "0123456789abcdef";
    // Has a file named like one in several cases but with other bytes, so putting the prepared
    // text into the wrong session would show in the output.
    earlier->Base.Files["a"] = File{"earlier", 0644};
    auto fresh = std::make_shared<Session>();
    fresh->ID = "fedcba9876543210";
    fresh->Name = "task";
    fresh->Base.Head = "h";
    fresh->Base.Index = "i";
    fresh->Base.Files = c.files;
    // Members made by Add itself, or beforehand by Member (as the readers of a capture do).
    FilesText text, made;
    for (const std::string& n : c.added) {
      // A name the snapshot lacks, such as \"b\" in \"another last name\", still needs some file
      // to add; its content does not matter because the name alone must rule the text out.
      const File f = c.files.count(n) ? c.files.at(n) : File{"other", 0644};
      text.Add(n, f);
      made.Add(n, f, FilesText::Member(n, f.Data.view(), f.Mode));
    }
    // Both ways of building must come to the same verdict. A name that is not UTF-8 rules the text
    // out even though the files were added completely and in order.
    EXPECT_EQ(text.Stands(fresh->Base.Files), c.used) << c.name;
    EXPECT_EQ(made.Stands(fresh->Base.Files), c.used) << c.name;
    const std::vector<std::shared_ptr<Session>> list = {earlier, fresh};
    for (const FilesText* t : {&text, &made}) {
      // Written in chunks, as a save writes them.
      std::string written;
      TextSink sink([&](std::string_view piece) {
        written += piece;
        return base::Ok();
      });
      // The third argument names the session the prepared text belongs to. Where the text does not
      // stand for that session's files, they have to be encoded from the snapshot, so the
      // comparison below holds for used and unused texts alike.
      writeSessions(sink, list, fresh.get(), t);
      ASSERT_TRUE(sink.Finish());
      // Compared inside EXPECT_TRUE so that a mismatch does not print both texts, which are huge
      // in the case over the limit.
      EXPECT_TRUE(written == encodeSessions(list)) << c.name;
    }
    // The text stands for the fresh session's files only.
    std::string other;
    TextSink otherSink([&](std::string_view piece) {
      other += piece;
      return base::Ok();
    });
    // The text was built from the fresh session's files but is offered for the earlier one, now
    // second in the list. It must be passed over, not written there.
    writeSessions(otherSink, {fresh, earlier}, earlier.get(), &text);
    ASSERT_TRUE(otherSink.Finish());
    EXPECT_TRUE(other == encodeSessions({fresh, earlier})) << c.name;
  }
}

TEST_F(StoreTest, CreateWritesWhatAFullEncodingWrites) {
  repo.Init();
  // Six hundred small files in four folders, with the remainder of i choosing the folder, so
  // neighbours in the snapshot's order were not created one after the other.
  for (int i = 0; i < 600; ++i)
    repo.Write(fmt::format("d{}/f{:03}.txt", i % 4, i), fmt::format("file {}\n", i));
  // These four names bring the total to 604. They cover the order of '-' against '/', a file
  // without bytes, and characters that JSON output escapes.
  repo.Write("a-b", "dash\n").Write("a/b", "folder\n").Write("empty", "").Write("q\"<>&.txt", "q\n");
  repo.CommitAll("files");
  // The first round saves into an empty list. The second has a session in front of the new one and
  // a file name that is not UTF-8, which prepared text cannot stand for, so the save must reach
  // the same bytes by encoding the list in full.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) repo.Write("caf\xE9.txt", "not UTF-8 in its name\n").CommitAll("latin-1 name");
    auto s = store->Create(repo.Dir(), fmt::format("task {}", round));
    ASSERT_TRUE(s) << s.error().Message();
    EXPECT_EQ((*s)->Base.Files.size(), round == 0 ? 604u : 605u);
    auto written = base::ReadFile(sessionsFile());
    ASSERT_TRUE(written) << written.error().Message();
    EXPECT_TRUE(*written == encodeSessions(store->Sessions())) << "round " << round;
  }
}

// A save begun before the new session's files are known writes, once they were all added in
// order, exactly what a full encoding of the list writes; otherwise (or dropped before it ends) it
// leaves the old sessions.json as it was and no temporary file.
TEST(FreshSave, WritesWhatAFullEncodingWritesOrNothing) {
  const std::string chunky(TextSink::kChunk + 5, '\1');  // its text spans chunks
  // The members with defaults come last, so an ordinary case leaves them out. A case that sets
  // saved has to spell out newName, finished and changed before it.
  struct Case {
    std::string name;
    int earlier;                        // sessions listed before the new one
    std::map<std::string, File> files;  // the new session's
    std::vector<std::string> added;     // in this order
    std::string newName = "task";
    bool finished = true;  // Finish called (else dropped)
    bool changed = false;  // the session finished differs from the one begun
    bool saved = true;
  };
  const std::map<std::string, File> plain = {
      {"a", File{"alpha\n", 0644}}, {"a/b", File{std::string("\0\xFF", 2), 0755}}, {"c", File{chunky, 0600}}};
  std::vector<Case> cases = {
      {"first session", 0, plain, {"a", "a/b", "c"}},
      {"after two others", 2, plain, {"a", "a/b", "c"}},
      {"no files", 1, {}, {}},
      {"a name not UTF-8", 1, plain, {"a", "a/b", "c"}, "t\xE4sk"},
      {"one missing", 1, plain, {"a", "c"}, "task", true, false, false},
      {"a file name not UTF-8", 1, {{"caf\xE9", File{"x", 0644}}}, {"caf\xE9"}, "task", true, false, false},
      {"session changed", 1, plain, {"a", "a/b", "c"}, "task", true, true, false},
      {"dropped", 1, plain, {"a", "a/b"}, "task", false, false, false},
  };
  for (const Case& c : cases) {
    // A folder for each case, so the listing at the end can demand that sessions.json is the one
    // entry.
    support::TempDir dir{"pelko-fresh-save-*"};
    const std::string path = dir.Join("sessions.json");
    ASSERT_TRUE(base::WriteFile(path, "old"));
    std::vector<std::shared_ptr<Session>> before;
    // The first earlier session has a name that is not UTF-8, and each has such a file name and a
    // file already held as base64. Sessions in front of the new one go through full encoding, so
    // none of this may stop the save.
    for (int i = 0; i < c.earlier; ++i) {
      auto e = std::make_shared<Session>();
      e->ID = fmt::format("{:016x}", i);
      e->Name = i == 0 ? "caf\xE9" : "earlier";
      e->Base.Head = "h";
      e->Base.Files["e\xE9"] = File{"earlier", 0644};
      e->Base.Files["f"] = File{FileBytes::Encoded("aGk=", 2, nullptr), 0600};
      e->Backup = "/b";
      e->Attention = i;
      before.push_back(std::move(e));
    }
    // Stands for what is known when a save begins: everything but the files. The fresh session is
    // a copy of it that gets the files afterwards.
    Session known;
    known.ID = "fedcba9876543210";
    known.Name = c.newName;
    known.Project = "/p";
    known.Dir = "/p/w";
    known.Base.Head = "h";
    known.Base.Index = "i";
    auto fresh = std::make_shared<Session>(known);
    fresh->Base.Files = c.files;
    // The save was begun with /p/w as the folder, so finishing it with a session that says
    // /p/other must be refused, or the file would hold a stale path.
    if (c.changed) fresh->Dir = "/p/other";
    std::vector<std::shared_ptr<Session>> list = before;
    list.push_back(fresh);
    bool saved = false;
    {
      // The inner block ends the save's life before the folder is looked at. In the dropped case
      // its destructor is what has to clear up, since Finish is not called.
      FreshSave save(path, before, known);
      // In the \"dropped\" case c is left out too, so the save ends with its files incomplete as
      // well as unfinished.
      for (const std::string& n : c.added) {
        const File& f = c.files.at(n);
        // Made beforehand by Member for some, by Add itself for others, as a capture does.
        save.Files().Add(n, f, n == "a" ? FilesText::Member(n, f.Data.view(), f.Mode) : std::string());
      }
      if (c.finished) saved = save.Finish(*fresh);
    }
    EXPECT_EQ(saved, c.saved) << c.name;
    auto written = base::ReadFile(path);
    ASSERT_TRUE(written) << c.name;
    if (c.saved) {
      EXPECT_TRUE(*written == encodeSessions(list)) << c.name;
      EXPECT_EQ(base::Stat(path)->mode & 0777, 0600u) << c.name;
    } else {
      EXPECT_EQ(*written, "old") << c.name;
    }
    // Holds for saved and unsaved cases alike: no temporary file may remain beside sessions.json.
    auto names = base::ReadDir(dir.Path());
    ASSERT_TRUE(names) << c.name;
    ASSERT_EQ(names->size(), 1u) << c.name;
    EXPECT_EQ((*names)[0].name, "sessions.json") << c.name;
  }
}

// A Create whose checkout fails after the new sessions.json was begun leaves the old one as it
// was, and no temporary file.
TEST_F(StoreTest, CreateFailingInItsCheckoutLeavesTheOldSessionsFile) {
  repo.Init().Write("a.txt", "a\n").Write("b/c.txt", "c\n").CommitAll("first");
  // Puts a real session in sessions.json first, so there is content to lose. It runs before the
  // filter exists and so checks out normally.
  ASSERT_TRUE(store->Create(repo.Dir(), "one"));
  const std::string before = *base::ReadFile(sessionsFile());
  // Git ignores a filter name that no configuration defines, so this commit succeeds; the
  // attribute takes effect once the configuration below is in force.
  repo.Write(".gitattributes", "*.txt filter=fails\n").CommitAll("filtered");
  // A required checkout filter of the user's that fails makes git's checkout fail.
  const std::string config = base::filepath::Join(state.Path(), "gitconfig");
  ASSERT_TRUE(
      base::WriteFile(config, "[filter \"fails\"]\n\tsmudge = false\n\tclean = cat\n\trequired = true\n"));
  ::setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1);
  // Git reads the variable from the environment it inherits, so it is set around this one call.
  // The smudge command false exits with an error, and required turns that into a failed checkout
  // instead of letting the file through unchanged.
  auto second = store->Create(repo.Dir(), "two");
  ::unsetenv("GIT_CONFIG_GLOBAL");
  // Checked after the variable is unset: a fatal failure returns at once and would otherwise leave
  // the failing filter in place for later tests.
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().Message().starts_with("session was not registered; inspect " + store->Root() +
                                                   "/worktrees/"))
      << second.error().Message();
  EXPECT_EQ(store->Sessions().size(), 1u);
  EXPECT_EQ(*base::ReadFile(sessionsFile()), before);
  EXPECT_FALSE(base::Exists(sessionsFile() + ".tmp"));
}

TEST_F(StoreTest, UnreadableStoreIsReportedAndNeverOverwritten) {
  // Covers a wrong type for ID, a cut-off text, data that is not base64, and an object where the
  // list belongs. Opening must fail for each and leave the bytes as they were, so the user's
  // sessions can still be recovered by hand.
  for (std::string bad : {"[{\"ID\": 1}]", "{", "[{\"Base\":{\"Files\":{\"f\":{\"Data\":\"!!\"}}}}]", "{}"}) {
    ASSERT_TRUE(base::WriteFile(sessionsFile(), bad));
    auto s = Store::New(store->Root());
    ASSERT_FALSE(s) << bad;
    EXPECT_EQ(*base::ReadFile(sessionsFile()), bad);
  }
}

TEST_F(StoreTest, FailedSaveKeepsOldFileAndRetainsWorktree) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  auto first = store->Create(repo.Dir(), "one");
  ASSERT_TRUE(first);
  // Taken after the first session was saved; the failed save must leave exactly these bytes.
  std::string before = *base::ReadFile(sessionsFile());
  // A folder in the way of the temporary file makes the write fail before any rename.
  ASSERT_TRUE(base::MakeDir(sessionsFile() + ".tmp"));
  auto second = store->Create(repo.Dir(), "two");
  ASSERT_FALSE(second);
  // Takes the obstacle away again; that it succeeds also shows the failed save left the folder
  // there.
  EXPECT_TRUE(base::Remove(sessionsFile() + ".tmp"));
  EXPECT_TRUE(second.error().Message().starts_with("session was not registered; worktree retained at " +
                                                   store->Root() + "/worktrees/"))
      << second.error().Message();
  EXPECT_EQ(store->Sessions().size(), 1u);
  EXPECT_EQ(*base::ReadFile(sessionsFile()), before);
  // One folder belongs to the registered session, the other to the one that could not be saved.
  EXPECT_EQ(base::ReadDir(store->Root() + "/worktrees")->size(), 2u);  // retained for recovery
}

// Create must refuse before it makes a worktree or writes a file. The cases share one store, so
// anything left by one would also show up in the next.
TEST_F(StoreTest, CreateRefusalsLeaveNothingBehind) {
  struct Case {
    std::string name;
    std::function<void(support::GitRepo&)> setup;
    std::string want;  // prefix of the error
  };
  std::vector<Case> cases = {
      {"no commit", [](support::GitRepo& r) { r.Init().Write("a", "a"); },
       "isolated sessions require an initial commit: git rev-parse --verify HEAD^{commit}: "},
      {"symlink",
       [](support::GitRepo& r) {
         // The link's name contains a quote to show that the message escapes it.
         r.Init().Write("a", "a").Write("z/b", "b");
         ASSERT_TRUE(base::Symlink("a", r.Join("l\"ink")));
         r.CommitAll("c");
       },
       "cannot create isolated session: HEAD contains a symbolic link at \"l\\\"ink\"; session "
       "checkpoints support regular files only; use repository Files/SCM instead"},
      {"submodule",
       [](support::GitRepo& r) {
         r.Init().Write("a", "a").CommitAll("c");
         r.AddSubmodule("sub");
       },
       "cannot create isolated session: HEAD contains a submodule at \"sub\""},
      {"file too large",
       [](support::GitRepo& r) { r.Init().Write("big", std::string((16 << 20) + 1, 'x')).CommitAll("c"); },
       "session checkpoint file exceeds 16 MiB at \"big\"; use repository Files/SCM instead"},
      {"total too large",
       [](support::GitRepo& r) {
         r.Init();
         // Five files of 14 MiB make 70 MiB: each is below the 16 MiB limit for one file, so it is
         // the 64 MiB total that refuses. Each has its own letter, so git stores five different
         // blobs.
         for (int i = 0; i < 5; ++i) r.Write("f" + std::to_string(i), std::string(14 << 20, 'a' + i));
         r.CommitAll("c");
       },
       "session checkpoint exceeds 64 MiB in HEAD; use repository Files/SCM instead"},
  };
  for (const Case& c : cases) {
    support::GitRepo r;
    c.setup(r);
    // An ASSERT inside a setup function returns from that function alone, so the loop has to look
    // for the failure itself before going on with a half-made repository.
    if (::testing::Test::HasFatalFailure()) return;
    auto s = store->Create(r.Dir(), "x");
    ASSERT_FALSE(s) << c.name;
    EXPECT_TRUE(s.error().Message().starts_with(c.want)) << c.name << ": " << s.error().Message();
    EXPECT_FALSE(base::Exists(store->Root() + "/worktrees")) << c.name;
    EXPECT_FALSE(base::Exists(sessionsFile())) << c.name;
    EXPECT_TRUE(store->Sessions().empty());
    // The porcelain listing separates worktrees by a blank line and starts each with the word
    // worktree. Without that sequence the repository's own checkout is the one entry.
    EXPECT_EQ(base::TrimSpace(r.Git("worktree", "list", "--porcelain")).find("\n\nworktree"),
              std::string::npos);
  }
}

// A commit with several top-level folders is listed in parts at once: the paths are the whole
// listing's, in its order, and the first refusal in that order wins, whichever part holds it.
TEST(CheckpointHead, PartsGiveTheWholeListingAndItsFirstRefusal) {
  support::GitRepo repo;
  repo.Init();
  // Git sorts a folder as if its name ended in '/', which gives a-b, a.b, a, ab. Other names look
  // like a pattern, an option or pathspec magic, and would go wrong if handed to git as ordinary
  // arguments without care.
  for (std::string name : {"a-b/f", "a.b", "a/f", "a/g/h", "ab/f", "x*/g", "xy", "-dash/f", "sp ace/f",
                           ":(top)c/f", "caf\xE9/f", "z/y/x"}) {
    repo.Write(name, name + "\n");
  }
  const std::string commit = repo.CommitAll("names");
  std::vector<std::string> paths;
  auto checked = checkpointHead(repo.Dir(), &paths);
  ASSERT_TRUE(checked) << checked.error().Message();
  EXPECT_EQ(*checked, commit);
  std::vector<std::string> want;
  for (const std::string& p :
       base::Split(repo.Git("ls-tree", "-r", "-z", "--name-only", "--full-tree", "HEAD"),
                   std::string_view("\0", 1))) {
    // Each path ends in a zero byte, so splitting leaves an empty piece after the last one. The
    // separator is given a length of 1 because a bare \"\\0\" would make an empty view.
    if (!p.empty()) want.push_back(p);
  }
  EXPECT_EQ(want.size(), 12u);
  EXPECT_EQ(paths, want);

  // Links and files are kept apart because they are made by different calls; both end up in the
  // same commit. Want is the start of the refusal expected for it.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // path, target
    std::vector<std::pair<std::string, std::string>> files;  // path, content
    std::string want;
  };
  // One byte past the limit. In the last case it sits at a/big, ahead of y/l, so the size refusal
  // must win over the link although the two are different kinds of refusal.
  const std::string tooLarge((16 << 20) + 1, 'x');
  std::vector<Case> cases = {
      {"links in both parts",
       {{"a/l1", "f"}, {"y/l2", "f"}},
       {{"a/f", "f"}, {"b/f", "f"}, {"y/f", "f"}},
       "cannot create isolated session: HEAD contains a symbolic link at \"a/l1\""},
      {"a link in the second part only",
       {{"y/l2", "f"}},
       {{"a/f", "f"}, {"b/f", "f"}, {"y/f", "f"}},
       "cannot create isolated session: HEAD contains a symbolic link at \"y/l2\""},
      {"a large file before a link",
       {{"y/l", "f"}},
       {{"a/big", tooLarge}, {"b/f", "f"}, {"y/f", "f"}},
       "session checkpoint file exceeds 16 MiB at \"a/big\""},
  };
  for (const Case& c : cases) {
    support::GitRepo r;
    r.Init();
    for (const auto& [path, content] : c.files) r.Write(path, content);
    for (const auto& [path, target] : c.links) ASSERT_TRUE(base::Symlink(target, r.Join(path)));
    r.CommitAll("c");
    // Called without a place for the paths, which is optional; the checks are the same.
    auto refused = checkpointHead(r.Dir());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_TRUE(refused.error().Message().starts_with(c.want)) << c.name << ": " << refused.error().Message();
  }
}

// The limit itself is allowed: 16 << 20 is 16777216 bytes, and the refusal tested above begins one
// byte later.
TEST_F(StoreTest, FileOfExactlySixteenMebibytesIsAccepted) {
  repo.Init().Write("big", std::string(16 << 20, 'x')).CommitAll("c");
  auto s = store->Create(repo.Dir(), "x");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ((*s)->Base.Files.at("big").Data.size(), size_t(16 << 20));
}

// Capture reads the work tree, not HEAD: untracked files count, ignored ones do not, and tracked
// files missing from disk are left out. Each obstacle is taken away before the next, because a
// failing capture reports one error and would hide the later ones.
TEST_F(StoreTest, CaptureRules) {
  repo.Init().Write("a.txt", "a").Write(".gitignore", "*.log\n").CommitAll("c");
  // A colon and a backslash are ordinary characters in a POSIX file name, so a local capture keeps
  // the name unchanged.
  repo.Write("new.txt", "n").Write("x.log", "ignored").Write("odd:name\\x.txt", "posix name");
  repo.Remove("a.txt");
  auto snap = Capture(repo.Dir());
  ASSERT_TRUE(snap) << snap.error().Message();
  EXPECT_FALSE(snap->Files.contains("a.txt"));  // deleted in the worktree: skipped
  EXPECT_TRUE(snap->Files.contains("new.txt"));
  EXPECT_FALSE(snap->Files.contains("x.log"));
  EXPECT_EQ(snap->Files.at("odd:name\\x.txt").Data, "posix name");

  ASSERT_TRUE(base::Symlink("new.txt", repo.Join("ln")));
  auto withLink = Capture(repo.Dir());
  ASSERT_FALSE(withLink);
  EXPECT_EQ(withLink.error().Message(), "checkpoint only supports regular files: ln");
  ASSERT_TRUE(base::Remove(repo.Join("ln")));

  repo.Write("huge", std::string((16 << 20) + 1, 'h'));
  auto huge = Capture(repo.Dir());
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().Message(), "checkpoint file exceeds 16 MB: huge");
  repo.Remove("huge");

  // Again 70 MiB in files that each pass the limit for one file, so the total is what refuses.
  for (int i = 0; i < 5; ++i) repo.Write("t" + std::to_string(i), std::string(14 << 20, 't'));
  auto total = Capture(repo.Dir());
  ASSERT_FALSE(total);
  EXPECT_EQ(total.error().Message(), "prototype checkpoint exceeds 64 MB");
  for (int i = 0; i < 5; ++i) repo.Remove("t" + std::to_string(i));

  // Placed last, since nothing in this test takes the submodule out again.
  repo.AddSubmodule("sub");
  auto sub = Capture(repo.Dir());
  ASSERT_FALSE(sub);
  EXPECT_EQ(sub.error().Message(), "prototype checkpoints do not support submodules");
}

TEST_F(StoreTest, ChainedCheckpointsCarryBoundedChanges) {
  // Records written against the one before carry at most kCheckpointChainBytes of changed files
  // in all; past that a record is written against the chain's whole first record while what
  // changed since it stays within the limit, and whole otherwise. Every record reads back whole.
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  auto s = store->Create(repo.Dir(), "x");
  ASSERT_TRUE(s) << s.error().Message();
  Session& ses = **s;
  // At two fifths of the limit, two changed files fit into a chain (0.8) and a third does not
  // (1.2).
  const size_t big = static_cast<size_t>(kCheckpointChainBytes) * 2 / 5;
  // Each state adds a file of 0.4 of the limit, or rewrites the first one.
  std::vector<Snapshot> states = {ses.Base};
  // Each state keeps the files before it and adds one, so the changes since an early record grow
  // with every step.
  for (char c : {'b', 'c', 'd', 'e'}) {
    Snapshot next = states.back();
    next.Files[fmt::format("big-{}.bin", c)] = File{std::string(big, c), 0644};
    states.push_back(next);
  }
  // The same file is rewritten each time. Chaining a third rewrite would come to 1.2 of the limit,
  // but measured from the fourth record just this one file differs, which is 0.4.
  for (char c : {'w', 'x', 'y', 'z'}) {
    Snapshot next = states.back();
    next.Files["big-b.bin"] = File{std::string(big, c), 0644};
    states.push_back(next);
  }
  // The lock is taken before the first recordCheckpoint and held over the whole series, so no
  // other holder can come between a record and the one it builds on.
  std::unique_lock lock(store->Lock());
  std::vector<std::string> paths, previous;
  // Step i records the change from state i - 1 to state i, so its file lands at paths[i - 1]. Nine
  // states give eight records.
  for (size_t i = 1; i < states.size(); ++i) {
    auto path = store->recordCheckpoint(ses, states[i - 1], states[i]);
    ASSERT_TRUE(path) << path.error().Message();
    paths.push_back(base::filepath::Base(*path));
    auto json = base::ParseJson(*base::ReadFile(*path));
    ASSERT_TRUE(json);
    const base::Json* named = base::Member(*json, "Previous");
    // A record written whole has no Previous member, shown here as an empty string. Otherwise the
    // member holds the bare file name of the record it builds on, which is why paths keeps base
    // names.
    previous.push_back(named != nullptr ? named->get<std::string>() : "");
    auto j = readCheckpoint(*path);
    ASSERT_TRUE(j) << j.error().Message();
    // The file may hold differences alone, so readCheckpoint has to rebuild both full snapshots
    // through the records it names.
    EXPECT_EQ(j->Before, states[i - 1]) << i;
    EXPECT_EQ(j->After, states[i]) << i;
  }
  // The first is whole; the next two carry 0.4 of the limit each; the fourth would pass it, and so
  // would its changes since the first: whole. The fifth and sixth are written against the one
  // before; the seventh would pass the limit, but only one file changed since the fourth (the whole
  // record its chain starts from): written against it, and so is the eighth, for the same reason.
  const std::vector<std::string> want = {"", paths[0], paths[1], "", paths[3], paths[4], paths[3], paths[3]};
  EXPECT_EQ(previous, want);
}

TEST_F(StoreTest, CheckpointsAndOwnership) {
  repo.Init().Write("a.txt", "a\n").CommitAll("first");
  auto s = store->Create(repo.Dir(), "x");
  ASSERT_TRUE(s) << s.error().Message();
  Session& ses = **s;
  // One changed file against the base; the record's AfterChanges must carry its new bytes,
  // \"b\\n\", as Ygo=.
  Snapshot after = ses.Base;
  after.Files["a.txt"].Data = "b\n";
  {
    std::unique_lock lock(store->Lock());
    auto path = store->recordCheckpoint(ses, ses.Base, after);
    ASSERT_TRUE(path) << path.error().Message();
    // A successful record also updates the session in memory, so Backup names the newest
    // checkpoint.
    EXPECT_EQ(ses.Backup, *path);
    EXPECT_EQ(base::filepath::Dir(*path), store->Root() + "/checkpoints");
    EXPECT_TRUE(base::filepath::Base(*path).starts_with(ses.ID + "-"));
    EXPECT_EQ(base::Stat(*path)->mode & 0777, 0600u);
    auto json = base::ParseJson(*base::ReadFile(*path));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["SessionID"], ses.ID);
    // After is written as what differs from Before.
    EXPECT_EQ((*json)["AfterChanges"]["Files"]["a.txt"]["Data"], "Ygo=");
    EXPECT_EQ(base::ReadFile(*path)->find('\n'), std::string::npos);
    // The session's own pointer names it: a link whose target is the record's file name.
    std::string pointer = store->Root() + "/checkpoints/" + ses.ID + ".latest";
    EXPECT_EQ(base::Lstat(pointer)->type, base::FileType::kSymlink);
    EXPECT_EQ(*base::ReadLink(pointer), base::filepath::Base(*path));

    // A failed pointer write keeps the checkpoint file and the old Backup.
    // A folder in the pointer's place makes replacing it fail.
    ASSERT_TRUE(base::Remove(pointer));
    // The record itself can still be written, so the failure comes at the pointer, after the new
    // file is on disk.
    ASSERT_TRUE(base::MakeDir(pointer));
    auto second = store->recordCheckpoint(ses, ses.Base, after);
    ASSERT_TRUE(base::RemoveAll(pointer));
    ASSERT_FALSE(second);
    // Backup may move on only once the pointer is in place; after the failure it still names the
    // first record.
    EXPECT_EQ(ses.Backup, *path);
    size_t records = 0;
    auto entries = base::ReadDir(store->Root() + "/checkpoints");
    ASSERT_TRUE(entries);
    // Adds 1 for each name ending in .json. The second record counts although its call failed,
    // because its data is kept.
    for (const auto& e : *entries) records += e.name.ends_with(".json");
    EXPECT_EQ(records, 2u);
  }

  // The edits go into a copy, so the genuine session stays valid for the checks further down.
  Session edited = ses;
  edited.Dir = repo.Dir();
  EXPECT_EQ(store->owned(edited).error().Message(), "session directory is not managed by pelko");
  edited = ses;
  // Joined to the worktrees folder this ID would name its parent, so it must be refused like a
  // foreign directory.
  edited.ID = "..";
  EXPECT_EQ(store->owned(edited).error().Message(), "session directory is not managed by pelko");

  repo.GitIn(ses.Dir, {"checkout", "-b", "agent-branch"});
  EXPECT_EQ(store->owned(ses).error().Message(), "session switched to a named branch; rollback refused");
  // Detaching again makes the session acceptable, so the answer follows the worktree's present
  // state and not an earlier verdict.
  repo.GitIn(ses.Dir, {"checkout", "--detach"});
  EXPECT_TRUE(store->owned(ses));

  // The worktree folder swapped for a link to another work tree.
  std::string moved = ses.Dir + "-moved";
  ASSERT_TRUE(base::Rename(ses.Dir, moved));
  // The path still looks right, but now leads to the top of the user's own checkout.
  ASSERT_TRUE(base::Symlink(repo.Dir(), ses.Dir));
  EXPECT_EQ(store->owned(ses).error().Message(), "managed worktree was redirected");
  ASSERT_TRUE(base::Remove(ses.Dir));
  // This link leads to a subfolder, which the next line creates by writing into it. Git's top
  // level there is the checkout above it, hence the different message.
  ASSERT_TRUE(base::Symlink(repo.Join("d"), ses.Dir));
  repo.Write("d/x", "x");
  EXPECT_EQ(store->owned(ses).error().Message(), "worktree root changed");
  ASSERT_TRUE(base::Remove(ses.Dir));
  // Git's records name the worktree by its path, so moving the folder back is enough for owned to
  // accept it again.
  ASSERT_TRUE(base::Rename(moved, ses.Dir));
  EXPECT_TRUE(store->owned(ses));

  // The conflict is in the repository's own checkout. Git keeps the index and merge state of each
  // worktree apart, so the session must still count as idle.
  repo.MakeConflict();
  EXPECT_TRUE(store->sessionOperationIdle(ses));
}

}  // namespace
}  // namespace workspace
