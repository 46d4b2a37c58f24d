// Uploads, downloads and copies on the host through the real sshd; the host is this machine.
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "base/beneath.h"
#include "base/path.h"
#include "oskel/remote/answer.h"
#include "oskel/remote/transfer.h"
#include "oskel/remote/transfer_archive.h"
#include "path_shape.h"
#include "transfer_support.h"

namespace oskel::remote {
namespace {

using namespace testing;

// Sets the process's umask for the scope of a test.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

class Transfers : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = ConnectTo(support::SshServer::kAlias);
    ASSERT_NE(c_, nullptr) << "the sshd fixture is not reachable";
    root_ = RealPath(dir_.Path());
    ASSERT_TRUE(base::MakeDir(P("local")));
    ASSERT_TRUE(base::MakeDir(P("host")));
  }
  void TearDown() override {
    EXPECT_TRUE(WaitFor([] { return SshChildren().empty(); }, 20s)) << "an ssh process outlived its transfer";
  }
  std::string P(std::string_view rel) const { return root_ + "/" + std::string(rel); }
  void Put(std::string_view rel, std::string_view data, unsigned mode = 0644, int64_t mtime = 1600000000) {
    ASSERT_TRUE(base::WriteFile(P(rel), data));
    ASSERT_TRUE(base::Chmod(P(rel), mode));
    struct utimbuf t {
      static_cast<time_t>(mtime), static_cast<time_t>(mtime)
    };
    ASSERT_EQ(::utime(P(rel).c_str(), &t), 0);
  }
  // No staging folder, partial download or temporary sibling anywhere below the test folder.
  void ExpectNoLeftovers(const std::string& folder) {
    for (const auto& name : Names(folder)) {
      EXPECT_FALSE(name.starts_with(".oskel-paste.") || name.starts_with(".pelko-download-"))
          << folder << "/" << name;
      struct stat st {};
      if (::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        ExpectNoLeftovers(folder + "/" + name);
    }
  }

  Conn* c_ = nullptr;
  support::TempDir dir_;
  std::string root_;
};

// A tree with everything awkward: modes, times, links (relative, absolute, dangling, to a folder),
// names with blanks, line feeds, quotes, a leading "-", non-ASCII, and names and link targets
// longer than the classic tar fields.
void MakeAwkwardTree(Transfers& t, const std::function<std::string(std::string_view)>& p) {
  ASSERT_TRUE(base::MakeDir(p("tree"), 0750));
  std::string long_dir = "tree/" + std::string(120, 'd');
  ASSERT_TRUE(base::MakeDir(p(long_dir)));
  std::vector<std::pair<std::string, unsigned>> files = {
      {"tree/plain.txt", 0644},
      {"tree/run me.sh", 0755},
      {"tree/line\nfeed", 0600},
      {"tree/quote'\"s", 0640},
      {"tree/-dash", 0444},
      {"tree/caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", 0644},
      {long_dir + "/" + std::string(150, 'f') + ".txt", 0644},
  };
  int64_t time = 1500000000;
  for (const auto& [name, mode] : files) {
    ASSERT_TRUE(base::WriteFile(p(name), "content of " + name));
    ASSERT_TRUE(base::Chmod(p(name), mode));
    struct utimbuf u {
      static_cast<time_t>(time), static_cast<time_t>(time)
    };
    ASSERT_EQ(::utime(p(name).c_str(), &u), 0);
    time += 1000;
  }
  ASSERT_TRUE(base::WriteFile(p("secret"), "must not travel"));
  ASSERT_TRUE(base::Symlink("plain.txt", p("tree/rel link")));
  ASSERT_TRUE(base::Symlink(p("secret"), p("tree/abs-link")));
  ASSERT_TRUE(base::Symlink("nowhere/at/all", p("tree/dangling")));
  ASSERT_TRUE(base::Symlink(std::string(200, 'x'), p("tree/long-target")));
  ASSERT_TRUE(base::Symlink(long_dir.substr(5), p("tree/dir-link")));
  (void)t;
}

TEST_F(Transfers, TreeTravelsByteExactBothWays) {
  MakeAwkwardTree(*this, [&](std::string_view r) { return P("local/" + std::string(r)); });
  Progress progress;
  auto up = c_->Upload({P("local/tree")}, P("host"), &progress);
  ASSERT_TRUE(up) << up.error().Message();
  ASSERT_EQ(up->paths, std::vector<std::string>{P("host/tree")});
  EXPECT_EQ(Describe(P("host/tree")), Describe(P("local/tree")));
  EXPECT_GE(progress.Done(), progress.Total());
  EXPECT_GT(progress.Total(), 0);

  auto down = c_->Download(P("host/tree"), P("back"), nullptr);
  ASSERT_TRUE(down) << down.error().Message();
  EXPECT_EQ(Describe(P("back")), Describe(P("local/tree")));
  ExpectNoLeftovers(root_);

  // A single file, and a file whose name ends in a line feed.
  Put("local/-x\n", "dash and line feed", 0604, 1234567890);
  ASSERT_TRUE(c_->Upload({P("local/-x\n")}, P("host"), nullptr));
  ASSERT_TRUE(c_->Download(P("host/-x\n"), P("one\n"), nullptr));
  EXPECT_EQ(Describe(P("one\n")), Describe(P("local/-x\n")));
}

TEST_F(Transfers, FreeNamesNeverOverwrite) {
  struct Case {
    std::string name;
    bool dir;
    std::vector<std::string> taken;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"report.txt", false, {}, "report.txt"},
      {"report.txt", false, {"report.txt"}, "report copy.txt"},
      {"report.txt", false, {"report.txt", "report copy.txt"}, "report copy 2.txt"},
      {"archive.tar.gz", false, {"archive.tar.gz"}, "archive.tar copy.gz"},
      {"lib.d", true, {"lib.d"}, "lib.d copy"},
      {".bashrc", false, {".bashrc"}, ".bashrc copy"},
      {"notes", false, {"notes"}, "notes copy"},
      {"dangling", false, {"dangling@"}, "dangling copy"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string src = "local/s" + std::to_string(n);
    std::string dst = "host/d" + std::to_string(n++);
    ASSERT_TRUE(base::MakeDirAll(P(src)));
    ASSERT_TRUE(base::MakeDirAll(P(dst)));
    if (c.dir) {
      ASSERT_TRUE(base::MakeDir(P(src + "/" + c.name)));
    } else {
      Put(src + "/" + c.name, "new");
    }
    for (const auto& t : c.taken) {
      if (t.ends_with("@")) {
        ASSERT_TRUE(base::Symlink("missing", P(dst + "/" + t.substr(0, t.size() - 1))));
      } else {
        ASSERT_TRUE(base::WriteFile(P(dst + "/" + t), "old"));
      }
    }
    auto up = c_->Upload({P(src + "/" + c.name)}, P(dst), nullptr);
    ASSERT_TRUE(up) << up.error().Message();
    EXPECT_EQ(up->paths, std::vector<std::string>{P(dst + "/" + c.expected)}) << c.name;
    for (const auto& t : c.taken) {
      if (!t.ends_with("@")) {
        EXPECT_EQ(base::ReadFile(P(dst + "/" + t)).value_or(""), "old");
      }
    }
    // The copy on the host follows the same table.
    auto copied = c_->CopyOnHost({P(src + "/" + c.name)}, P(dst), nullptr);
    ASSERT_FALSE(copied.error) << copied.error->Message();
    ASSERT_EQ(copied.paths.size(), 1u);
    EXPECT_NE(copied.paths[0], P(dst + "/" + c.expected));
  }
  // Two sources with one base name, in source order.
  ASSERT_TRUE(base::MakeDir(P("local/a")));
  Put("local/a/same.txt", "first");
  ASSERT_TRUE(base::MakeDir(P("local/b")));
  Put("local/b/same.txt", "second");
  ASSERT_TRUE(base::MakeDir(P("host/two")));
  auto up = c_->Upload({P("local/a/same.txt"), P("local/b/same.txt")}, P("host/two"), nullptr);
  ASSERT_TRUE(up) << up.error().Message();
  EXPECT_EQ(up->paths, (std::vector<std::string>{P("host/two/same.txt"), P("host/two/same copy.txt")}));
  EXPECT_EQ(base::ReadFile(P("host/two/same copy.txt")).value_or(""), "second");
  ExpectNoLeftovers(root_);
}

TEST_F(Transfers, UploadWithoutFolderMakesOneOnTheHost) {
  Put("local/pasted.png", "image");
  auto up = c_->Upload({P("local/pasted.png")}, "", nullptr);
  ASSERT_TRUE(up) << up.error().Message();
  ASSERT_EQ(up->paths.size(), 1u);
  std::string folder = base::posixpath::Dir(up->paths[0]);
  EXPECT_TRUE(base::posixpath::Base(folder).starts_with("oskel-paste."));
  EXPECT_EQ(base::ReadFile(up->paths[0]).value_or(""), "image");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"pasted.png"});
  (void)base::RemoveAll(folder);
}

