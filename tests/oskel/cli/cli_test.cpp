/*
 * Checks how InstallPath and UninstallPath edit a PATH value and keep a JSON receipt of what they
 * did, using real files in a temporary directory and a PATH held in memory. Table cases seed the
 * value and the receipt, may set a hook, make one call, then compare the result, the stored value,
 * the receipt and the writes. The hook plays another program acting between two reads, which
 * drives the conflict cases. Later tests cover a round trip, receipt replacement and the entry
 * helpers.
 */
#include <gtest/gtest.h>

// The case tables name only the fields each case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"
#include "oskel/cli/cli.h"
#include "support/temp_dir.h"

namespace oskel::cli {
namespace {

// A PATH kept in memory; a hook runs on each read (numbered from 1) to change things in between.
class MemoryStore final : public PathStore {
 public:
  PathValue value{"", true};  // a user without a PATH value reads as an empty expandable one
  // Runs before the read's result is chosen, so what it changes is already visible in that same
  // read. A case that acts on read 2 lets the first read return the old value and the second the
  // new one.
  std::function<void(int)> on_read;
  std::optional<std::string> read_error, write_error;
  std::vector<PathValue> writes;
  int reads = 0;

  base::Result<PathValue> Read() override {
    ++reads;
    if (on_read) on_read(reads);
    if (read_error) return base::Fail(*read_error);
    return value;
  }
  base::Status Write(const PathValue& v) override {
    // Recorded ahead of the error check, so the list counts attempts: the refused-write case
    // expects one write while the value stays "A".
    writes.push_back(v);
    if (write_error) return base::Fail(*write_error);
    value = v;
    return base::Ok();
  }
};

std::string ReceiptText(std::string_view dir, bool added, std::string_view mark = kReceiptMark) {
  std::string m;
  for (char c : mark) m += c == '>' ? std::string("\\u003e") : std::string(1, c);
  return fmt::format("{{\"Mark\":\"{}\",\"Directory\":\"{}\",\"Added\":{}}}\n", m, dir, added ? "true" : "false");
}

// Folders the cases name: APP (holds PELKO.exe), OLD (an earlier install), with their files real.
struct Fixture {
  // Declared first because members are initialised in order and the paths below are built from it.
  support::TempDir tmp;
  std::string app = tmp.Join("App Folder");
  std::string old = tmp.Join("old");
  // The constructor does not make this folder, so a successful case without an earlier receipt
  // also tests that installing creates it.
  std::string receipt = tmp.Join("config/Pelko Code/cli-command.json");
  Fixture() {
    tmp.Write("App Folder/PELKO.exe", "exe");
    tmp.Write("App Folder/pelko.EXE.d/x", "");
    tmp.Write("old/PELKO.exe", "exe");
    tmp.Write("lower/pelko.EXE", "exe");
    tmp.Write("semi;colon/PELKO.exe", "exe");
    tmp.Write("App Folder/pelko", "exe");
    // A folder bearing the executable's name: the path exists, yet it is no file. EXPECT is used
    // because a fatal ASSERT cannot return from a constructor.
    EXPECT_TRUE(base::MakeDirAll(tmp.Join("dir/PELKO.exe")));
  }
  // "$APP", "$OLD", "$LOWER", "$TMP" and "$UPAPP" (APP in upper case) replaced; with `json`, by
  // their form inside a JSON string (backslashes doubled).
  std::string Expand(std::string s, bool json = false) const {
    // Escapes only the inserted paths; the text around them is already in its final form. A path
    // C:\x goes into JSON as C:\\x.
    auto v = [json](std::string x) { return json ? base::ReplaceAll(x, "\\", "\\\\") : x; };
    s = base::ReplaceAll(s, "$UPAPP", v(base::ToUpperASCII(app)));
    s = base::ReplaceAll(s, "$APP", v(app));
    s = base::ReplaceAll(s, "$OLD", v(old));
    s = base::ReplaceAll(s, "$LOWER", v(tmp.Join("lower")));
    return base::ReplaceAll(s, "$TMP", v(tmp.Path()));
  }
  std::string ExpandJson(const std::string& s) const { return Expand(s, true); }
  std::optional<std::string> ReadReceipt() const {
    auto t = base::ReadFile(receipt);
    if (!t) return std::nullopt;
    return *t;
  }
};

// One installation and the state expected after it. Fields left out keep defaults that also steer
// the checks: an empty want_err expects success, and an empty want_path leaves the PATH value
// unchecked.
struct InstallCase {
  std::string name;
  std::string exe;                      // with placeholders
  std::optional<std::string> path;      // the PATH value before (nullopt: none, expandable)
  bool expand = true;
  std::optional<std::string> receipt;   // the receipt's content before
  std::string want_err;
  std::string want_path;                // after
  bool want_expand = true;
  // nullopt expects no receipt file, but a failing case checks this only if it sets an earlier
  // receipt or a write count.
  std::optional<std::string> want_receipt;
  bool want_changed = false;
  int want_writes = -1;                 // -1: do not check
  std::function<void(Fixture&, MemoryStore&)> setup;
};

TEST(InstallPath, Cases) {
  const std::string kOfficial = "install the command from the official PELKO.exe distribution";
  auto added = [](std::string dir) { return ReceiptText(dir, true); };
  // An entry counts as present whatever its letter case, quotes or trailing separator, and then
  // stays as the user wrote it. The receipt's Added flag tells whether installing put the entry
  // there: "A;$OLD;B" with an $OLD receipt that added it becomes "A;B;$APP", while "$OLD" with one
  // that did not becomes "$OLD;$APP". A reinstall over its own entry keeps Added true, though
  // nothing is written.
  std::vector<InstallCase> cases = {
      {.name = "no PATH value: only the folder, expandable",
       .exe = "$APP/PELKO.exe", .path = std::nullopt, .want_path = "$APP", .want_receipt = added("$APP"),
       .want_changed = true, .want_writes = 1},
      {.name = "name in other letter case installs",
       .exe = "$LOWER/pelko.EXE", .path = "C", .expand = false, .want_path = "C;$LOWER", .want_expand = false,
       .want_receipt = added("$LOWER"), .want_changed = true},
      {.name = "other name", .exe = "$APP/pelko", .want_err = kOfficial},
      {.name = "relative", .exe = "PELKO.exe", .want_err = kOfficial},
      {.name = "missing", .exe = "$TMP/nowhere/PELKO.exe", .want_err = "CLI executable is unavailable"},
      {.name = "a folder", .exe = "$TMP/dir/PELKO.exe", .want_err = "CLI executable is unavailable"},
      {.name = "semicolon in folder", .exe = "$TMP/semi;colon/PELKO.exe",
       .want_err = "application directory cannot be represented in PATH"},
      {.name = "already there in other case", .exe = "$APP/PELKO.exe", .path = "A;$UPAPP;B", .expand = false,
       .want_path = "A;$UPAPP;B", .want_expand = false, .want_receipt = ReceiptText("$APP", false), .want_writes = 0},
      {.name = "already there quoted", .exe = "$APP/PELKO.exe", .path = "\"$APP\"", .want_path = "\"$APP\"",
       .want_receipt = ReceiptText("$APP", false), .want_writes = 0},
      {.name = "already there with trailing separator", .exe = "$APP/PELKO.exe", .path = "$APP/;X",
       .want_path = "$APP/;X", .want_receipt = ReceiptText("$APP", false), .want_writes = 0},
      {.name = "appended after existing entries", .exe = "$APP/PELKO.exe", .path = "X;Y", .expand = false,
       .want_path = "X;Y;$APP", .want_expand = false, .want_receipt = added("$APP"), .want_changed = true},
      {.name = "new folder replaces the old one in one write", .exe = "$APP/PELKO.exe", .path = "A;$OLD;B",
       .receipt = added("$OLD"), .want_path = "A;B;$APP", .want_receipt = added("$APP"), .want_changed = true,
       .want_writes = 1},
      {.name = "old receipt that did not add leaves the old entry", .exe = "$APP/PELKO.exe", .path = "$OLD",
       .receipt = ReceiptText("$OLD", false), .want_path = "$OLD;$APP", .want_receipt = added("$APP"),
       .want_changed = true},
      {.name = "reinstall keeps Added", .exe = "$APP/PELKO.exe", .path = "A;$APP", .receipt = added("$APP"),
       .want_path = "A;$APP", .want_receipt = added("$APP"), .want_writes = 0},
      {.name = "reinstall after the user removed it", .exe = "$APP/PELKO.exe", .path = "A",
       .receipt = added("$APP"), .want_path = "A;$APP", .want_receipt = added("$APP"), .want_changed = true},
      {.name = "receipt of another program", .exe = "$APP/PELKO.exe", .path = "A",
       .receipt = ReceiptText("$OLD", true, "# mine"), .want_err = "CLI receipt belongs to another program",
       .want_path = "A", .want_receipt = ReceiptText("$OLD", true, "# mine")},
      {.name = "receipt without a folder", .exe = "$APP/PELKO.exe", .path = "A", .receipt = ReceiptText("", true),
       .want_err = "CLI receipt belongs to another program", .want_path = "A", .want_receipt = ReceiptText("", true)},
      {.name = "receipt not JSON", .exe = "$APP/PELKO.exe", .path = "A", .receipt = "{\"Mark\":",
       .want_err = "CLI receipt belongs to another program", .want_path = "A", .want_receipt = "{\"Mark\":"},
      {.name = "receipt too large", .exe = "$APP/PELKO.exe", .path = "A", .receipt = std::string(16385, ' '),
       .want_err = "CLI receipt is not a regular PELKO file", .want_path = "A",
       .want_receipt = std::string(16385, ' ')},
      {.name = "PATH changed between the two reads, no earlier receipt", .exe = "$APP/PELKO.exe", .path = "A",
       .want_err = "PATH changed during installation; retry", .want_path = "A;Z", .want_receipt = std::nullopt,
       .want_writes = 0,
       .setup = [](Fixture&, MemoryStore& s) {
         // The first read gives "A", the second "A;Z". The call must fail without writing, keep
         // the new Z and leave no receipt behind.
         s.on_read = [&s](int n) { if (n == 2) s.value.Text += ";Z"; };
       }},
      {.name = "expand flag changed between the two reads, earlier receipt restored", .exe = "$APP/PELKO.exe",
       .path = "A;$OLD", .receipt = added("$OLD"), .want_err = "PATH changed during installation; retry",
       .want_path = "A;$OLD", .want_expand = false, .want_receipt = added("$OLD"), .want_writes = 0,
       .setup = [](Fixture&, MemoryStore& s) {
         // The text stays the same here: a change of the flag alone must also count as a conflict,
         // and the $OLD receipt must be back afterwards.
         s.on_read = [&s](int n) { if (n == 2) s.value.Expand = false; };
       }},
      {.name = "write refused, receipt restored", .exe = "$APP/PELKO.exe", .path = "A",
       .want_err = "access is denied", .want_path = "A", .want_receipt = std::nullopt, .want_writes = 1,
       .setup = [](Fixture&, MemoryStore& s) { s.write_error = "access is denied"; }},
      {.name = "receipt changed before the restore", .exe = "$APP/PELKO.exe", .path = "A",
       .want_err = "PATH changed during installation; retry\nCLI ownership changed; receipt was retained",
       .want_path = "B", .want_receipt = ReceiptText("/elsewhere", true), .want_writes = 0,
       .setup = [](Fixture& f, MemoryStore& s) {
         // The PATH change makes the installation fail, and the altered receipt then blocks the
         // restore. The error therefore carries both messages on separate lines, and the foreign
         // receipt stays.
         s.on_read = [&f, &s](int n) {
           if (n != 2) return;
           s.value.Text = "B";
           EXPECT_TRUE(base::WriteFile(f.receipt, ReceiptText("/elsewhere", true)));
         };
       }},
      {.name = "store unreadable", .exe = "$APP/PELKO.exe", .path = "A", .want_err = "registry unavailable",
       .want_path = "A", .want_receipt = std::nullopt, .want_writes = 0,
       .setup = [](Fixture&, MemoryStore& s) { s.read_error = "registry unavailable"; }},
  };
  for (InstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    MemoryStore store;
    if (c.path) store.value = PathValue{f.Expand(*c.path), c.expand};
    if (c.receipt) {
      ASSERT_TRUE(base::MakeDirAll(base::filepath::Dir(f.receipt)));
      ASSERT_TRUE(base::WriteFile(f.receipt, f.ExpandJson(*c.receipt)));
    }
    if (c.setup) c.setup(f, store);
    auto got = InstallPath(store, f.receipt, f.Expand(c.exe));
    if (!c.want_err.empty()) {
      // A failed ASSERT leaves the whole test, so the cases after this one do not run.
      ASSERT_FALSE(got) << "installed " << got->Directory;
      EXPECT_EQ(got.error().Message(), c.want_err);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->Directory, base::filepath::Dir(f.Expand(c.exe)));
      EXPECT_EQ(got->Changed, c.want_changed);
    }
    if (!c.want_path.empty()) {
      EXPECT_EQ(store.value, (PathValue{f.Expand(c.want_path), c.want_expand}));
    }
    if (c.want_err.empty() || c.receipt || c.want_receipt || c.want_writes >= 0) {
      auto r = f.ReadReceipt();
      if (c.want_receipt) {
        ASSERT_TRUE(r) << "receipt missing";
        EXPECT_EQ(*r, f.ExpandJson(*c.want_receipt));
      } else {
        EXPECT_FALSE(r) << "receipt left behind: " << *r;
      }
    }
    if (c.want_writes >= 0) {
      EXPECT_EQ(static_cast<int>(store.writes.size()), c.want_writes);
    }
    // Without an explicit count, a change takes exactly one write and no change takes none.
    if (c.want_err.empty() && c.want_writes < 0) {
      EXPECT_EQ(store.writes.size(), c.want_changed ? 1u : 0u);
    }
    // No temporary receipt is ever left beside the receipt.
    if (auto entries = base::ReadDir(base::filepath::Dir(f.receipt))) {
      for (const auto& e : *entries) {
        EXPECT_EQ(e.name, "cli-command.json");
      }
    }
  }
}

// One uninstallation. want_dir and want_changed are compared only where want_err is empty; the
// PATH text and the receipt's presence are checked after failures too.
struct UninstallCase {
  std::string name;
  std::string path;
  std::optional<std::string> receipt;
  std::string want_err;
  std::string want_path;
  std::string want_dir;
  bool want_changed = false;
  bool want_receipt_kept = false;
  std::function<void(Fixture&, MemoryStore&)> setup;
};

TEST(UninstallPath, Cases) {
  auto added = [](std::string dir) { return ReceiptText(dir, true); };
  // Only the last match is removed, and empty entries are kept: ";A;;$APP;" splits into "", "A",
  // "", "$APP" and "", and dropping the fourth leaves ";A;;". With Added false, or the entry
  // already gone, the PATH is not written but the receipt is still deleted.
  std::vector<UninstallCase> cases = {
      {.name = "no receipt: nothing to do", .path = "A;$APP", .want_path = "A;$APP"},
      {.name = "removes only the last occurrence", .path = "A;$APP;B;$APP", .receipt = added("$APP"),
       .want_path = "A;$APP;B", .want_dir = "$APP", .want_changed = true},
      {.name = "empty entries stay", .path = ";A;;$APP;", .receipt = added("$APP"), .want_path = ";A;;",
       .want_dir = "$APP", .want_changed = true},
      {.name = "quoted, other case", .path = "A;\"$UPAPP/\"", .receipt = added("$APP"), .want_path = "A",
       .want_dir = "$APP", .want_changed = true},
      {.name = "did not add: PATH left alone", .path = "A;$APP", .receipt = ReceiptText("$APP", false),
       .want_path = "A;$APP", .want_dir = "$APP"},
      {.name = "added but already gone", .path = "A", .receipt = added("$APP"), .want_path = "A",
       .want_dir = "$APP"},
      {.name = "receipt of another program", .path = "A;$APP", .receipt = ReceiptText("$APP", true, "x"),
       .want_err = "CLI receipt belongs to another program", .want_path = "A;$APP", .want_receipt_kept = true},
      {.name = "PATH changed in between", .path = "A;$APP", .receipt = added("$APP"),
       .want_err = "PATH changed during uninstall; retry", .want_path = "A;$APP;C", .want_receipt_kept = true,
       .setup = [](Fixture&, MemoryStore& s) {
         // The entry is still present afterwards and the receipt is kept, so a later uninstall
         // still knows what to remove.
         s.on_read = [&s](int n) { if (n == 2) s.value.Text += ";C"; };
       }},
      {.name = "receipt changed in between", .path = "A;$APP", .receipt = added("$APP"),
       .want_err = "CLI ownership changed during uninstall; receipt was retained", .want_path = "A",
       .want_receipt_kept = true,
       .setup = [](Fixture& f, MemoryStore& s) {
         // The receipt names $OLD from the second read on. The expected PATH is "A", so the entry
         // is removed all the same, but a receipt that no longer matches must not be deleted.
         s.on_read = [&f](int n) {
           if (n == 2) {
             EXPECT_TRUE(base::WriteFile(f.receipt, f.ExpandJson(ReceiptText("$OLD", true))));
           }
         };
       }},
  };
  for (UninstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    MemoryStore store;
    // Stored as not expandable, the opposite of the store's default, so the check at the end would
    // notice a write that loses the flag.
    store.value = PathValue{f.Expand(c.path), false};
    if (c.receipt) {
      ASSERT_TRUE(base::MakeDirAll(base::filepath::Dir(f.receipt)));
      ASSERT_TRUE(base::WriteFile(f.receipt, f.ExpandJson(*c.receipt)));
    }
    if (c.setup) c.setup(f, store);
    auto got = UninstallPath(store, f.receipt);
    if (!c.want_err.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.want_err);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->Directory, f.Expand(c.want_dir));
      EXPECT_EQ(got->Changed, c.want_changed);
      EXPECT_EQ(store.writes.size(), c.want_changed ? 1u : 0u);
    }
    EXPECT_EQ(store.value.Text, f.Expand(c.want_path));
    EXPECT_FALSE(store.value.Expand);
    EXPECT_EQ(base::Exists(f.receipt), c.want_receipt_kept);
  }
}

