// Remote file operations against the real sshd; the host is this machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/remote/conn.h"
#include "oskel/remote/location.h"
#include "oskel/remote/transfer.h"
#include "path_shape.h"
#include "remote_files_fixture.h"

namespace oskel::remote {
namespace {

using namespace std::chrono_literals;

uint32_t ModeOf(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(RemoteFiles, StatLiveGnuForm) {
  Put("a.txt", "hello");
  ASSERT_TRUE(base::Chmod(P("a.txt"), 0640));
  ASSERT_TRUE(base::Symlink("a.txt", P("link")));
  ASSERT_TRUE(base::Symlink("nowhere", P("dangling")));

  auto st = c_->Stat(P("a.txt"));
  ASSERT_TRUE(st) << st.error().Message();
  EXPECT_EQ(st->name, "a.txt");
  EXPECT_EQ(st->size, 5);
  EXPECT_EQ(st->perm, 0640u);
  EXPECT_EQ(st->kind, FileKind::kRegular);
  auto local = base::Stat(P("a.txt"));
  EXPECT_EQ(st->mtime_ns, local->mtime_ns);
  EXPECT_EQ(st->stamp, fmt::format("5 {}.{:09}", local->mtime_ns / 1000000000, local->mtime_ns % 1000000000));

  auto followed = c_->Stat(P("link"));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->kind, FileKind::kRegular);
  EXPECT_EQ(followed->name, "link");
  auto link = c_->Lstat(P("link"));
  ASSERT_TRUE(link);
  EXPECT_EQ(link->kind, FileKind::kSymlink);
  EXPECT_TRUE(c_->Lstat(P("dangling")));
  auto missing = c_->Stat(P("dangling"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "stat " + P("dangling") + ": file does not exist");
  EXPECT_TRUE(base::Is(missing.error(), base::kNotExist));
  auto dir = c_->Stat(root_);
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->IsDir());

  auto many = c_->StatMany({P("a.txt"), P("missing"), root_});
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 2u);
  EXPECT_EQ(many->at(P("a.txt")).size, 5);
  EXPECT_TRUE(c_->StatMany({})->empty());
}

TEST_F(RemoteFiles, Listings) {
  PutListingTree();
  if (HasFatalFailure()) return;

  auto list = c_->ReadDir(P("d"));
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_EQ(*list,
            (std::vector<DirEntry>{
                {"b", false}, {"dangling", false}, {"linkdir", true}, {"sub", true}, {".hidden", false}}));
  auto empty = c_->ReadDir(P("empty"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto file = c_->ReadDir(P("plain"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Message(), "permission denied");
  auto gone = c_->ReadDir(P("gone"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Message(), "open " + P("gone") + ": file does not exist");

  auto dirs = c_->ReadDirs({P("d"), P("gone"), P("empty")});
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->size(), 3u);
  EXPECT_EQ(dirs->at(P("d")).entries.size(), 5u);
  EXPECT_TRUE(dirs->at(P("gone")).err);

  auto look = c_->Look({P("d"), P("empty")}, {P("plain"), P("gone")});
  ASSERT_TRUE(look) << look.error().Message();
  EXPECT_EQ(look->dirs.size(), 2u);
  EXPECT_EQ(look->dirs.at(P("d")).entries.size(), 5u);
  EXPECT_EQ(look->infos.size(), 1u);
  EXPECT_EQ(look->infos.at(P("plain")).size, 1);
  auto folders_only = c_->Look({P("empty")}, {});
  ASSERT_TRUE(folders_only);
  EXPECT_TRUE(folders_only->infos.empty());
  auto paths_only = c_->Look({}, {P("plain")});
  ASSERT_TRUE(paths_only);
  EXPECT_EQ(paths_only->infos.size(), 1u);

  auto under = c_->StatUnder({P("plain")}, P("d"));
  ASSERT_TRUE(under);
  EXPECT_EQ(under->count(P("plain")), 1u);
  EXPECT_EQ(under->count(P("d")), 1u);
  EXPECT_EQ(under->count(P("d/sub")), 1u);
  EXPECT_EQ(under->count(P("d/linkdir")), 0u);  // not behind a link
  std::stop_source stopped;
  stopped.request_stop();
  auto canceled = c_->StatUnderContext(stopped.get_token(), {}, P("d"));
  ASSERT_FALSE(canceled);
  EXPECT_TRUE(base::Is(canceled.error(), base::kCanceled));
}

TEST_F(RemoteFiles, ReadsWithLimits) {
  Put("ten", "0123456789");
  EXPECT_EQ(*c_->ReadFile(P("ten"), 10), "0123456789");
  EXPECT_EQ(*c_->ReadFile(P("ten"), 0), "0123456789");
  auto big = c_->ReadFile(P("ten"), 9);
  ASSERT_FALSE(big);
  EXPECT_TRUE(base::Is(big.error(), base::kTooLarge));
  EXPECT_EQ(big.error().Message(), "file is too large to open");
  auto dir = c_->ReadFile(root_, 0);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().Message(), root_ + ": is a directory");
  auto missing = c_->ReadFile(P("nope"), 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + P("nope") + ": file does not exist");
  EXPECT_TRUE(base::Is(missing.error(), base::kNotExist));

  auto both = c_->ReadFileInfo(P("ten"), 10);
  ASSERT_TRUE(both) << both.error().Message();
  EXPECT_EQ(both->second, "0123456789");
  EXPECT_EQ(both->first.size, 10);
  EXPECT_EQ(both->first.stamp, c_->Stat(P("ten"))->stamp);
  EXPECT_TRUE(base::Is(c_->ReadFileInfo(P("ten"), 9).error(), base::kTooLarge));
  EXPECT_TRUE(base::Is(c_->ReadFileInfo(P("nope"), 0).error(), base::kNotExist));
  EXPECT_EQ(c_->ReadFileInfo(root_, 0).error().Message(), root_ + ": is a directory");
  std::string binary("\0\n\xff|x\n", 6);
  Put("bin", binary);
  EXPECT_EQ(c_->ReadFileInfo(P("bin"), 0)->second, binary);
}

TEST_F(RemoteFiles, WriteFileIfChecksTheStamp) {
  // A new file.
  auto created = c_->WriteFile(P("new.txt"), "first");
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(created->size, 5);
  EXPECT_EQ(*base::ReadFile(P("new.txt")), "first");

  // An existing file keeps its mode; the stamp of the read version lets the write through.
  Put("doc", "v1");
  ASSERT_TRUE(base::Chmod(P("doc"), 0751));
  auto read = c_->ReadFileInfo(P("doc"), 0);
  ASSERT_TRUE(read);
  auto written = c_->WriteFileIf(P("doc"), "v2 longer", read->first.stamp);
  ASSERT_TRUE(written) << written.error().Message();
  EXPECT_EQ(*base::ReadFile(P("doc")), "v2 longer");
  EXPECT_EQ(ModeOf(P("doc")), 0751u);
  EXPECT_EQ(written->perm, 0751u);

  // The old stamp is stale now: refused, file untouched.
  auto stale = c_->WriteFileIf(P("doc"), "v3", read->first.stamp);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().Message(), "the file changed on the host since it was read");
  EXPECT_EQ(*base::ReadFile(P("doc")), "v2 longer");

  // Deleted since read: refused and not recreated. Without a stamp it is created.
  std::string stamp = written->stamp;
  ASSERT_TRUE(base::Remove(P("doc")));
  EXPECT_EQ(c_->WriteFileIf(P("doc"), "v4", stamp).error().Message(),
            "the file changed on the host since it was read");
  EXPECT_FALSE(base::Exists(P("doc")));
  ASSERT_TRUE(c_->WriteFileIf(P("doc"), "v5", ""));
  EXPECT_EQ(*base::ReadFile(P("doc")), "v5");

  // A link or a folder as target is refused and left alone.
  ASSERT_TRUE(base::Symlink("doc", P("link")));
  auto onto_link = c_->WriteFile(P("link"), "x");
  ASSERT_FALSE(onto_link);
  EXPECT_EQ(onto_link.error().Message(), "exit status 1");
  EXPECT_TRUE(base::Lstat(P("link"))->type == base::FileType::kSymlink);
  EXPECT_EQ(*base::ReadFile(P("doc")), "v5");
  ASSERT_TRUE(base::MakeDir(P("folder")));
  EXPECT_FALSE(c_->WriteFile(P("folder"), "x"));
  EXPECT_TRUE(base::Stat(P("folder"))->IsDir());

  // Empty and binary data; no temporary file is left behind.
  ASSERT_TRUE(c_->WriteFile(P("empty"), ""));
  EXPECT_EQ(*base::ReadFile(P("empty")), "");
  std::string binary("\0\x01\xff\n|'\"", 7);
  ASSERT_TRUE(c_->WriteFile(P("bin"), binary));
  EXPECT_EQ(*base::ReadFile(P("bin")), binary);
  auto left = base::ReadDir(root_);
  ASSERT_TRUE(left);
  for (const auto& e : *left) EXPECT_FALSE(e.name.starts_with(".pelko-write.")) << e.name;

  // A folder where no temporary file can be made: the write fails and the target is untouched.
  if (::geteuid() != 0) {
    ASSERT_TRUE(base::MakeDir(P("ro")));
    Put("ro/keep", "original");
    ASSERT_TRUE(base::Chmod(P("ro"), 0555));
    EXPECT_FALSE(c_->WriteFile(P("ro/keep"), "new"));
    EXPECT_EQ(*base::ReadFile(P("ro/keep")), "original");
    ASSERT_TRUE(base::Chmod(P("ro"), 0755));
  }
}

TEST_F(RemoteFiles, RenameRemoveMkdirCreate) {
  Put("a", "A");
  Put("b", "B");
  auto refused = c_->Rename(P("a"), P("b"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), P("b") + ": file exists");
  EXPECT_EQ(*base::ReadFile(P("b")), "B");
  ASSERT_TRUE(base::Symlink("nowhere", P("dangling")));
  EXPECT_FALSE(c_->Rename(P("a"), P("dangling")));
  EXPECT_TRUE(c_->Rename(P("a"), P("a")));
  ASSERT_TRUE(c_->Rename(P("a"), P("c")));
  EXPECT_FALSE(base::Exists(P("a")));
  EXPECT_EQ(*base::ReadFile(P("c")), "A");

  ASSERT_TRUE(c_->MkdirAll(P("x/y/z")));
  EXPECT_TRUE(base::Stat(P("x/y/z"))->IsDir());
  Put("x/y/z/f", "f");
  ASSERT_TRUE(c_->Remove(P("x")));
  EXPECT_FALSE(base::Exists(P("x")));
  EXPECT_TRUE(c_->Remove(P("x")));  // missing is fine

  ASSERT_TRUE(c_->Create(P("p/q/new")));
  EXPECT_EQ(*base::ReadFile(P("p/q/new")), "");
  auto exists = c_->Create(P("c"));
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().Message(), P("c") + ": file exists");
  EXPECT_EQ(*base::ReadFile(P("c")), "A");
  EXPECT_FALSE(c_->Create(P("dangling")));
}

// The private folders of renames are gone: no ".oskel-rename." entry anywhere below `folder`.
void ExpectNoRenameFolders(const std::string& folder) {
  for (const auto& e : base::ReadDir(folder).value_or(std::vector<base::DirEntry>{})) {
    EXPECT_FALSE(e.name.starts_with(".oskel-rename.")) << folder << "/" << e.name;
    struct stat st {};
    std::string path = folder + "/" + e.name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ExpectNoRenameFolders(path);
  }
}

// Renames of files and folders, in one folder and into another, and their plain failures: a
// missing source and a folder moved below itself keep mv's own messages, a missing target folder
// fails as missing, and none leaves anything behind.
TEST_F(RemoteFiles, RenameMovesFilesAndFoldersAnywhere) {
  Put("f.txt", "file");
  ASSERT_TRUE(base::MakeDir(P("tree")));
  Put("tree/inner", "inner");
  ASSERT_TRUE(base::Symlink("f.txt", P("tree/link")));
  ASSERT_TRUE(base::MakeDir(P("other")));
  struct Case {
    std::string from, to;
  };
  const std::vector<Case> cases = {
      {"f.txt", "g.txt"},              // a file in its folder
      {"tree", "forest"},              // a folder in its folder
      {"g.txt", "other/g.txt"},        // into another folder under the same name
      {"forest", "other/moved tree"},  // into another folder under a new name
      {"other/g.txt", "back.txt"},     // out of it again
  };
  for (const auto& c : cases) {
    std::string before = Shape(P(c.from));
    auto r = c_->Rename(P(c.from), P(c.to));
    ASSERT_TRUE(r) << c.from << " → " << c.to << ": " << r.error().Message();
    EXPECT_EQ(Shape(P(c.from)), "missing") << c.from;
    EXPECT_EQ(Shape(P(c.to)), before) << c.to;
  }
  EXPECT_EQ(Shape(P("other/moved tree")), "dir { inner: file inner; link: link f.txt; }");

  auto missing = c_->Rename(P("missing"), P("new"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "mv: cannot stat '" + P("missing") + "': No such file or directory");
  EXPECT_TRUE(base::Is(missing.error(), base::kNotExist));
  auto into_itself = c_->Rename(P("other"), P("other/moved tree/other"));
  ASSERT_FALSE(into_itself);
  EXPECT_EQ(into_itself.error().Message(), "mv: cannot move '" + P("other") +
                                               "' to a subdirectory of itself, '" +
                                               P("other/moved tree/other") + "'");
  auto no_folder = c_->Rename(P("back.txt"), P("nowhere/new"));
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(base::Is(no_folder.error(), base::kNotExist)) << no_folder.error().Message();
  EXPECT_EQ(*base::ReadFile(P("back.txt")), "file");
  std::vector<std::string> names;
  for (const auto& e : base::ReadDir(root_).value_or(std::vector<base::DirEntry>{})) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"back.txt", "other"}));
  EXPECT_EQ(Shape(P("other")), "dir { moved tree: dir { inner: file inner; link: link f.txt; }; }");
  ExpectNoRenameFolders(root_);
}