TEST_F(Transfers, CopyOnHostRefusesAFolderIntoItself) {
  ASSERT_TRUE(base::MakeDirAll(P("host/app/sub")));
  Put("host/app/f", "x");
  ASSERT_TRUE(base::MakeDir(P("host/application")));
  for (const std::string& into : {P("host/app"), P("host/app/sub"), P("host/app/sub/")}) {
    auto r = c_->CopyOnHost({P("host/app")}, into, nullptr);
    ASSERT_TRUE(r.error) << into;
    EXPECT_EQ(r.error->Message(), "a folder cannot be pasted into itself");
    EXPECT_TRUE(r.paths.empty());
  }
  EXPECT_EQ(Names(P("host/app/sub")), std::vector<std::string>{});
  auto ok = c_->CopyOnHost({P("host/app")}, P("host/application"), nullptr);
  ASSERT_FALSE(ok.error) << ok.error->Message();
  EXPECT_EQ(ok.paths, std::vector<std::string>{P("host/application/app")});
  EXPECT_EQ(base::ReadFile(P("host/application/app/f")).value_or(""), "x");
  // Into its parent folder: its " copy" name, links kept as links.
  ASSERT_TRUE(base::Symlink("f", P("host/app/l")));
  auto again = c_->CopyOnHost({P("host/app")}, P("host"), nullptr);
  ASSERT_FALSE(again.error) << again.error->Message();
  EXPECT_EQ(again.paths, std::vector<std::string>{P("host/app copy")});
  EXPECT_EQ(base::ReadLink(P("host/app copy/l")).value_or(""), "f");
  // A failing source ends the copy and names the completed ones.
  auto partial =
      c_->CopyOnHost({P("host/app/f"), P("host/missing"), P("host/app/f")}, P("host/application"), nullptr);
  ASSERT_TRUE(partial.error);
  EXPECT_EQ(partial.paths, std::vector<std::string>{P("host/application/f")});
  ExpectNoLeftovers(root_);
}

// An entry that takes the picked name on the host after the pick and before the move: the
// transfer fails naming the target, the source is moved neither into that entry nor over it, the
// entry stays exactly as it was, and nothing is left staged. A source moved before it stays in
// place, reported by the copy on the host and not by the upload, as any failure of theirs does.
TEST_F(Transfers, NameTakenBeforeTheMoveIsNeverMovedIntoOrOver) {
  for (std::string side : {"local/", "host/"}) {
    Put(side + "f.txt", "source file");
    Put(side + "first", "first source");
    ASSERT_TRUE(base::MakeDir(P(side + "tree")));
    Put(side + "tree/inner", "source inner");
  }
  ASSERT_TRUE(base::MakeDir(P("elsewhere")));
  Put("elsewhere/kept", "kept\n");
  const auto host_sources = Describe(P("host"));
  const std::vector<NameTaker> takers = NameTakers(P("elsewhere"));
  struct Case {
    bool upload;
    std::string source;  // its name is taken
    size_t taker;
    bool first;          // another source comes first and is moved into place
    bool slash = false;  // the folder is given with a trailing slash
  };
  std::vector<Case> cases;
  for (bool upload : {true, false}) {
    for (const char* source : {"f.txt", "tree"}) {
      for (size_t t = 0; t < takers.size(); ++t) cases.push_back({upload, source, t, false});
    }
    cases.push_back({upload, "tree", 0, true});
    cases.push_back({upload, "f.txt", 0, false, true});
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    std::string side = c.upload ? "local/" : "host/";
    std::string into = P("into" + std::to_string(k));
    ASSERT_TRUE(base::MakeDir(into));
    std::vector<std::string> sources;
    if (c.first) sources.push_back(P(side + "first"));
    sources.push_back(P(side + c.source));
    onPlaceForTests("if test \"$name\" = " + Quote(c.source) + "; then " + takers[c.taker].shell + "; fi");
    Created r;
    std::string given = c.slash ? into + "/" : into;
    if (c.upload) {
      auto up = c_->Upload(sources, given, nullptr);
      if (up)
        r.paths = up->paths;
      else
        r.error = up.error();
    } else {
      r = c_->CopyOnHost(sources, given, nullptr);
    }
    onPlaceForTests("");
    std::string target = into + "/" + c.source;
    EXPECT_EQ(r.error ? r.error->Message() : "no error", target + ": file exists") << "case " << k;
    std::vector<std::string> made, names;
    if (c.first) {
      if (!c.upload) made.push_back(into + "/first");
      names.push_back("first");
      EXPECT_EQ(base::ReadFile(into + "/first").value_or(""), "first source") << "case " << k;
    }
    EXPECT_EQ(r.paths, made) << "case " << k;
    names.push_back(c.source);
    EXPECT_TRUE(WaitFor([] { return support::SshServer::Shared().HostProcesses().empty(); }, 30s))
        << "case " << k;
    EXPECT_EQ(Names(into), names) << "case " << k;
    EXPECT_EQ(Shape(target), takers[c.taker].shape) << "case " << k;
  }
  EXPECT_EQ(Names(P("elsewhere")), std::vector<std::string>{"kept"});
  EXPECT_EQ(base::ReadFile(P("elsewhere/kept")).value_or(""), "kept\n");
  EXPECT_EQ(Describe(P("host")), host_sources);
  ExpectNoLeftovers(root_);
}

