// File helpers on Windows: system error codes and texts, non-disk files, the read-only bit that
// stands for permissions, file identity, sharing, long paths and the wide environment.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/file.h"
#include "base/path.h"
#include "base/strings.h"

namespace base {
namespace {

// Checks the base file helpers against real Windows behaviour by running them on files in a
// temporary folder and looking at results, error kinds, system codes and message prefixes.
// FileWindowsTest gives a test its own folder, builds paths in it with P and fills files with Put,
// and its teardown deletes the folder through RemoveAll, so cleanup is itself part of what is
// checked. Where a situation can't be set up through the helpers, such as a locked file, a hard
// link or a changed write time, the tests call the wide system functions directly, with names
// converted by W.
std::wstring W(std::string_view s) {
  std::u16string u = ToUTF16(s);
  // wchar_t is 16 bits wide on Windows, so the UTF-16 units can be copied as they are. The length
  // is passed along, so the copy does not stop at a zero unit.
  return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}

// GoogleTest builds a new fixture object for each test, so tests share no files and may reuse
// names such as "x" or "file" freely. dir_ stays empty until SetUp has made the folder, and
// TearDown relies on that.
class FileWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = MakeTempDir("", "base-file-win-*");
    // A fatal failure here leaves SetUp with dir_ still empty. GoogleTest then skips the test body
    // but still runs TearDown.
    ASSERT_TRUE(dir.has_value()) << dir.error().Message();
    dir_ = *dir;
  }
  void TearDown() override {
    // Without this check a failed SetUp would lead to RemoveAll being called with an empty path.
    if (dir_.empty()) return;
    auto r = RemoveAll(dir_);
    EXPECT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_FALSE(Exists(dir_));
  }
  std::string P(std::string_view name) const { return filepath::Join(dir_, name); }
  // ASSERT_TRUE returns only from Put, not from the test that called it. After a failed write the
  // test is marked as failed but runs on without the file.
  void Put(std::string_view name, std::string_view data) const {
    auto w = WriteFile(P(name), data);
    ASSERT_TRUE(w.has_value()) << w.error().Message();
  }
  std::string dir_;
};

TEST_F(FileWindowsTest, SystemErrorsCarryPathCodeKindAndSystemText) {
  auto missing = ReadFile(P("missing.txt"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(Is(missing.error(), kNotExist));
  // The folder exists and only the last element is missing, which Windows reports differently from
  // a missing parent. The "no\such\folder.txt" case below gets ERROR_PATH_NOT_FOUND, yet both
  // codes must count as kNotExist.
  EXPECT_EQ(CodeOf(missing.error()), ERROR_FILE_NOT_FOUND);
  // Messages have the form operation, path, colon, system text. Cutting off this exact prefix
  // leaves just the text for the checks that follow.
  const std::string prefix = "open " + P("missing.txt") + ": ";
  ASSERT_TRUE(missing.error().Message().starts_with(prefix)) << missing.error().Message();
  // The system's own sentence, not a number.
  std::string text = missing.error().Message().substr(prefix.size());
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("winapi error"), std::string::npos) << text;
  // System messages normally end in a line break, which must be stripped so that the text can
  // stand inside a longer line.
  EXPECT_NE(text.back(), '\n');

  auto no_folder = ReadFile(P("no\\such\\folder.txt"));
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_TRUE(Is(no_folder.error(), kNotExist)) << no_folder.error().Message();
  EXPECT_EQ(CodeOf(no_folder.error()), ERROR_PATH_NOT_FOUND);

  ASSERT_TRUE(MakeDir(P("d")).has_value());
  auto again = MakeDir(P("d"));
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(Is(again.error(), kExist)) << again.error().Message();
  EXPECT_TRUE(again.error().Message().starts_with("mkdir " + P("d") + ": ")) << again.error().Message();

  // One file inside is enough to make the folder refuse a plain Remove. That refusal is reported
  // with the same kind, kExist, as creating something that is already there.
  Put("d\\f", "x");
  auto not_empty = Remove(P("d"));
  ASSERT_FALSE(not_empty.has_value());
  EXPECT_TRUE(Is(not_empty.error(), kExist)) << not_empty.error().Message();
  EXPECT_TRUE(not_empty.error().Message().starts_with("remove " + P("d") + ": "));
}

TEST_F(FileWindowsTest, PathErrorMapsWindowsCodes) {
  struct Case {
    DWORD code;
    // Points at one of the global kinds and is compared by address. A null pointer means that the
    // code must match none of the three kinds tested.
    const ErrorKind* kind;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, &kNotExist}, {ERROR_PATH_NOT_FOUND, &kNotExist},
      {ERROR_ALREADY_EXISTS, &kExist},    {ERROR_FILE_EXISTS, &kExist},
      {ERROR_DIR_NOT_EMPTY, &kExist},     {ERROR_ACCESS_DENIED, &kPermission},
      {ERROR_SHARING_VIOLATION, nullptr}, {ERROR_INVALID_NAME, nullptr},
  };
  const ErrorKind* kinds[] = {&kNotExist, &kExist, &kPermission};
  for (const Case& c : cases) {
    Error e = PathError("open", "C:\\x", static_cast<int>(c.code));
    EXPECT_TRUE(e.Message().starts_with("open C:\\x: ")) << e.Message();
    EXPECT_EQ(CodeOf(e), static_cast<int>(c.code));
    // Each code is tried against all three kinds, so one that matched a second kind would be
    // caught too. ERROR_ACCESS_DENIED, for example, must be kPermission and neither kNotExist nor
    // kExist.
    for (const ErrorKind* k : kinds) {
      EXPECT_EQ(Is(e, *k), k == c.kind) << c.code << " " << e.Message() << " as " << k->text;
    }
  }
}