// An entry that takes the new name on the host after the check and before the move: the rename
// fails with "<target>: file exists", the source is moved neither into that entry nor over it and
// keeps its name and contents, the entry stays exactly as it was, and no private folder is left.
TEST_F(RemoteFiles, RenameNeverMovesIntoOrOverANameTakenMeanwhile) {
  ASSERT_TRUE(base::MakeDir(P("elsewhere")));
  Put("elsewhere/kept", "kept");
  const std::vector<NameTaker> takers = NameTakers(P("elsewhere"));
  struct Source {
    std::string from, to;  // relative to the case's folder
  };
  const std::vector<Source> sources = {
      {"f.txt", "g.txt"},
      {"tree", "forest"},
      {"tree", "sub/tree"},
      {"f.txt", "sub/g.txt"},
  };
  int k = 0;
  for (const auto& source : sources) {
    for (const auto& taker : takers) {
      SCOPED_TRACE(source.from + " → " + source.to + " taken by: " + taker.shell);
      std::string folder = "case" + std::to_string(k++);
      ASSERT_TRUE(base::MakeDir(P(folder)));
      ASSERT_TRUE(base::MakeDir(P(folder + "/sub")));
      Put(folder + "/f.txt", "source file");
      ASSERT_TRUE(base::MakeDir(P(folder + "/tree")));
      Put(folder + "/tree/inner", "source inner");
      std::string from = P(folder + "/" + source.from), to = P(folder + "/" + source.to);
      std::string before = Shape(from);
      onPlaceForTests(taker.shell);
      auto r = c_->Rename(from, to);
      onPlaceForTests("");
      EXPECT_EQ(r ? "no error" : r.error().Message(), to + ": file exists");
      EXPECT_EQ(Shape(from), before);
      EXPECT_EQ(Shape(to), taker.shape);
      ExpectNoRenameFolders(P(folder));
    }
  }
  EXPECT_EQ(Shape(P("elsewhere")), "dir { kept: file kept; }");
}