TEST_F(Transfers, DownloadNeverTouchesAnExistingTarget) {
  Put("host/new.txt", "from the host");
  Put("local/existing.txt", "mine");
  ASSERT_TRUE(base::MakeDir(P("local/folder")));
  Put("local/folder/keep", "mine too");
  for (const std::string& target : {P("local/existing.txt"), P("local/folder")}) {
    auto before = Describe(target);
    auto r = c_->Download(P("host/new.txt"), target, nullptr);
    ASSERT_FALSE(r) << target;
    EXPECT_TRUE(base::Is(r.error(), base::kExist)) << r.error().Message();
    EXPECT_EQ(Describe(target), before);
  }
  ExpectNoLeftovers(root_);
}

TEST_F(Transfers, FailedDownloadLeavesNothing) {
  auto r = c_->Download(P("host/missing"), P("local/target"), nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(base::Is(r.error(), base::kNotExist)) << r.error().Message();
  EXPECT_EQ(Names(P("local")), std::vector<std::string>{});

  // A tree with an unreadable file fails part-way: what was extracted goes too.
  if (::geteuid() != 0) {
    ASSERT_TRUE(base::MakeDir(P("host/t")));
    Put("host/t/a", "a");
    Put("host/t/b", "b", 0000);
    auto partial = c_->Download(P("host/t"), P("local/t"), nullptr);
    EXPECT_FALSE(partial);
    EXPECT_EQ(Names(P("local")), std::vector<std::string>{});
  }
}

// Where the kernel cannot rename without replacing: a downloaded file still comes into place (as
// a hard link), a downloaded folder is refused and nothing stays behind.
TEST_F(Transfers, DownloadWhereRenameCannotRefuseToReplace) {
  Put("host/f.txt", "file");
  ASSERT_TRUE(base::MakeDir(P("host/d")));
  Put("host/d/x", "x");
  forceRenameFallbackForTests(true);
  auto file = c_->Download(P("host/f.txt"), P("local/f.txt"), nullptr);
  auto folder = c_->Download(P("host/d"), P("local/d"), nullptr);
  forceRenameFallbackForTests(false);
  ASSERT_TRUE(file) << file.error().Message();
  EXPECT_EQ(base::ReadFile(P("local/f.txt")).value_or(""), "file");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(base::Is(folder.error(), base::kNotSupported)) << folder.error().Message();
  EXPECT_EQ(Names(P("local")), std::vector<std::string>{"f.txt"});
}

// A folder whose files are one file's three names (as scp -r and tar | tar -x deliver them) arrives
// with all three; a named pipe, which an archive cannot carry, is left out and counted, never a
// silent success. Modes lose the umask, files and folders alike.
TEST_F(Transfers, DownloadKeepsHardLinksAndCountsWhatItLeavesOut) {
  ScopedUmask mask(022);
  ASSERT_TRUE(base::MakeDirAll(P("host/t/sub")));
  ASSERT_TRUE(base::Chmod(P("host/t"), 0777));
  Put("host/t/b.txt", "one file, three names", 0777);
  ASSERT_EQ(::link(P("host/t/b.txt").c_str(), P("host/t/a.txt").c_str()), 0);
  ASSERT_EQ(::link(P("host/t/b.txt").c_str(), P("host/t/sub/c.txt").c_str()), 0);
  auto r = c_->Download(P("host/t"), P("local/t"), nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->skipped, 0);
  const std::string file = "file 493 1600000000 21 one file, three names";
  EXPECT_EQ(Describe(P("local/t")), (std::map<std::string, std::string>{{".", "dir 493"},
                                                                        {"./a.txt", file},
                                                                        {"./b.txt", file},
                                                                        {"./sub", "dir 493"},
                                                                        {"./sub/c.txt", file}}));

  ASSERT_EQ(::mkfifo(P("host/t/pipe").c_str(), 0644), 0);
  auto again = c_->Download(P("host/t"), P("local/t2"), nullptr);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->skipped, 1);
  EXPECT_EQ(Names(P("local/t2")), (std::vector<std::string>{"a.txt", "b.txt", "sub"}));
  ExpectNoLeftovers(root_);
}

// The peak resident memory of this process since the last call, in KiB (the kernel's high-water
// mark, reset by each call).
int64_t PeakSinceLastKiB() {
  int64_t peak = 0;
  std::string status = ProcText("/proc/self/status");
  size_t at = status.find("VmHWM:");
  if (at != std::string::npos) peak = std::atoll(status.c_str() + at + 6);
  int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)!::write(fd, "5", 1);
    ::close(fd);
  }
  return peak;
}

// A host that answers an upload or a copy on the host with far more than its result protocol (here
// 64 MiB, as good as endless) or floods standard error (16 MiB): what is kept stays small, the
// transfer ends with an error instead of taking junk for paths, and the message is the last line
// of standard error.
TEST_F(Transfers, FloodingHostCostsNoMemory) {
  Put("local/f.txt", "f");
  Put("host/f.txt", "f");
  struct Case {
    std::string what;
    bool upload;
    std::string shell;
    std::string message;  // of the error
  };
  const std::string flood = "head -c 67108864 /dev/zero";
  const std::string err_flood = "head -c 16777216 /dev/zero | tr '\\0' e";
  std::vector<Case> cases = {
      {"upload, output without a NUL", true, flood + " | tr '\\0' y", std::string(kBadAnswer)},
      {"copy, output without a NUL", false, flood + " | tr '\\0' y", std::string(kBadAnswer)},
      {"upload, NULs", true, flood, std::string(kBadAnswer)},
      {"copy, NULs", false, flood, std::string(kBadAnswer)},
      {"upload, standard error", true, "{ " + err_flood + "; echo; echo the last word; } >&2; exit 3",
       "the last word"},
      {"copy, standard error", false, "{ " + err_flood + "; echo; echo the last word; } >&2; exit 3",
       "the last word"},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    std::string into = P("into" + std::to_string(k));
    ASSERT_TRUE(base::MakeDir(into));
    onPlaceForTests(c.shell);
    (void)PeakSinceLastKiB();
    int64_t before = RssKiB();
    std::optional<base::Error> err;
    if (c.upload) {
      auto up = c_->Upload({P("local/f.txt")}, into, nullptr);
      if (!up) err = up.error();
    } else {
      err = c_->CopyOnHost({P("host/f.txt")}, into, nullptr).error;
    }
    int64_t peak = PeakSinceLastKiB();
    onPlaceForTests("");
    ASSERT_TRUE(err) << c.what;
    EXPECT_EQ(err->Message(), c.message) << c.what;
    EXPECT_LT(peak - before, 8 * 1024) << c.what << ": the peak grew by " << (peak - before) << " KiB";
    EXPECT_TRUE(WaitFor([] { return support::SshServer::Shared().HostProcesses().empty(); }, 30s)) << c.what;
  }
  ExpectNoLeftovers(root_);
}