// The folder is in the PATH before installing, so the receipt gets Added false and uninstalling
// must leave the entry in its place between the user's own. The write count of zero covers both
// calls.
TEST(InstallPath, RoundTripKeepsTheUsersEntries) {
  Fixture f;
  MemoryStore store;
  store.value = {"C:\\Tools;" + f.app + ";D:\\bin", true};
  ASSERT_TRUE(InstallPath(store, f.receipt, f.app + "/PELKO.exe"));
  auto off = UninstallPath(store, f.receipt);
  ASSERT_TRUE(off);
  EXPECT_FALSE(off->Changed);
  EXPECT_EQ(store.value.Text, "C:\\Tools;" + f.app + ";D:\\bin");
  EXPECT_EQ(store.writes.size(), 0u);
}

#ifndef _WIN32
// (Windows refuses to replace a file that a reader holds open, so this runs on POSIX.)
// The receipt is replaced by a rename of a flushed temporary file, never rewritten in place: a
// reader that opened the old receipt still sees it whole.
TEST(InstallPath, ReceiptIsReplacedNotRewritten) {
  Fixture f;
  MemoryStore store;
  ASSERT_TRUE(InstallPath(store, f.receipt, f.old + "/PELKO.exe"));
  auto before = base::IdentityOf(f.receipt);
  ASSERT_TRUE(before);
  // Opened before the second install but read after it. A rewrite in place would show the new text
  // through this handle; a rename leaves it on the old file.
  std::FILE* old_reader = std::fopen(f.receipt.c_str(), "rb");
  ASSERT_NE(old_reader, nullptr);
  ASSERT_TRUE(InstallPath(store, f.receipt, f.app + "/PELKO.exe"));
  char buf[4096];
  size_t n = std::fread(buf, 1, sizeof buf, old_reader);
  std::fclose(old_reader);
  EXPECT_EQ(std::string(buf, n), ReceiptText(f.old, true));
  // The old file was still open when its successor was made, so the system could not reuse its
  // identity for the new one.
  EXPECT_NE(*base::IdentityOf(f.receipt), *before);
  EXPECT_EQ(*f.ReadReceipt(), ReceiptText(f.app, true));
}
#endif

TEST(PathEntries, SameDirHasDirRemoveDir) {
  std::string a = base::filepath::FromSlash("/opt/Pelko");
  EXPECT_TRUE(SameDir(a, "\"" + base::ToUpperASCII(a) + base::filepath::FromSlash("/\"")));
  EXPECT_FALSE(SameDir(a, a + "x"));
  // ";;" holds three empty entries, and an empty entry must not match a folder.
  EXPECT_FALSE(HasDir(";;", a));
  EXPECT_TRUE(HasDir("x;" + a + ";", a));
  EXPECT_EQ(RemoveDir("x;y", a), "x;y");
  // Of "a;x;a" only the last entry goes, giving "a;x"; without a match, as above, the text comes
  // back unchanged.
  EXPECT_EQ(RemoveDir(a + ";x;" + a, a), a + ";x");
}

}  // namespace
}  // namespace oskel::cli