// When the old name is taken as well before the entry can return to it, nothing is replaced and
// nothing removed: the entry stays in the private folder, which the error names.
TEST_F(RemoteFiles, RenameKeepsTheEntryWhenBothNamesWereTaken) {
  ASSERT_TRUE(base::MakeDir(P("tree")));
  Put("tree/inner", "source inner");
  std::string before = Shape(P("tree"));
  onPlaceForTests("mkdir -- \"$dir/$name\" && echo old > \"$src\"");
  auto r = c_->Rename(P("tree"), P("forest"));
  onPlaceForTests("");
  ASSERT_FALSE(r);
  std::string prefix = P("tree") + ": file exists; the entry was kept as " + root_ + "/.oskel-rename.";
  std::string message = r.error().Message();
  ASSERT_TRUE(message.starts_with(prefix)) << message;
  ASSERT_TRUE(message.ends_with("/p/tree")) << message;
  std::string kept = message.substr(message.find(root_ + "/.oskel-rename."));
  EXPECT_EQ(Shape(kept), before);
  EXPECT_EQ(Shape(P("tree")), "file old\n");
  EXPECT_EQ(Shape(P("forest")), "dir { }");
}

// A rename script ended by a signal while the entry is staged (as when the connection drops)
// returns the entry to its old name and removes only its own private folder.
TEST_F(RemoteFiles, RenameEndedMidwayReturnsTheEntry) {
  ASSERT_TRUE(base::MakeDir(P("tree")));
  Put("tree/inner", "source inner");
  std::string before = Shape(P("tree"));
  onPlaceForTests("sh -c 'kill -TERM $PPID'");  // the script's shell, whose child this sh is
  auto r = c_->Rename(P("tree"), P("forest"));
  onPlaceForTests("");
  EXPECT_FALSE(r);
  EXPECT_EQ(Shape(P("tree")), before);
  EXPECT_EQ(Shape(P("forest")), "missing");
  ExpectNoRenameFolders(root_);
}