TEST(RenameNoReplace, NeverReplacesWithOrWithoutTheKernelsHelp) {
  struct Case {
    std::string what;
    std::string from;  // "file", "link" or "dir"
    bool taken;        // something exists at the target
    bool fallback;
    bool moves;
  };
  std::vector<Case> cases;
  for (bool fallback : {false, true}) {
    for (std::string kind : {"file", "link", "dir"}) {
      for (bool taken : {false, true}) {
        bool moves = !taken && !(fallback && kind == "dir");
        cases.push_back({kind + (taken ? " onto an entry" : "") + (fallback ? " (fallback)" : ""), kind,
                         taken, fallback, moves});
      }
    }
  }
  for (const auto& c : cases) {
    support::TempDir dir;
    std::string from = dir.Join("from");
    std::string to = dir.Join("to");
    if (c.from == "file") {
      ASSERT_TRUE(base::WriteFile(from, "new"));
    }
    if (c.from == "link") {
      ASSERT_EQ(::symlink("dangling", from.c_str()), 0);
    }
    if (c.from == "dir") {
      ASSERT_TRUE(base::MakeDir(from));
    }
    if (c.taken) {
      ASSERT_TRUE(base::WriteFile(to, "old"));
    }
    forceRenameFallbackForTests(c.fallback);
    auto r = renameNoReplace(from, to);
    forceRenameFallbackForTests(false);
    EXPECT_EQ(bool(r), c.moves) << c.what << ": " << (r ? "" : r.error().Message());
    if (c.taken) {
      EXPECT_TRUE(base::Is(r.error(), base::kExist)) << c.what;
      EXPECT_EQ(base::ReadFile(to).value_or(""), "old") << c.what;
    }
    // Moved: one name, the new one; not moved: the source as it was.
    EXPECT_EQ(base::Lstat(from).has_value(), !c.moves) << c.what;
    if (c.moves && c.from == "link") {
      EXPECT_EQ(base::ReadLink(to).value_or(""), "dangling") << c.what;
    }
    if (c.moves && c.from == "file") {
      EXPECT_EQ(base::ReadFile(to).value_or(""), "new") << c.what;
    }
    if (c.moves && c.from == "dir") {
      EXPECT_TRUE(base::Lstat(to)->IsDir()) << c.what;
    }
    if (!c.moves && !c.taken) {
      EXPECT_FALSE(base::Lstat(to).has_value()) << c.what;
    }
  }
}

// ---- hostile archives ----

// readTar of an in-memory archive, fed in pieces that cut through headers.
base::Result<int64_t> ReadStream(const std::string& stream, std::string_view base_name,
                                 const std::string& target) {
  size_t pos = 0;
  return readTar(
      [&]() -> base::Result<std::string_view> {
        std::string_view chunk = std::string_view(stream).substr(pos, 700);
        pos += chunk.size();
        return chunk;
      },
      base_name, target);
}

TEST(ReadTar, HostileStreamsNeverWriteOutsideOrOverAnything) {
  ScopedUmask mask(022);
  struct Case {
    std::string what;
    std::string archive;
    std::map<std::string, std::string> expected;  // what the target holds afterwards
    int64_t skipped;                              // entries left out
    bool fails;
  };
  std::vector<Case> cases = {
      {"dot-dot names",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/../escaped", '0', "x") +
           TarEntry("t/a/../../escaped2", '0', "x") + TarEntry("../escaped3", '0', "x") +
           TarEntry("t/ok", '0', "ok") + TarEnd(),
       {{".", "dir 493"}, {"./ok", "file 420 1700000000 2 ok"}},
       3,
       false},
      {"absolute names",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("/tmp/escaped", '0', "x") + TarEntry("/t/abs", '0', "x") +
           TarEnd(),
       {{".", "dir 493"}},
       2,
       false},
      {"entries below a link",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/l", '2', {}, "..") +
           TarEntry("t/l/escaped", '0', "x") + TarEntry("t/l/sub/", '5') +
           TarEntry("t/l/sub/escaped", '0', "x") + TarEnd(),
       {{".", "dir 493"}, {"./l", "link .."}},
       3,
       false},
      {"a link named like the target",
       TarEntry("t", '2', {}, "/") + TarEntry("t/escaped", '0', "x") + TarEnd(),
       {{".", "link /"}},
       1,
       false},
      {"a name twice",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/f", '0', "first") + TarEntry("t/f", '0', "second") +
           TarEnd(),
       {},
       0,
       true},
      {"a file over a link",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/f", '2', {}, "../victim") +
           TarEntry("t/f", '0', "over") + TarEnd(),
       {},
       0,
       true},
      {"a folder over a link",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/d", '2', {}, "..") + TarEntry("t/d/", '5') + TarEnd(),
       {},
       0,
       true},
      {"other entries only", TarEntry("other/", '5') + TarEntry("other/f", '0', "x") + TarEnd(), {}, 0, true},
      {"hard links outside and devices",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/h", '1', {}, "/etc/passwd") + TarEntry("t/fifo", '6') +
           TarEnd(),
       {{".", "dir 493"}},
       2,
       false},
      // One file's three names, as tar writes them: the file once, then hard-link entries naming it.
      {"hard links to an earlier file",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/b.txt", '0', "shared", {}, 0640) +
           TarEntry("t/a.txt", '1', {}, "t/b.txt") + TarEntry("t/sub/", '5', {}, {}, 0755) +
           TarEntry("./t/sub/c.txt", '1', {}, "./t/b.txt") + TarEnd(),
       {{".", "dir 493"},
        {"./a.txt", "file 416 1700000000 6 shared"},
        {"./b.txt", "file 416 1700000000 6 shared"},
        {"./sub", "dir 493"},
        {"./sub/c.txt", "file 416 1700000000 6 shared"}},
       0,
       false},
      // A hard link to a later entry, to a link, to a folder or to a name outside: left out, counted.
      {"hard links to anything else",
       TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/early", '1', {}, "t/later") +
           TarEntry("t/later", '0', "l") + TarEntry("t/l", '2', {}, "later") +
           TarEntry("t/to-link", '1', {}, "t/l") + TarEntry("t/to-dir", '1', {}, "t") +
           TarEntry("t/to-victim", '1', {}, "../victim") + TarEnd(),
       {{".", "dir 493"}, {"./later", "file 420 1700000000 1 l"}, {"./l", "link later"}},
       4,
       false},
  };
  for (const auto& c : cases) {
    support::TempDir dir;
    std::string root = RealPath(dir.Path());
    ASSERT_TRUE(base::MakeDir(root + "/in"));
    ASSERT_TRUE(base::WriteFile(root + "/victim", "untouched"));
    std::string target = root + "/in/t";
    auto r = ReadStream(c.archive, "t", target);
    EXPECT_EQ(!r, c.fails) << c.what << ": " << (r ? "" : r.error().Message());
    if (!c.fails && r) {
      EXPECT_EQ(Describe(target), c.expected) << c.what;
      EXPECT_EQ(*r, c.skipped) << c.what;
    }
    // Nothing outside the target: the folder holds only the target, the victim is unchanged.
    for (const auto& name : Names(root + "/in")) EXPECT_EQ(name, "t") << c.what;
    EXPECT_EQ(Names(root), (std::vector<std::string>{"in", "victim"})) << c.what;
    EXPECT_EQ(base::ReadFile(root + "/victim").value_or(""), "untouched") << c.what;
    EXPECT_FALSE(base::Exists("/tmp/escaped")) << c.what;
  }
}

