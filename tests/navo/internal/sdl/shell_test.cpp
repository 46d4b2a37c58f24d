// Shell services: only http, https and mailto URLs reach xdg-open, as one argument with no shell
// in between; items move to the freedesktop trash with their record, or the call fails and the
// item stays where it was.
#include <sys/stat.h>

#include <cstdlib>

#include "base/file.h"
#include "fixture.h"
#include "navo/internal/sdl/shell.h"
#include "support/temp_dir.h"

namespace navo::sdl::test {
namespace {

// Puts a recording xdg-open first on PATH for the life of the object.
class RecordingOpener {
 public:
  RecordingOpener() : dir_("xdg-open-*") {
    log_ = dir_.Join("log");
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log_ + "'; done\n";
    EXPECT_TRUE(base::WriteFile(dir_.Join("xdg-open"), script, 0755).has_value());
    old_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.Path() + ":" + old_).c_str(), 1);
  }
  ~RecordingOpener() { setenv("PATH", old_.c_str(), 1); }
  // Every argument xdg-open got, one per line.
  std::string Log() {
    auto r = base::ReadFile(log_);
    return r ? *r : "";
  }
  const support::TempDir& Dir() const { return dir_; }

 private:
  support::TempDir dir_;
  std::string log_, old_;
};

TEST(ShellTest, OpenExternalHandsOnlyWebAndMailURLsToXdgOpen) {
  RecordingOpener opener;
  Shell shell;
  const std::string marker = opener.Dir().Join("ran");
  const std::vector<std::string> allowed = {
      "https://example.com/a?b=c",
      "http://example.com/$(touch%20" + marker + ")",  // shell syntax stays text
      "https://example.com/;touch",
      "mailto:someone@example.com",
  };
  std::string want;
  for (const std::string& url : allowed) {
    auto s = shell.OpenExternal(url);
    EXPECT_TRUE(s.has_value()) << url << ": " << (s ? "" : s.error().Message());
    want += url + "\n";
  }
  for (std::string url : {"file:///etc/passwd", "javascript:alert(1)", "-x", "https://a b", "smb://host/share",
                          "\\\\server\\share", "https:///nohost", "vscode://x"}) {
    EXPECT_FALSE(shell.OpenExternal(url).has_value()) << url;
  }
  EXPECT_EQ(opener.Log(), want);
  EXPECT_FALSE(base::Exists(marker));
}

TEST(ShellTest, OpenExternalWithoutXdgOpenFails) {
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent", 1);
  Shell shell;
  EXPECT_FALSE(shell.OpenExternal("https://example.com").has_value());
  setenv("PATH", saved.c_str(), 1);
}

TEST(ShellTest, TrashMovesItemsWithARecord) {
  support::TempDir dir("trash-*");
  std::string trash = dir.Join("data/Trash");
  ASSERT_TRUE(base::WriteFile(dir.Join("a b.txt"), "one").has_value());
  ASSERT_TRUE(base::MakeDir(dir.Join("folder")).has_value());
  ASSERT_TRUE(base::WriteFile(dir.Join("folder/inner"), "x").has_value());

  ASSERT_TRUE(MoveToTrash(dir.Join("a b.txt"), trash).has_value());
  ASSERT_TRUE(MoveToTrash(dir.Join("folder"), trash).has_value());
  EXPECT_FALSE(base::Exists(dir.Join("a b.txt")));
  EXPECT_EQ(*base::ReadFile(trash + "/files/a b.txt"), "one");
  EXPECT_EQ(*base::ReadFile(trash + "/files/folder/inner"), "x");
  auto info = base::ReadFile(trash + "/info/a b.txt.trashinfo");
  ASSERT_TRUE(info.has_value());
  EXPECT_TRUE(info->starts_with("[Trash Info]\nPath="));
  EXPECT_NE(info->find("Path=" + dir.Path() + "/a%20b.txt\n"), std::string::npos) << *info;
  EXPECT_NE(info->find("\nDeletionDate="), std::string::npos);

  // A second item of the same name gets a name of its own.
  ASSERT_TRUE(base::WriteFile(dir.Join("a b.txt"), "two").has_value());
  ASSERT_TRUE(MoveToTrash(dir.Join("a b.txt"), trash).has_value());
  EXPECT_EQ(*base::ReadFile(trash + "/files/a b.txt"), "one");
  EXPECT_EQ(*base::ReadFile(trash + "/files/a b.txt.2"), "two");
  EXPECT_TRUE(base::Exists(trash + "/info/a b.txt.2.trashinfo"));
}

TEST(ShellTest, TrashFailsWithoutDeleting) {
  support::TempDir dir("trash-*");
  // Missing items and relative paths.
  EXPECT_FALSE(MoveToTrash(dir.Join("missing"), dir.Join("Trash")).has_value());
  EXPECT_FALSE(MoveToTrash("relative", dir.Join("Trash")).has_value());

  // A trash that cannot be made: the item stays.
  ASSERT_TRUE(base::WriteFile(dir.Join("keep"), "data").has_value());
  ASSERT_TRUE(base::WriteFile(dir.Join("blocker"), "").has_value());
  EXPECT_FALSE(MoveToTrash(dir.Join("keep"), dir.Join("blocker/Trash")).has_value());
  EXPECT_EQ(*base::ReadFile(dir.Join("keep")), "data");

  // An item on another file system than the trash is refused, not copied and deleted.
  struct stat a{}, b{};
  ASSERT_EQ(stat(dir.Path().c_str(), &a), 0);
  if (stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev) {
    auto other = base::MakeTempDir("/dev/shm", "trash-*");
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(MoveToTrash(dir.Join("keep"), *other + "/Trash").has_value());
    EXPECT_EQ(*base::ReadFile(dir.Join("keep")), "data");
    EXPECT_FALSE(base::Exists(*other + "/Trash/info/keep.trashinfo"));
    (void)base::RemoveAll(*other);
  } else {
    ADD_FAILURE() << "no second file system for the cross-device case";
  }
}

TEST(ShellTest, TrashItemUsesTheDataHome) {
  support::TempDir dir("trash-*");
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir.Join("share").c_str(), 1);
  ASSERT_TRUE(base::WriteFile(dir.Join("f"), "z").has_value());
  Shell shell;
  EXPECT_TRUE(shell.TrashItem(dir.Join("f")).has_value());
  EXPECT_EQ(*base::ReadFile(dir.Join("share/Trash/files/f")), "z");
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace navo::sdl::test