TEST_F(RemoteFiles, ReadFilesStreamsSmallRegularFiles) {
  std::string long_name = std::string(150, 'n') + ".txt";  // needs the archive's long-name entries
  Put("small", "s");
  Put("exact", "0123456789");  // not strictly below the bound
  Put("new\nline name", "nl");
  Put(long_name, "long");
  Put("empty", "");
  ASSERT_TRUE(base::MakeDir(P("folder")));
  ASSERT_TRUE(base::Symlink("small", P("link")));
  std::vector<std::pair<std::string, std::string>> got;
  auto st = c_->ReadFiles(
      root_, {"small", "exact", "new\nline name", long_name, "empty", "folder", "link", "missing"}, 10,
      [&](const std::string& name, std::string data) { got.emplace_back(name, std::move(data)); });
  ASSERT_TRUE(st) << st.error().Message();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"empty", ""}, {"new\nline name", "nl"}, {long_name, "long"}, {"small", "s"}}));
  EXPECT_TRUE(c_->ReadFiles(root_, {}, 10, [](const std::string&, std::string) { FAIL(); }));
  EXPECT_FALSE(c_->ReadFiles(P("missing-folder"), {"x"}, 10, [](const std::string&, std::string) {}));
}

TEST_F(RemoteFiles, HostileNamesStayNames) {
  auto home = base::HomeDir();
  ASSERT_TRUE(home);
  std::string sentinel = "pelko-pwned-" + std::to_string(::getpid());
  const std::vector<std::string> names = {
      "$(touch " + sentinel + ")",
      "`touch " + sentinel + "`",
      "; touch " + sentinel + " ;",
      "a'b\"c",
      "new\nline",
      "-rf",
      "--",
      "back\\slash",
      "* ünï ✓",
      "trailing\n",
  };
  // Each ssh process costs a login, so every name goes through four operations that together
  // pass it as every kind of argument: write (with data on stdin), read with stat, rename, create.
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    std::string p = P(n);
    ASSERT_TRUE(c_->WriteFile(p, "data:" + n)) << n;
    EXPECT_EQ(*base::ReadFile(p), "data:" + n);
    auto both = c_->ReadFileInfo(p, 0);
    ASSERT_TRUE(both) << both.error().Message();
    EXPECT_EQ(both->second, "data:" + n);
    EXPECT_EQ(both->first.size, static_cast<int64_t>(5 + n.size()));
    ASSERT_TRUE(c_->Rename(p, p + ".moved"));
    EXPECT_TRUE(base::Exists(p + ".moved"));
    ASSERT_TRUE(c_->Create(p + ".dir/" + n));
    EXPECT_TRUE(base::Exists(p + ".dir/" + n));
  }
  auto list = c_->ReadDir(root_);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), names.size() * 2);
  for (const auto& n : names) {
    EXPECT_NE(std::find(list->begin(), list->end(), DirEntry{n + ".moved", false}), list->end()) << n;
    EXPECT_NE(std::find(list->begin(), list->end(), DirEntry{n + ".dir", true}), list->end()) << n;
  }
  ASSERT_TRUE(c_->Remove(P(names[0] + ".dir")));
  EXPECT_FALSE(base::Exists(P(names[0] + ".dir")));
  std::vector<std::string> paths;
  for (const auto& n : names) paths.push_back(P(n + ".moved"));
  auto many = c_->StatMany(paths);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), names.size());
  // Nothing ran: no sentinel in the remote working folder (home), here or anywhere below root.
  EXPECT_FALSE(base::Exists(base::filepath::Join(*home, sentinel)));
  EXPECT_FALSE(base::Exists(P(sentinel)));
  EXPECT_TRUE(base::Exists(root_));
}