// The kernel can resolve an entry's folder through a link that no name of the archive names: on a
// file system that ignores letter case, "t/a/..." goes through a link "t/A". Here the link is
// already in the target folder, which shows the same thing on any file system: extraction opens
// every folder on the way without following links, so the entries behind it are left out and
// nothing outside is written or has its mode changed. Both with openat2 and with the walk that
// stands in for it on older kernels.
TEST(ReadTar, NoStepThroughALinkTheArchiveNeverNamed) {
  ScopedUmask mask(022);
  for (bool walk : {false, true}) {
    support::TempDir dir;
    std::string root = RealPath(dir.Path());
    ASSERT_TRUE(base::MakeDirAll(root + "/outside/sub/inner"));
    ASSERT_TRUE(base::Chmod(root + "/outside/sub/inner", 0755));
    ASSERT_TRUE(base::MakeDirAll(root + "/in/t"));
    ASSERT_TRUE(base::Symlink(root + "/outside", root + "/in/t/a"));
    auto outside_before = Describe(root + "/outside");
    std::string stream = TarEntry("t/", '5', {}, {}, 0755) + TarEntry("t/a/sub/x", '0', "escaped") +
                         TarEntry("t/a/sub/inner/", '5', {}, {}, 0777) +
                         TarEntry("t/a/new/y", '0', "escaped") + TarEntry("t/ok", '0', "ok") + TarEnd();
    base::ForceBeneathWalkForTests(walk);
    auto r = ReadStream(stream, "t", root + "/in/t");
    base::ForceBeneathWalkForTests(false);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(*r, 3) << walk;
    EXPECT_EQ(Describe(root + "/outside"), outside_before) << walk;
    EXPECT_EQ(
        Describe(root + "/in/t"),
        (std::map<std::string, std::string>{
            {".", "dir 493"}, {"./a", "link " + root + "/outside"}, {"./ok", "file 420 1700000000 2 ok"}}))
        << walk;
  }
}

// Modes lose the process's umask, files and folders alike, as tar gives them to a user other than
// root; a folder keeps its owner's bits so that its contents can follow.
TEST(ReadTar, ModesLoseTheUmask) {
  struct Case {
    mode_t umask;
    std::map<std::string, std::string> expected;
  };
  std::string stream = TarEntry("t/", '5', {}, {}, 0777) + TarEntry("t/open", '0', "o", {}, 0777) +
                       TarEntry("t/plain", '0', "p", {}, 0644) + TarEntry("t/d/", '5', {}, {}, 0555) +
                       TarEntry("t/d/x", '0', "x", {}, 0666) + TarEnd();
  std::vector<Case> cases = {
      {022,
       {{".", "dir 493"},
        {"./open", "file 493 1700000000 1 o"},
        {"./plain", "file 420 1700000000 1 p"},
        {"./d", "dir 493"},
        {"./d/x", "file 420 1700000000 1 x"}}},
      {077,
       {{".", "dir 448"},
        {"./open", "file 448 1700000000 1 o"},
        {"./plain", "file 384 1700000000 1 p"},
        {"./d", "dir 448"},
        {"./d/x", "file 384 1700000000 1 x"}}},
      {0,
       {{".", "dir 511"},
        {"./open", "file 511 1700000000 1 o"},
        {"./plain", "file 420 1700000000 1 p"},
        {"./d", "dir 493"},
        {"./d/x", "file 438 1700000000 1 x"}}},
  };
  for (const auto& c : cases) {
    support::TempDir dir;
    std::string root = RealPath(dir.Path());
    std::optional<base::Result<int64_t>> r;
    {
      ScopedUmask mask(c.umask);
      r = ReadStream(stream, "t", root + "/t");
    }
    ASSERT_TRUE(*r) << r->error().Message();
    EXPECT_EQ(Describe(root + "/t"), c.expected) << std::oct << c.umask;
  }
}

// Uploads of a megabyte and more prepare the host's side for a large stream first; what arrives
// is the same either way, for files on both sides of that size and for a tree that holds one.
TEST_F(Transfers, SmallAndLargeUploadsArriveAlike) {
  std::mt19937_64 rng(11);
  auto bytes = [&](size_t n) {
    std::string data(n, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    return data;
  };
  struct Case {
    std::string name;
    size_t size;
    unsigned mode;
  };
  const Case cases[] = {
      {"empty", 0, 0600},
      {"under", (1 << 20) - 1, 0640},
      {"exact", 1 << 20, 0755},
      {"over", (3 << 20) + 123, 0444},
  };
  auto content = [](const std::string& path) { return base::ReadFile(path).value_or("unreadable"); };
  int64_t mtime = 1400000000;
  for (const auto& c : cases) {
    Put("local/" + c.name, bytes(c.size), c.mode, mtime++);
    auto up = c_->Upload({P("local/" + c.name)}, P("host"), nullptr);
    ASSERT_TRUE(up) << c.name << ": " << up.error().Message();
    ASSERT_EQ(up->paths, std::vector<std::string>{P("host/" + c.name)}) << c.name;
    EXPECT_EQ(Describe(P("host/" + c.name)), Describe(P("local/" + c.name))) << c.name;
    EXPECT_TRUE(content(P("host/" + c.name)) == content(P("local/" + c.name))) << c.name;
  }
  // A large upload into a folder that already holds the name takes a free one and leaves the old.
  auto again = c_->Upload({P("local/over")}, P("host"), nullptr);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->paths, std::vector<std::string>{P("host/over copy")});
  EXPECT_EQ(Describe(P("host/over copy")), Describe(P("local/over")));
  // A tree with awkward names and a large file, beside a small source, in one upload.
  MakeAwkwardTree(*this, [&](std::string_view r) { return P("local/" + std::string(r)); });
  Put("local/tree/large", bytes(5 << 20), 0600, 1450000000);
  auto both = c_->Upload({P("local/tree"), P("local/under")}, P("host/into"), nullptr);
  ASSERT_FALSE(both) << "a missing folder is an error";
  ASSERT_TRUE(base::MakeDir(P("host/into")));
  both = c_->Upload({P("local/tree"), P("local/under")}, P("host/into"), nullptr);
  ASSERT_TRUE(both) << both.error().Message();
  EXPECT_EQ(both->paths, (std::vector<std::string>{P("host/into/tree"), P("host/into/under")}));
  EXPECT_EQ(Describe(P("host/into/tree")), Describe(P("local/tree")));
  EXPECT_TRUE(content(P("host/into/tree/large")) == content(P("local/tree/large")));
  EXPECT_EQ(Describe(P("host/into/under")), Describe(P("local/under")));
  ExpectNoLeftovers(root_);
}