TEST_F(FileWindowsTest, ReadFileLimitRefusesWhatIsNotAFileOnDisk) {
  // A pipe that nobody ever writes to: reading it would block for ever.
  const std::string pipe_name = "\\\\.\\pipe\\pelko-base-test-" + std::to_string(::GetCurrentProcessId());
  // The server end has to stay open through the loop, because the pipe's name exists only while a
  // handle to it does. The process id in the name keeps test runs at the same time apart.
  HANDLE server =
      ::CreateNamedPipeW(W(pipe_name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << ::GetLastError();
  // A pipe, a device and a folder must all be turned away before any reading, with the same
  // message, which carries no "open" prefix.
  for (const std::string& path : {pipe_name, std::string("NUL"), dir_}) {
    auto r = ReadFileLimit(path, 1024);
    ASSERT_FALSE(r.has_value()) << path;
    EXPECT_EQ(r.error().Message(), path + ": not a regular file");
  }
  ::CloseHandle(server);

  Put("f.txt", "0123456789");
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail as kTooLarge with a limit
  // of 9. The content is refused, not cut short.
  auto exact = ReadFileLimit(P("f.txt"), 10);
  ASSERT_TRUE(exact.has_value()) << exact.error().Message();
  EXPECT_EQ(*exact, "0123456789");
  auto over = ReadFileLimit(P("f.txt"), 9);
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(Is(over.error(), kTooLarge));
}

TEST_F(FileWindowsTest, CreateExclusiveMakesANewFileAndNeverReplacesOne) {
  ASSERT_TRUE(CreateExclusive(P("fresh.json"), "{}", 0600));
  EXPECT_EQ(ReadFile(P("fresh.json")).value(), "{}");
  // The second call must fail without touching the content, so the file is read again below and
  // still has to hold "{}" and not "other".
  auto again = CreateExclusive(P("fresh.json"), "other", 0600);
  ASSERT_FALSE(again);
  EXPECT_TRUE(Is(again.error(), kExist));
  EXPECT_EQ(ReadFile(P("fresh.json")).value(), "{}");
  // Without the owner's write bit the new file is read-only.
  ASSERT_TRUE(CreateExclusive(P("readonly.json"), "x", 0400));
  EXPECT_NE(::GetFileAttributesW(W(P("readonly.json")).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  ASSERT_TRUE(Chmod(P("readonly.json"), 0600));
}

TEST_F(FileWindowsTest, AtomicWriteReplacesWithATemporarySibling) {
  Put("settings.json", "old");
  AtomicWriteOptions opts;
  // Replaces the fixed temporary name, which is the target's path with ".tmp" added, as the
  // "stale" case below depends on.
  opts.temp_pattern = ".pelko-settings-*";
  auto w = WriteFileAtomic(P("settings.json"), "new", opts);
  ASSERT_TRUE(w.has_value()) << w.error().Message();
  auto content = ReadFile(P("settings.json"));
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, "new");
  // A read-only file left by an interrupted save under the fixed name is replaced.
  AtomicWriteOptions ro;
  // 0444 has no write bit, so "stale.tmp" ends up read-only. It is also the temporary name that
  // writing "stale" uses, so that write must get past a read-only leftover.
  ro.mode = 0444;
  ASSERT_TRUE(WriteFileAtomic(P("stale.tmp"), "stale", ro).has_value());
  ASSERT_TRUE(WriteFileAtomic(P("stale"), "fresh").has_value());
  auto entries = ReadDir(dir_);
  ASSERT_TRUE(entries.has_value());
  std::vector<std::string> names;
  for (const DirEntry& e : *entries) names.push_back(e.name);
  // Comparing the complete listing shows that neither a ".pelko-settings-" file nor "stale.tmp"
  // has survived. The order is fixed because ReadDir sorts by name.
  EXPECT_EQ(names, (std::vector<std::string>{"settings.json", "stale"})) << "temporary file left behind";
}

TEST_F(FileWindowsTest, AtomicWriteFailureLeavesOriginalAndNoTemporary) {
  Put("locked.txt", "original");
  // A handle without FILE_SHARE_DELETE blocks the replacing rename.
  HANDLE locker = ::CreateFileW(W(P("locked.txt")).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locker, INVALID_HANDLE_VALUE);
  // The new content can still be written to the temporary sibling. It is the last step, the rename
  // over the open file, that fails.
  auto w = WriteFileAtomic(P("locked.txt"), "replacement");
  ::CloseHandle(locker);
  // The result is checked only after the handle is closed, so a failed assertion can't leave the
  // file locked and make the teardown fail as well.
  ASSERT_FALSE(w.has_value());
  EXPECT_TRUE(w.error().Message().starts_with("rename " + P("locked.txt.tmp") + " " + P("locked.txt") + ": "))
      << w.error().Message();
  auto content = ReadFile(P("locked.txt"));
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, "original");
  // A failed rename must also clean up after itself, or the temporary file would stay beside the
  // original.
  EXPECT_FALSE(Exists(P("locked.txt.tmp")));
}

TEST_F(FileWindowsTest, ReadOnlyBitStandsForPermissions) {
  AtomicWriteOptions ro;
  ro.mode = 0444;
  ASSERT_TRUE(WriteFileAtomic(P("ro.txt"), "x", ro).has_value());
  auto st = Stat(P("ro.txt"));
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->mode, 0444u);
  EXPECT_TRUE(st->IsRegular());

  // Deleting through the read-only bit with the plain system call is refused with the
  // permission kind (Remove below clears the bit first).
  ASSERT_FALSE(::DeleteFileW(W(P("ro.txt")).c_str()));
  Error denied = PathError("remove", P("ro.txt"), static_cast<int>(::GetLastError()));
  EXPECT_TRUE(Is(denied, kPermission)) << denied.Message();

  ASSERT_TRUE(Chmod(P("ro.txt"), 0644).has_value());
  st = Stat(P("ro.txt"));
  ASSERT_TRUE(st.has_value());
  // One read-only bit can't hold separate owner, group and other rights. 0644 has the owner's
  // write bit, so the bit is cleared and the mode reads back as 0666; with the bit set it reads
  // back as 0444.
  EXPECT_EQ(st->mode, 0666u);
  ASSERT_TRUE(Chmod(P("ro.txt"), 0400).has_value());

  // Removing a read-only file works as unlink does on POSIX.
  auto removed = Remove(P("ro.txt"));
  EXPECT_TRUE(removed.has_value()) << removed.error().Message();
  EXPECT_FALSE(Exists(P("ro.txt")));

  ASSERT_TRUE(MakeDir(P("sub")).has_value());
  st = Stat(P("sub"));
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->IsDir());
  // For this new folder the mode is reported as 0777, not as the 0666 of a writable file.
  EXPECT_EQ(st->mode, 0777u);

  // RemoveAll (the fixture's teardown) also clears read-only files deep in a tree.
  AtomicWriteOptions ro_deep;
  ro_deep.mode = 0400;
  ASSERT_TRUE(MakeDirAll(P("tree\\a\\b")).has_value());
  ASSERT_TRUE(WriteFileAtomic(P("tree\\a\\b\\f"), "x", ro_deep).has_value());
  // Called here and not left to the teardown, so that a failure points at the read-only file in
  // the tree.
  auto gone = RemoveAll(P("tree"));
  ASSERT_TRUE(gone.has_value()) << gone.error().Message();
  EXPECT_FALSE(Exists(P("tree")));
}