// Last in the binary's order of the remote tests: kills the shared sshd and brings it back.
TEST(RemoteLoss, KilledServerIsALostConnection) {
  support::SshServer& server = support::SshServer::Shared();
  ASSERT_TRUE(server.Running());
  server.UseWrapperInProcess();
  support::ShutDownConnectionsAtEnd();
  // A host entry of its own (the user part names the account the fixture accepts).
  Conn& real = For(server.User() + "@" + std::string(support::SshServer::kAlias));
  real.Connect();
  ASSERT_TRUE(WaitUntil([&] { return real.State().first != State::kConnecting; }));
  ASSERT_TRUE(real.Connected());
  std::atomic<int> calls{0};
  auto unsub = real.Subscribe([&] { ++calls; });

  support::TempDir dir;
  std::string flag = dir.Join("running");
  std::optional<base::Result<std::string>> result;
  std::atomic<bool> done{false};
  // Joined on every way out (the script ends within a minute, sooner once the host is gone).
  std::jthread t([&] {
    result = real.Run(std::nullopt, ": > \"$1\"; sleep 60\n", {flag});
    done = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return base::Exists(flag); }));
  server.Kill();
  bool ended = WaitUntil([&] { return done.load(); }, 60s);
  auto restarted = server.Restart();
  ASSERT_TRUE(ended);
  t.join();
  ASSERT_TRUE(restarted.has_value()) << restarted.error().Message();

  ASSERT_FALSE(*result);
  EXPECT_TRUE(base::Is(result->error(), kConnectionLost)) << result->error().Message();
  auto [state, err] = real.State();
  EXPECT_EQ(state, State::kOffline);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message(), "the connection was lost");
  EXPECT_TRUE(base::Is(*err, kConnectionLost));
  EXPECT_GE(calls.load(), 1);
  unsub();
  // Later calls are refused until the host is connected again.
  EXPECT_TRUE(base::Is(real.Run(std::nullopt, "true", {}).error(), kNotConnected));
  real.Connect();
  ASSERT_TRUE(WaitUntil([&] { return real.State().first != State::kConnecting; }));
  EXPECT_TRUE(real.Connected());
  EXPECT_EQ(*real.Run(std::nullopt, "echo back", {}), "back\n");
}

}  // namespace
}  // namespace oskel::remote