// ---- large transfers, back pressure, memory ----

// 128 MiB is enough for the memory check: the growth allowed is under a fifth of the file (the
// transfer streams, so its memory does not grow with the file), and the file exists three times
// on disk while the test runs (the source, the host's copy and the one brought back).
TEST_F(Transfers, LargeFileAndManySmallFiles) {
  constexpr int64_t kSize = 128LL * 1024 * 1024;
  {
    std::ofstream out(P("local/big.bin"), std::ios::binary);
    std::mt19937_64 rng(7);
    std::string block(1 << 20, '\0');
    for (int64_t done = 0; done < kSize; done += static_cast<int64_t>(block.size())) {
      for (size_t i = 0; i < block.size(); i += 8) {
        uint64_t v = rng();
        std::memcpy(&block[i], &v, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  ASSERT_TRUE(base::MakeDir(P("local/many")));
  int64_t small_total = 0;
  for (int i = 0; i < 10000; ++i) {
    std::string content = "small file " + std::to_string(i);
    small_total += static_cast<int64_t>(content.size());
    ASSERT_TRUE(base::WriteFile(P("local/many/f" + std::to_string(i)), content));
  }
  int64_t rss_before = RssKiB();
  int64_t rss_max = rss_before;
  Progress progress;
  std::vector<int64_t> samples;
  // Stopped and joined on every way out of the test, also a failed ASSERT's early return.
  std::jthread sampler([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      samples.push_back(progress.Done());
      rss_max = std::max(rss_max, RssKiB());
      std::this_thread::sleep_for(5ms);
    }
  });
  auto up = c_->Upload({P("local/big.bin"), P("local/many")}, P("host"), &progress);
  ASSERT_TRUE(up) << up.error().Message();
  Progress down_progress;
  auto down = c_->Download(P("host/big.bin"), P("back.bin"), &down_progress);
  ASSERT_TRUE(down) << down.error().Message();
  auto down_many = c_->Download(P("host/many"), P("back-many"), nullptr);
  ASSERT_TRUE(down_many) << down_many.error().Message();
  sampler.request_stop();
  sampler.join();

  EXPECT_EQ(progress.Total(), kSize + small_total);
  EXPECT_GE(progress.Done(), progress.Total());
  EXPECT_GE(down_progress.Done(), kSize);
  // `done` rose steadily: never backwards, and through many values on the way.
  std::set<int64_t> distinct;
  for (size_t i = 1; i < samples.size(); ++i) EXPECT_LE(samples[i - 1], samples[i]);
  for (int64_t s : samples) {
    if (s > 0 && s < kSize) distinct.insert(s);
  }
  EXPECT_GT(distinct.size(), 10u);
  // Memory stays flat: far below the size of the data.
  EXPECT_LT(rss_max - rss_before, 24 * 1024) << "KiB";

  auto succeeds = [](std::vector<std::string> argv) {
    base::Command c;
    c.argv = std::move(argv);
    auto r = base::Run(c);
    return r && r->exit_code == 0;
  };
  auto same = [&](const std::string& a, const std::string& b) { return succeeds({"cmp", "-s", a, b}); };
  EXPECT_TRUE(same(P("local/big.bin"), P("host/big.bin")));
  EXPECT_TRUE(same(P("local/big.bin"), P("back.bin")));
  EXPECT_EQ(Names(P("back-many")).size(), 10000u);
  EXPECT_TRUE(succeeds({"diff", "-r", P("local/many"), P("back-many")}));
}

// ---- cancellation ----

// Cancels at random moments, and uploads also at random points around their allowance, the last
// moment a cancel stops the host from moving the source into place: a transfer reported
// cancelled left nothing, one reported made is whole.
TEST_F(Transfers, CancelAtRandomPointsLeavesNothing) {
  ASSERT_TRUE(base::MakeDir(P("local/src")));
  std::string big(32 << 20, 'z');
  ASSERT_TRUE(base::WriteFile(P("local/src/big"), big));
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(base::WriteFile(P("local/src/s" + std::to_string(i)), "s"));
  ASSERT_TRUE(base::MakeDir(P("host/src")));
  ASSERT_TRUE(base::WriteFile(P("host/src/big"), big));
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(base::WriteFile(P("host/src/s" + std::to_string(i)), "s"));
  // The upload's archive: everything but the allowance and the end marker goes out before it.
  int64_t archive = 0;
  ASSERT_TRUE(writeTar(
      {P("local/src")},
      [&](std::string_view chunk) -> base::Status {
        archive += static_cast<int64_t>(chunk.size());
        return base::Ok();
      },
      [] { return true; }));
  const int64_t allowance = archive - 1536;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_ms(0, 250);
  std::uniform_int_distribution<int64_t> before(0, 2 << 20);
  int canceled = 0, late_canceled = 0, late_made = 0;
  for (int round = 0; round < 20; ++round) {
    // Rounds from 12 on are uploads cancelled once this many archive bytes went out instead of
    // after a delay: every other one up to 2 MiB before the allowance (the last ones race it),
    // the others right after the archive's last byte, when the host may still be moving.
    bool late = round >= 12;
    int delay = delay_ms(rng);
    int64_t cancel_at = !late ? 0 : round % 2 == 0 ? allowance - before(rng) : archive;
    std::string into = P("host/into" + std::to_string(round));
    std::string local_target = P("local/back" + std::to_string(round));
    ASSERT_TRUE(base::MakeDir(into));
    Progress progress;
    std::atomic<bool> ended{false};
    std::jthread canceller([&] {
      if (late) {
        while (!ended && progress.Done() < cancel_at) std::this_thread::sleep_for(20us);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      }
      progress.Cancel();
    });
    std::optional<base::Error> err;
    std::string made, source;
    switch (late ? 0 : round % 3) {
      case 0: {
        auto r = c_->Upload({P("local/src")}, into, &progress);
        if (!r)
          err = r.error();
        else
          made = into + "/src";
        source = P("local/src");
        break;
      }
      case 1: {
        auto r = c_->Download(P("host/src"), local_target, &progress);
        if (!r)
          err = r.error();
        else
          made = local_target;
        source = P("host/src");
        break;
      }
      default: {
        auto r = c_->CopyOnHost({P("host/src")}, into, &progress);
        if (r.error)
          err = r.error;
        else
          made = into + "/src";
        source = P("host/src");
        break;
      }
    }
    ended = true;
    canceller.join();
    if (err) {
      ++canceled;
      if (late) ++late_canceled;
      EXPECT_TRUE(base::Is(*err, base::kCanceled)) << err->Message();
      EXPECT_EQ(err->Message(), "canceled");
      // The host script notices the closed connection on its own, and may even start only after
      // the cancel: the target is judged once nothing runs on the host any more.
      EXPECT_TRUE(WaitFor([] { return support::SshServer::Shared().HostProcesses().empty(); }, 30s))
          << "round " << round;
      EXPECT_EQ(Names(into), std::vector<std::string>{}) << "round " << round;
      EXPECT_FALSE(base::Exists(local_target));
    } else {
      if (late) ++late_made;
      // Finished before the cancel took effect: the whole entry is there, and nothing else.
      EXPECT_EQ(Describe(made), Describe(source)) << "round " << round;
      EXPECT_TRUE(WaitFor([] { return support::SshServer::Shared().HostProcesses().empty(); }, 30s))
          << "round " << round;
      EXPECT_EQ(Names(into),
                made == local_target ? std::vector<std::string>{} : std::vector<std::string>{"src"})
          << "round " << round;
    }
    EXPECT_TRUE(WaitFor([] { return SshChildren().empty(); }, 20s));
  }
  EXPECT_GT(canceled, 3);
  EXPECT_GT(late_canceled, 0);
  EXPECT_GE(late_made, 4);  // a cancel after the allowance is never acted on
  ExpectNoLeftovers(P("local"));
  ExpectNoLeftovers(P("host"));
}

// A cancel at each step of the hand-over on the host: while the host waits to move finished
// entries into place, nothing more is moved; once a move was allowed, that entry is in place and
// reported, and a transfer whose last move was allowed is complete and reported as such. A copy
// on the host asks before each source; an upload has one hand-over for all its sources, once
// every source is in the archive.
TEST_F(Transfers, CancelAroundAMoveIntoPlace) {
  for (const char* side : {"host/", "local/"}) {
    for (const char* name : {"a", "b"}) {
      std::string folder = P(std::string(side) + name);
      ASSERT_TRUE(base::MakeDir(folder));
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(base::WriteFile(folder + "/f" + std::to_string(i), name));
    }
  }
  struct Case {
    bool upload;
    int sources;
    int step;  // the cancel comes at this call of the hook, counted from 1 (ask, allow, ask, ...)
    std::vector<std::string> made;
    bool canceled;
  };
  std::vector<Case> cases = {
      {false, 1, 1, {}, true},           // the host asks to move the only copy
      {false, 1, 2, {"a"}, false},       // its move was allowed: the copy is complete
      {false, 2, 1, {}, true},           // the first copy is not moved
      {false, 2, 2, {"a"}, true},        // the first is moved, the second never starts
      {false, 2, 3, {"a"}, true},        // the host asks to move the second
      {false, 2, 4, {"a", "b"}, false},  // the last move was allowed
      {true, 1, 1, {}, true},            // the host holds the whole source, not the allowance
      {true, 1, 2, {"a"}, false},        // the allowance went out: the upload is complete
      {true, 2, 1, {}, true},            // neither source is moved
      {true, 2, 2, {"a", "b"}, false},   // one allowance for both
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    std::string side = c.upload ? "local/" : "host/";
    std::string into = P("host/into" + std::to_string(k));
    ASSERT_TRUE(base::MakeDir(into));
    std::vector<std::string> sources = {P(side + "a")};
    if (c.sources == 2) sources.push_back(P(side + "b"));
    // The last file of the last source in the host's staging folder.
    auto staged = [&] {
      for (const auto& name : Names(into)) {
        std::string last =
            fmt::format("{}/{}/{}/{}/f19", into, name, c.sources - 1, c.sources == 1 ? "a" : "b");
        if (name.starts_with(".oskel-paste.") && base::Exists(last)) return true;
      }
      return false;
    };
    Progress progress;
    int calls = 0;
    std::vector<bool> steps;
    onMoveForTests([&](bool allowed) {
      steps.push_back(allowed);
      if (++calls != c.step) return;
      // Before an upload's allowance the host has extracted every source already and only waits
      // for the rest of the archive: nothing but the missing allowance keeps it from moving them.
      if (c.upload && !allowed) {
        EXPECT_TRUE(WaitFor(staged, 30s)) << "case " << k;
      }
      progress.Cancel();
    });
    Created r;
    if (c.upload) {
      auto up = c_->Upload(sources, into, &progress);
      if (up)
        r.paths = up->paths;
      else
        r.error = up.error();
    } else {
      r = c_->CopyOnHost(sources, into, &progress);
    }
    onMoveForTests(nullptr);
    EXPECT_TRUE(progress.Canceled()) << "case " << k;
    EXPECT_GE(calls, c.step) << "case " << k;
    for (size_t i = 0; i < steps.size(); ++i)
      EXPECT_EQ(steps[i], i % 2 == 1) << "case " << k << " step " << i;
    if (c.canceled) {
      ASSERT_TRUE(r.error) << "case " << k;
      EXPECT_TRUE(base::Is(*r.error, base::kCanceled)) << r.error->Message();
    } else {
      EXPECT_FALSE(r.error) << "case " << k << ": " << r.error->Message();
    }
    std::vector<std::string> paths;
    for (const auto& m : c.made) paths.push_back(into + "/" + m);
    EXPECT_EQ(r.paths, paths) << "case " << k;
    // Once the host script has ended, exactly the reported entries are there, complete, and no
    // staging folder is left.
    EXPECT_TRUE(WaitFor([] { return support::SshServer::Shared().HostProcesses().empty(); }, 30s))
        << "case " << k;
    EXPECT_EQ(Names(into), c.made) << "case " << k;
    for (const auto& m : c.made) EXPECT_EQ(Describe(into + "/" + m), Describe(P(side + m))) << "case " << k;
    EXPECT_TRUE(WaitFor([] { return SshChildren().empty(); }, 20s));
  }
}

TEST_F(Transfers, HostLostDuringADownload) {
  ASSERT_TRUE(base::WriteFile(P("host/big"), std::string(64 << 20, 'k')));
  support::SshServer& server = support::SshServer::Shared();
  Progress progress;
  std::jthread killer([&] {
    WaitFor([&] { return progress.Done() > 0; }, 30s);
    server.Kill();
  });
  auto r = c_->Download(P("host/big"), P("local/big"), &progress);
  killer.join();
  ASSERT_FALSE(r);
  EXPECT_FALSE(base::Is(r.error(), base::kCanceled));
  EXPECT_FALSE(c_->Connected());  // the connection is known to be lost
  EXPECT_EQ(Names(P("local")), std::vector<std::string>{});
  ASSERT_TRUE(server.Restart());
  c_->Connect();
  ASSERT_TRUE(WaitFor([&] { return c_->State().first != State::kConnecting; }));
  ASSERT_TRUE(c_->Connected());
}

TEST_F(Transfers, NotConnectedBeforeAnyProcess) {
  Conn& offline = For("pelko-never-connected.invalid");
  Put("local/f", "x");
  auto up = offline.Upload({P("local/f")}, "/tmp", nullptr);
  ASSERT_FALSE(up);
  EXPECT_TRUE(base::Is(up.error(), kNotConnected));
  auto down = offline.Download("/etc/hostname", P("local/g"), nullptr);
  ASSERT_FALSE(down);
  EXPECT_TRUE(base::Is(down.error(), kNotConnected));
  EXPECT_FALSE(base::Exists(P("local/g")));
  auto copied = offline.CopyOnHost({"/a"}, "/b", nullptr);
  ASSERT_TRUE(copied.error);
  EXPECT_TRUE(base::Is(*copied.error, kNotConnected));
  // An upload of nothing runs nothing.
  auto none = offline.Upload({}, "/tmp", nullptr);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->paths.empty());
  ExpectNoLeftovers(root_);
}

}  // namespace
}  // namespace oskel::remote