TEST_F(FileWindowsTest, IdentityIsVolumeAndFileIndex) {
  Put("a", "1");
  // Same content as "a" on purpose: identity must come from the file itself, not from its size or
  // bytes.
  Put("b", "1");
  auto a = IdentityOf(P("a"));
  auto b = IdentityOf(P("b"));
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  // Guards against an index that was never filled in.
  EXPECT_NE(a->inode, 0u);
  // Another name of the same file (a hard link, or the same path in other case and separators)
  // has the same identity; a rename keeps it.
  ASSERT_TRUE(::CreateHardLinkW(W(P("a-link")).c_str(), W(P("a")).c_str(), nullptr)) << ::GetLastError();
  auto link = IdentityOf(P("a-link"));
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(*link, *a);
  ASSERT_TRUE(Rename(P("a"), P("renamed")).has_value());
  auto renamed = IdentityOf(P("renamed"));
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(*renamed, *a);
  // Turns a path ending in "\renamed" into one ending in "/RENAMED". Only ASCII letters are
  // raised; the match relies on the file system ignoring case.
  auto upper = IdentityOf(ToUpperASCII(filepath::ToSlash(P("renamed"))));
  ASSERT_TRUE(upper.has_value()) << upper.error().Message();
  EXPECT_EQ(*upper, *a);
}