namespace oskel::remote {
namespace {

using namespace testing;

// Names beyond the classic 100-byte field: extended (pax) headers out, and GNU tar's long-name
// headers in, both read back byte-exact without any host.
TEST(Archives, LongNamesBothFormats) {
  support::TempDir dir;
  std::string root = RealPath(dir.Path());
  std::string deep = root + "/src/" + std::string(90, 'a') + "/" + std::string(90, 'b');
  ASSERT_TRUE(base::MakeDirAll(deep));
  std::string file = deep + "/" + std::string(120, 'c') + " \xc3\xa9\n.txt";
  ASSERT_TRUE(base::WriteFile(file, "deep"));
  ASSERT_TRUE(base::Symlink(std::string(150, 't'), deep + "/long-link"));

  std::string stream;
  ASSERT_TRUE(writeTar(
      {root + "/src"},
      [&](std::string_view chunk) -> base::Status {
        stream += chunk;
        return base::Ok();
      },
      [] { return true; }));
  EXPECT_NE(stream.find(" path="), std::string::npos);      // pax record of the long name
  EXPECT_NE(stream.find(" linkpath="), std::string::npos);  // and of the long link target
  EXPECT_EQ(stream.size() % 512, 0u);
  // The stream as the host's tar would extract it: the numbered folder, then the source.
  size_t pos = 0;
  auto reader = [&]() -> base::Result<std::string_view> {
    std::string_view chunk = std::string_view(stream).substr(pos, 4096);
    pos += chunk.size();
    return chunk;
  };
  // readTar takes the entries of one base name; the upload stream names them "0/src/...", which
  // maps nothing for base "src"; reading for base "0" yields the numbered folder with the tree.
  ASSERT_TRUE(readTar(reader, "0", root + "/out"));
  auto want = Describe(root + "/src");
  auto got = Describe(root + "/out/src");
  EXPECT_EQ(got, want);

  // GNU format, as the host's tar writes it by default: 'L' and 'K' long-name headers.
  base::Command tar;
  tar.argv = {"tar", "--format=gnu", "-c", "-f", root + "/gnu.tar", "-C", root, "src"};
  auto made = base::Run(tar);
  ASSERT_TRUE(made && made->Success());
  std::string gnu = base::ReadFile(root + "/gnu.tar").value();
  EXPECT_NE(gnu.find("././@LongLink"), std::string::npos);
  pos = 0;
  stream = gnu;
  ASSERT_TRUE(readTar(reader, "src", root + "/gnu-out"));
  EXPECT_EQ(Describe(root + "/gnu-out"), want);
}

// An upload archive ends with the allowance only when it is given, and it is asked for once every
// source has gone out: after it come just the allowance and the end marker. A refused archive
// stays cut there, and the host's tar lists every source of it but no allowance.
TEST(Archives, AllowanceComesLastAndOnlyWhenGiven) {
  support::TempDir dir;
  std::string root = RealPath(dir.Path());
  ASSERT_TRUE(base::MakeDir(root + "/src"));
  ASSERT_TRUE(base::WriteFile(root + "/src/big", std::string(600 * 1024, 'b')));  // beyond one batch
  ASSERT_TRUE(base::WriteFile(root + "/src/small", "s"));
  const std::string end_marker(1024, '\0');
  for (bool allow : {true, false}) {
    std::string stream;
    size_t asked_at = 0;
    int asked = 0;
    auto r = writeTar(
        {root + "/src", root + "/src/small"},
        [&](std::string_view chunk) -> base::Status {
          stream += chunk;
          return base::Ok();
        },
        [&] {
          ++asked;
          asked_at = stream.size();
          return allow;
        });
    EXPECT_EQ(asked, 1) << allow;
    ASSERT_TRUE(base::WriteFile(root + "/archive.tar", stream));
    base::Command tar;
    tar.argv = {"tar", "-t", "-f", root + "/archive.tar"};
    auto listed = base::Run(tar);
    ASSERT_TRUE(listed && listed->Success()) << allow;
    std::vector<std::string> names = base::Fields(listed->out);
    std::vector<std::string> sources = {"0/", "0/src/", "0/src/big", "0/src/small", "1/", "1/small"};
    if (allow) {
      ASSERT_TRUE(r) << r.error().Message();
      sources.push_back("go/");
      EXPECT_EQ(names, sources);
      EXPECT_EQ(stream.size() - asked_at, 512 + end_marker.size());  // one header, the end marker
      EXPECT_TRUE(stream.ends_with(end_marker));
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(base::Is(r.error(), base::kCanceled)) << r.error().Message();
      EXPECT_EQ(names, sources);
      EXPECT_EQ(stream.size(), asked_at);
      EXPECT_FALSE(stream.ends_with(end_marker));
    }
    EXPECT_GT(asked_at, 600u * 1024);
    EXPECT_EQ(stream.size() % 512, 0u);
  }
}

}  // namespace
}  // namespace oskel::remote