TEST_F(FileWindowsTest, StatReadDirAndTimes) {
  Put("z.txt", "12345");
  // In UTF-8 the first letter is the bytes C3 84, and "z" is 7A, so this name sorts after "z.txt".
  // An order by language rules would put it first.
  Put("Ä.txt", "");
  ASSERT_TRUE(MakeDir(P("dir")).has_value());
  auto entries = ReadDir(dir_);
  ASSERT_TRUE(entries.has_value()) << entries.error().Message();
  // Exactly the three entries made above: the "." and ".." that Windows lists in a folder must be
  // left out.
  ASSERT_EQ(entries->size(), 3u);
  // Sorted by the UTF-8 bytes of the name.
  EXPECT_EQ((*entries)[0].name, "dir");
  EXPECT_EQ((*entries)[0].type, FileType::kDirectory);
  EXPECT_EQ((*entries)[1].name, "z.txt");
  EXPECT_EQ((*entries)[1].type, FileType::kRegular);
  EXPECT_EQ((*entries)[2].name, "Ä.txt");

  auto st = Stat(P("z.txt"));
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->size, 5);
  FILETIME now_ft;
  ::GetSystemTimeAsFileTime(&now_ft);
  // FILETIME counts steps of 100 ns from 1601, so the base is moved to 1970 before multiplying by
  // 100. The order matters: a present-day FILETIME is about 1.3e17, and multiplying that first
  // would overflow int64_t.
  int64_t now_ns =
      ((static_cast<int64_t>(now_ft.dwHighDateTime) << 32 | now_ft.dwLowDateTime) - 116444736000000000LL) *
      100;
  // The window runs from one hour back to one second ahead, which leaves room for small clock
  // differences.
  EXPECT_LE(st->mtime_ns, now_ns + 1000000000LL);
  EXPECT_GT(st->mtime_ns, now_ns - 3600 * 1000000000LL);
  // The change time is kept too, and a write time set back leaves it at the present: a look
  // at such a file is not settled.
  EXPECT_LE(st->ctime_ns, now_ns + 1000000000LL);
  EXPECT_GT(st->ctime_ns, now_ns - 3600 * 1000000000LL);
  {
    // FILE_WRITE_ATTRIBUTES is all that SetFileTime needs, so the data is neither opened for
    // writing nor changed.
    HANDLE h = ::CreateFileW(W(P("z.txt")).c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME old_ft = now_ft;  // ten hours back
    // 360000000000 steps of 100 ns are 36000 seconds, or ten hours. Subtracting on the joined
    // 64-bit value carries any borrow between the two halves.
    uint64_t t =
        (static_cast<uint64_t>(old_ft.dwHighDateTime) << 32 | old_ft.dwLowDateTime) - 360000000000ULL;
    old_ft.dwLowDateTime = static_cast<DWORD>(t);
    old_ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    // The result is kept so that the handle is closed before the assertion can leave the test.
    const bool set = ::SetFileTime(h, nullptr, nullptr, &old_ft) != 0;
    ::CloseHandle(h);
    ASSERT_TRUE(set);
  }
  auto back = Stat(P("z.txt"));
  ASSERT_TRUE(back.has_value());
  // The write time now lies 36000 seconds back, well past the 3000 tested here, while the change
  // time must still fall within the last 3600.
  EXPECT_LT(back->mtime_ns, now_ns - 3000 * 1000000000LL);
  EXPECT_GT(back->ctime_ns, now_ns - 3600 * 1000000000LL);
  auto look = LookAt(P("z.txt"), true);
  ASSERT_TRUE(look.has_value());
  EXPECT_FALSE(look->Settled());

  // Listing a file fails under the name "open", the same operation that ReadFile reports.
  auto not_dir = ReadDir(P("z.txt"));
  ASSERT_FALSE(not_dir.has_value());
  EXPECT_TRUE(not_dir.error().Message().starts_with("open " + P("z.txt") + ": "))
      << not_dir.error().Message();
  auto missing = ReadDir(P("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(Is(missing.error(), kNotExist)) << missing.error().Message();
}

TEST_F(FileWindowsTest, PathsLongerThanMaxPath) {
  std::string deep = dir_;
  while (deep.size() < 300) deep = filepath::Join(deep, std::string(40, 'd'));
  // Only dir_ exists so far, so several levels are made in one call. Each round of the loop adds
  // 41 characters: a 60-character dir_ grows to 306 in six rounds, past the classic limit of 260,
  // while single names stay short.
  auto made = MakeDirAll(deep);
  ASSERT_TRUE(made.has_value()) << made.error().Message();
  const std::string file = filepath::Join(deep, "f.txt");
  ASSERT_TRUE(WriteFileAtomic(file, "deep").has_value());
  auto content = ReadFile(file);
  ASSERT_TRUE(content.has_value()) << content.error().Message();
  EXPECT_EQ(*content, "deep");
  auto st = Stat(file);
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->size, 4);
  // The fixture's RemoveAll has to reach it too.
}

// Wine's ntdll exports wine_get_version and the Windows one does not. GetModuleHandleW takes no
// reference on the module, so there is nothing to release.
bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(FileWindowsTest, SymlinksAreMadeAndRemovedWithoutFollowing) {
  Put("target.txt", "t");
  ASSERT_TRUE(MakeDir(P("target-dir")).has_value());
  Put("target-dir\\keep.txt", "k");
  // The target folder is made before the link, because Windows fixes at creation whether a link is
  // for a file or a folder. Where the account may not create links, the test fails here and is not
  // skipped.
  auto dir_link = Symlink(P("target-dir"), P("dir-link"));
  ASSERT_TRUE(dir_link.has_value()) << dir_link.error().Message();
  auto st = Stat(P("dir-link"));
  // Both conditions are needed: on real Windows a link that can't be followed falls through to the
  // assertion below and fails the test.
  if (!st.has_value() && UnderWine()) {
    // Whatever Wine made of the link, removing it must not reach into the target.
    EXPECT_TRUE(RemoveAll(P("dir-link")).has_value());
    EXPECT_TRUE(Exists(P("target-dir\\keep.txt")));
    GTEST_SKIP() << "Wine 8 does not follow the symbolic links it makes: " << st.error().Message();
  }
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_TRUE(st->IsDir());
  auto through = ReadFile(P("dir-link\\keep.txt"));
  ASSERT_TRUE(through.has_value()) << through.error().Message();
  EXPECT_EQ(*through, "k");
  auto not_link = ReadLink(P("target.txt"));
  EXPECT_FALSE(not_link.has_value());

  // Removing a tree removes a link to a folder, never what it points to.
  auto removed = RemoveAll(P("dir-link"));
  ASSERT_TRUE(removed.has_value()) << removed.error().Message();
  EXPECT_FALSE(Exists(P("dir-link")));
  EXPECT_TRUE(Exists(P("target-dir\\keep.txt")));

  // A relative target is relative to the link's folder.
  auto made = Symlink("target.txt", P("link"));
  ASSERT_TRUE(made.has_value()) << made.error().Message();
  auto target = ReadLink(P("link"));
  auto content = ReadFile(P("link"));
  if ((!target.has_value() || !content.has_value()) && UnderWine()) {
    GTEST_SKIP() << "Wine 8 keeps symbolic links as host links without reparse data";
  }
  ASSERT_TRUE(target.has_value()) << target.error().Message();
  // The target comes back as it was given, not resolved to a full path.
  EXPECT_EQ(*target, "target.txt");
  ASSERT_TRUE(content.has_value()) << content.error().Message();
  EXPECT_EQ(*content, "t");
  // Lstat describes the link itself, whereas Stat on "dir-link" above went through to the folder.
  auto lst = Lstat(P("link"));
  ASSERT_TRUE(lst.has_value());
  EXPECT_EQ(lst->type, FileType::kSymlink);
}

TEST_F(FileWindowsTest, TempHomeWorkingDirAndWideEnvironment) {
  std::string temp = TempDir();
  ASSERT_FALSE(temp.empty());
  // The system's own temp path usually ends in a backslash, so TempDir has to drop it.
  EXPECT_FALSE(filepath::IsSeparator(temp.back())) << temp;
  EXPECT_TRUE(filepath::IsAbs(temp)) << temp;
  auto wd = WorkingDir();
  ASSERT_TRUE(wd.has_value());
  EXPECT_TRUE(filepath::IsAbs(*wd)) << *wd;
  auto home = HomeDir();
  ASSERT_TRUE(home.has_value()) << home.error().Message();
  // "?" can't occur in a Windows folder name, so an unset USERPROFILE fails the comparison instead
  // of matching by chance.
  EXPECT_EQ(*home, GetEnv("USERPROFILE").value_or("?"));

  // Names and values beyond the ANSI code page, and a set-but-empty value.
  ASSERT_TRUE(::SetEnvironmentVariableW(W("PELKO_TEST_ÜNÏ").c_str(), W("värde ✓").c_str()));
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PELKO_TEST_EMPTY", L""));
  EXPECT_EQ(GetEnv("PELKO_TEST_ÜNÏ"), std::optional<std::string>("värde ✓"));
  EXPECT_EQ(GetEnv("pelko_test_ÜNÏ"), std::optional<std::string>("värde ✓"));  // names ignore case
  // Windows returns length zero both for an empty value and for a missing name, so GetEnv must
  // tell them apart: an empty string here, nullopt for the unset name below.
  EXPECT_EQ(GetEnv("PELKO_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(GetEnv("PELKO_TEST_UNSET_VARIABLE"), std::nullopt);
  ::SetEnvironmentVariableW(W("PELKO_TEST_ÜNÏ").c_str(), nullptr);
  ::SetEnvironmentVariableW(L"PELKO_TEST_EMPTY", nullptr);
}

TEST_F(FileWindowsTest, MakeDirAllAndRemoveAllRefuseNonsense) {
  Put("file", "x");
  auto under_file = MakeDirAll(P("file\\sub"));
  EXPECT_FALSE(under_file.has_value());
  auto on_file = MakeDirAll(P("file"));
  ASSERT_FALSE(on_file.has_value());
  EXPECT_TRUE(on_file.error().Message().starts_with("mkdir " + P("file") + ": "));
  // This names the machine's real system drive. If the refusal were ever lost, the call would
  // start deleting it, so take care when changing RemoveAll.
  EXPECT_FALSE(RemoveAll("C:\\").has_value());
  EXPECT_FALSE(RemoveAll("c:/").has_value());
  // A path that is already gone counts as success, even when its parent is missing too.
  EXPECT_TRUE(RemoveAll(P("missing\\deeper")).has_value());
  ASSERT_TRUE(MakeDirAll(P("x/y\\z/")).has_value());
  auto st = Stat(P("x\\y\\z"));
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->IsDir());
}

TEST_F(FileWindowsTest, MakeDirAllMakesParentsAndRefusesAFileInTheWay) {
  ASSERT_TRUE(MakeDirAll(P("a\\b/c\\"), 0755).has_value());
  EXPECT_TRUE(Stat(P("a\\b\\c"))->IsDir());
  // Already there: nothing to do.
  EXPECT_TRUE(MakeDirAll(P("a"), 0755).has_value());
  Put("a\\file", "x");
  auto onto_file = MakeDirAll(P("a\\file"), 0755);
  ASSERT_FALSE(onto_file.has_value());
  // A folder already in place is accepted, as shown above, but a file there gives ERROR_DIRECTORY.
  // MakeDir, in contrast, reports an existing folder as kExist.
  EXPECT_EQ(CodeOf(onto_file.error()), ERROR_DIRECTORY);
  EXPECT_TRUE(onto_file.error().Message().starts_with("mkdir " + P("a\\file") + ": "))
      << onto_file.error().Message();
  auto under_file = MakeDirAll(P("a\\file\\sub"), 0755);
  ASSERT_FALSE(under_file.has_value());
  EXPECT_FALSE(Exists(P("a\\file\\sub")));
}

}  // namespace
}  // namespace base
