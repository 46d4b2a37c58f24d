/*
 * Checks path handling under two rule sets, posixpath and winpath, and then the filepath façade
 * that applies the platform's own rules. The tests are mostly tables whose rows hold an input and
 * the exact text wanted, and a failing row prints its input. Both rule sets are exercised on
 * whatever platform runs the tests, while the façade tests skip themselves on Windows. Clean is
 * the base to understand first: the results wanted from Join, Dir and Rel are cleaned paths,
 * whereas Split leaves the text as it was given.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file.h"

namespace base {
namespace {

// One table row for a function that takes a path and returns one, used for both rule sets.
struct Pair {
  const char* in;
  const char* want;
};

TEST(PosixPath, Clean) {
  // A ".." cancels the name before it. In a relative path the surplus stays: "abc/def/../../.."
  // cancels two names and leaves "..". In a rooted path it vanishes, since the root has no parent:
  // "/abc/def/../../.." is "/". Three dots are an ordinary name.
  const Pair cases[] = {
      {"", "."},
      {"abc", "abc"},
      {"abc/def", "abc/def"},
      {".", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"../../abc", "../../abc"},
      {"/abc", "/abc"},
      {"/", "/"},
      {"abc/", "abc"},
      {"./", "."},
      {"../", ".."},
      {"/abc/", "/abc"},
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"///abc", "/abc"},
      {"//abc//", "/abc"},
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      {"a/../../b", "../b"},
      {"/../a", "/a"},
      {"...", "..."},
      {"a/.../b", "a/.../b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posixpath::Clean(c.in), c.want) << c.in;
    // Cleaning is idempotent.
    EXPECT_EQ(posixpath::Clean(c.want), c.want) << c.want;
  }
}

// The clean-path test is Clean's fast path: it must say "clean" exactly when cleaning changes
// nothing. Every path of up to seven characters over "/", "." and "a" is checked against the
// full rebuild (the rebuild is what runs when the test says "not clean").
TEST(PosixPath, IsCleanAgreesWithCleanOnEveryShortPath) {
  // These three characters are enough to form empty elements, ".", "..", longer runs of dots and
  // plain names, with or without a root.
  const char alphabet[] = {'/', '.', 'a'};
  std::vector<std::string> paths{""};
  size_t checked = 0;
  for (size_t len = 0; len <= 7; ++len) {
    std::vector<std::string> next;
    for (const std::string& p : paths) {
      const std::string rebuilt = posixpath::Clean(p);
      // The empty path counts as not clean, because Clean turns it into ".".
      EXPECT_EQ(posixpath::IsClean(p), !p.empty() && rebuilt == p) << '"' << p << '"';
      EXPECT_TRUE(posixpath::IsClean(rebuilt)) << '"' << p << "\" -> \"" << rebuilt << '"';
      ++checked;
      // The next round's paths are this round's with one character added, so round len holds 3^len
      // paths. The last round builds no successors.
      if (len < 7)
        for (char ch : alphabet) next.push_back(p + ch);
    }
    if (len < 7) paths = std::move(next);
  }
  // The sum is (3^8 - 1) / 2. Checking it shows that the loops really visited every path and did
  // not pass by testing too few.
  EXPECT_EQ(checked, 3280u);  // 1 + 3 + 9 + ... + 3^7
}

TEST(PosixPath, JoinSplitBaseDirExt) {
  // Empty elements are skipped, and if nothing remains the result is "" and not the "." that Clean
  // would give.
  EXPECT_EQ(posixpath::Join({}), "");
  EXPECT_EQ(posixpath::Join({""}), "");
  EXPECT_EQ(posixpath::Join({"", ""}), "");
  EXPECT_EQ(posixpath::Join({"a", "b"}), "a/b");
  EXPECT_EQ(posixpath::Join({"a", ""}), "a");
  EXPECT_EQ(posixpath::Join({"", "b"}), "b");
  EXPECT_EQ(posixpath::Join({"/", "a"}), "/a");
  EXPECT_EQ(posixpath::Join({"/", ""}), "/");
  EXPECT_EQ(posixpath::Join({"a/", "b"}), "a/b");
  // The elements are joined first and cleaned as a whole: "a/b/../../../c" loses a and b, and one
  // ".." is left over.
  EXPECT_EQ(posixpath::Join({"a", "b/../../..", "c"}), "../c");
  EXPECT_EQ(posixpath::Join("a/", ""), "a");

  struct SplitCase {
    const char* p;
    const char* dir;
    const char* file;
  };
  // Split cuts right after the last slash and cleans nothing, so dir followed by file spells the
  // input again.
  for (const auto& c : {SplitCase{"a/b", "a/", "b"}, SplitCase{"a/b/", "a/b/", ""}, SplitCase{"a/", "a/", ""},
                        SplitCase{"a", "", "a"}, SplitCase{"/", "/", ""}, SplitCase{"", "", ""}}) {
    auto [dir, file] = posixpath::Split(c.p);
    EXPECT_EQ(dir, c.dir) << c.p;
    EXPECT_EQ(file, c.file) << c.p;
  }

  // Trailing slashes are ignored before the last element is taken. A path of slashes alone gives
  // "/", an empty one ".".
  const Pair bases[] = {{"", "."},        {".", "."},       {"/.", "."},       {"/", "/"},
                        {"////", "/"},    {"x/", "x"},      {"abc", "abc"},    {"abc/def", "def"},
                        {"a/b/.x", ".x"}, {"a/b/c.", "c."}, {"a/b/c.x", "c.x"}};
  for (const auto& c : bases) EXPECT_EQ(posixpath::Base(c.in), c.want) << c.in;

  // This is Split's directory part after cleaning. "x/" therefore gives "x", because the cut falls
  // after the slash, and "abc" has an empty directory part that becomes ".".
  const Pair dirs[] = {
      {"", "."},         {".", "."},        {"/.", "/"},  {"/", "/"},         {"////", "/"},
      {"/foo", "/"},     {"x/", "x"},       {"abc", "."}, {"abc/def", "abc"}, {"abc////def", "abc"},
      {"a/b/.x", "a/b"}, {"a/b/c.x", "a/b"}};
  for (const auto& c : dirs) EXPECT_EQ(posixpath::Dir(c.in), c.want) << c.in;

  // The extension starts at the last dot of the last element. A dot in a folder name doesn't
  // count, and ".bashrc" is all extension.
  const Pair exts[] = {{"path.go", ".go"}, {"path.pb.go", ".go"},  {"a.dir/b", ""}, {"a.dir/b.go", ".go"},
                       {"a.dir/", ""},     {".bashrc", ".bashrc"}, {"", ""}};
  for (const auto& c : exts) EXPECT_EQ(posixpath::Ext(c.in), c.want) << c.in;

  EXPECT_TRUE(posixpath::IsAbs("/"));
  EXPECT_TRUE(posixpath::IsAbs("/a"));
  EXPECT_FALSE(posixpath::IsAbs(""));
  EXPECT_FALSE(posixpath::IsAbs("a/b"));
  EXPECT_FALSE(posixpath::IsAbs("C:\\x"));
}

// One row for Rel: want is the path that leads from base to targ. Both the POSIX and the Windows
// table use it.
struct RelCase {
  const char* base;
  const char* targ;
  const char* want;  // "err" for an error
};

TEST(PosixPath, Rel) {
  // Shared leading elements drop out, then each element left in base becomes a ".." and the rest
  // of targ follows. From "a/b/c" to "a/c/d" only a is shared, which gives "../.." and then "c/d".
  // Elements are compared whole, so "ab/cd" and "ab/cde" share just "ab".
  const RelCase cases[] = {
      {"a/b", "a/b", "."},
      {"a/b/.", "a/b", "."},
      {"./a/b", "a/b", "."},
      {"ab/cd", "ab/cde", "../cde"},
      {"ab/cd", "ab/c", "../c"},
      {"a/b", "a/b/c/d", "c/d"},
      {"a/b", "a/b/../c", "../c"},
      {"a/b/../c", "a/b", "../b"},
      {"a/b/c", "a/c/d", "../../c/d"},
      {"a/b", "c/d", "../../c/d"},
      {"a/b/c/d", "a/b", "../.."},
      {"a/b/c/d/", "a/b/", "../.."},
      {"../../a/b", "../../a/b/c/d", "c/d"},
      {"/a/b", "/a/b", "."},
      {"/ab/cd", "/ab/cde", "../cde"},
      {"/a/b", "/c/d", "../../c/d"},
      {"/../../a/b", "/../../a/b/c/d", "c/d"},
      {"/", "/a/b", "a/b"},
      {".", "a/b", "a/b"},
      {".", "..", ".."},
      {"..", ".", "err"},
      {"..", "a", "err"},
      {"../..", "..", "err"},
      {"a", "/a", "err"},
      {"/a", "a", "err"},
  };
  for (const auto& c : cases) {
    auto r = posixpath::Rel(c.base, c.targ);
    // No relative path exists when one side is rooted and the other is not, or when base climbs
    // higher than targ: the way back down from ".." needs a folder name that the text doesn't
    // hold.
    if (std::string(c.want) == "err") {
      ASSERT_FALSE(r.has_value()) << c.base << " " << c.targ;
      EXPECT_EQ(r.error().Message(), std::string("Rel: can't make ") + c.targ + " relative to " + c.base);
    } else {
      ASSERT_TRUE(r.has_value()) << c.base << " " << c.targ << ": " << r.error().Message();
      EXPECT_EQ(*r, c.want) << c.base << " " << c.targ;
    }
  }
}

TEST(WinPath, Clean) {
  // The volume is set apart and only the rest is cleaned, so ".." can't climb out of a drive root
  // or a share: "\\host\share\foo\..\..\..\..\bar" ends as "\\host\share\bar". A bare "c:" becomes
  // "c:.", the current folder of that drive, which is not its root. Slashes come out as
  // backslashes.
  const Pair cases[] = {
      {"", "."},
      {"c:", "c:."},
      {"c:\\", "c:\\"},
      {"c:\\abc", "c:\\abc"},
      {"c:abc\\..\\..\\.\\.\\..\\def", "c:..\\..\\def"},
      {"c:\\abc\\def\\..\\..", "c:\\"},
      {"c:\\..\\abc", "c:\\abc"},
      {"c:..\\abc", "c:..\\abc"},
      {"c:\\b:\\..\\..\\..\\d", "c:\\d"},
      {"C:a\\..\\..\\b", "C:..\\b"},
      {"\\", "\\"},
      {"/", "\\"},
      {"a/b/c", "a\\b\\c"},
      {"\\\\i\\..\\c$", "\\\\i\\..\\c$"},
      {"\\\\host\\share\\foo\\..\\bar", "\\\\host\\share\\bar"},
      {"//host/share/foo/../baz", "\\\\host\\share\\baz"},
      {"\\\\host\\share\\foo\\..\\..\\..\\..\\bar", "\\\\host\\share\\bar"},
      {"\\\\host\\share\\..", "\\\\host\\share\\"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"\\\\.\\C:\\a\\..\\..\\..\\..\\bar", "\\\\.\\C:\\bar"},
      {"\\\\.\\C:\\\\\\\\a", "\\\\.\\C:\\a"},
      {"\\\\a\\b\\..\\c", "\\\\a\\b\\c"},
      {".\\c:", ".\\c:"},
      {".\\c:\\foo", ".\\c:\\foo"},
      {".\\c:foo", ".\\c:foo"},
      {"//abc", "\\\\abc"},
      {"///abc", "\\\\\\abc"},
      {"//abc//", "\\\\abc\\\\"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\a"},
      // A relative path never becomes one with a volume or a device prefix.
      {"a/../c:", ".\\c:"},
      {"a\\..\\c:", ".\\c:"},
      {"a/../c:/a", ".\\c:\\a"},
      {"a/../../c:", "..\\c:"},
      {"foo:bar", "foo:bar"},
      {"/a/../??"
       "/a",
       "\\.\\?"
       "?\\a"},
  };
  for (const auto& c : cases) EXPECT_EQ(winpath::Clean(c.in), c.want) << c.in;
}

TEST(WinPath, VolumeName) {
  // A volume is a drive, a host with its share, or a device prefix with its name; under a UNC
  // device it takes in host and share as well. With three leading backslashes the host is empty,
  // so "\\\host\share" stops after "host". The result has backslashes even where the input has
  // slashes.
  const Pair cases[] = {
      {"c:/foo/bar", "c:"},
      {"c:", "c:"},
      {"2:", "2:"},
      {"", ""},
      {"\\\\\\host", "\\\\\\host"},
      {"\\\\\\host\\share", "\\\\\\host"},
      {"\\\\host", "\\\\host"},
      {"//host", "\\\\host"},
      {"\\\\host\\", "\\\\host\\"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"//host/share/", "\\\\host\\share"},
      {"\\\\host\\share\\foo\\..\\bar", "\\\\host\\share"},
      {"//.", "\\\\."},
      {"//./", "\\\\.\\"},
      {"//./NUL", "\\\\.\\NUL"},
      {"//?/NUL", "\\\\?\\NUL"},
      {"/?"
       "?/NUL",
       "\\?"
       "?\\NUL"},
      {"//./a/b", "\\\\.\\a"},
      {"//./C:/a/b/c", "\\\\.\\C:"},
      {"//./UNC/host/share/a/b/c", "\\\\.\\UNC\\host\\share"},
      {"//./UNC/host", "\\\\.\\UNC\\host"},
      {"//./UNC", "\\\\.\\UNC"},
      {"\\\\?\\x", "\\\\?\\x"},
      {"\\foo", ""},
      {"foo", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(winpath::VolumeName(c.in), c.want) << c.in;
}

TEST(WinPath, IsAbs) {
  struct Case {
    const char* p;
    bool abs;
  };
  // Absolute needs both a volume and a rooted path. "\Windows" still depends on the current drive,
  // and "c:a\b" on the current folder of drive c. A bare "\\host\share" is absolute without a
  // further separator.
  const Case cases[] = {{"C:\\", true},
                        {"c\\", false},
                        {"c::", false},
                        {"c:", false},
                        {"/", false},
                        {"\\", false},
                        {"\\Windows", false},
                        {"c:a\\b", false},
                        {"c:\\a\\b", true},
                        {"c:/a/b", true},
                        {"\\\\host\\share", true},
                        {"\\\\host\\share\\foo", true},
                        {"//host/share/foo/bar", true},
                        {"\\\\?\\a\\b\\c", true},
                        {"\\??\\a\\b\\c", true},
                        {"", false}};
  for (const auto& c : cases) EXPECT_EQ(winpath::IsAbs(c.p), c.abs) << c.p;
}

TEST(WinPath, Join) {
  struct Case {
    std::vector<std::string_view> elems;
    const char* want;
  };
  // No separator goes in after a bare drive: "C:" and "a" make "C:a", since "C:\a" would be
  // another place. Joining to a lone root must not create a volume either, so "\" with "\\a\b" and
  // "c" gives "\a\b\c" and not a share on host a.
  const Case cases[] = {
      {{"directory", "file"}, "directory\\file"},
      {{"C:\\Windows\\", "System32"}, "C:\\Windows\\System32"},
      {{"C:\\Windows\\", ""}, "C:\\Windows"},
      {{"C:\\", "Windows"}, "C:\\Windows"},
      {{"C:", "a"}, "C:a"},
      {{"C:", "a\\b"}, "C:a\\b"},
      {{"C:", "", "b"}, "C:b"},
      {{"C:", ""}, "C:."},
      {{"C:", "\\a"}, "C:\\a"},
      {{"C:.", "a"}, "C:a"},
      {{"C:a", "b", "d"}, "C:a\\b\\d"},
      {{"\\\\host\\share", "foo"}, "\\\\host\\share\\foo"},
      {{"//host/share", "foo/bar"}, "\\\\host\\share\\foo\\bar"},
      {{"\\"}, "\\"},
      {{"\\", ""}, "\\"},
      {{"\\", "a"}, "\\a"},
      {{"\\\\", "a"}, "\\\\a"},
      {{"\\", "\\\\a\\b", "c"}, "\\a\\b\\c"},
      {{"\\\\a\\", "b", "c"}, "\\\\a\\b\\c"},
      {{"//", "a"}, "\\\\a"},
      {{"a:\\b\\c", "x\\..\\y:\\..\\..\\z"}, "a:\\b\\z"},
      {{"\\", "??\\a"},
       "\\.\\?"
       "?\\a"},
      {{"", ""}, ""},
  };
  for (const auto& c : cases) {
    std::string got;
    // A braced list has its length fixed in the source, so each row length needs its own call. A
    // row of four elements would leave got empty until a case is added here.
    switch (c.elems.size()) {
      case 1:
        got = winpath::Join({c.elems[0]});
        break;
      case 2:
        got = winpath::Join({c.elems[0], c.elems[1]});
        break;
      case 3:
        got = winpath::Join({c.elems[0], c.elems[1], c.elems[2]});
        break;
    }
    EXPECT_EQ(got, c.want) << c.elems[0];
  }
}

TEST(WinPath, SplitBaseDirExt) {
  struct SplitCase {
    const char* p;
    const char* dir;
    const char* file;
  };
  // The volume always stays in dir, so "//host/share" has no file part. The separators keep the
  // form they had in the input.
  for (const auto& c :
       {SplitCase{"c:", "c:", ""}, SplitCase{"c:/", "c:/", ""}, SplitCase{"c:/foo", "c:/", "foo"},
        SplitCase{"c:/foo/bar", "c:/foo/", "bar"}, SplitCase{"//host/share", "//host/share", ""},
        SplitCase{"//host/share/foo", "//host/share/", "foo"},
        SplitCase{"\\\\host\\share\\", "\\\\host\\share\\", ""}, SplitCase{"c:foo", "c:", "foo"}}) {
    auto [dir, file] = winpath::Split(c.p);
    EXPECT_EQ(dir, c.dir) << c.p;
    EXPECT_EQ(file, c.file) << c.p;
  }
  // The volume is taken off first. If only separators remain the answer is a single backslash, and
  // for "c:." it is the dot.
  const Pair bases[] = {{"c:\\", "\\"},
                        {"c:.", "."},
                        {"c:\\a\\b", "b"},
                        {"c:a\\b", "b"},
                        {"\\\\host\\share\\", "\\"},
                        {"\\\\host\\share\\a", "a"},
                        {"a/b/", "b"},
                        {"", "."}};
  for (const auto& c : bases) EXPECT_EQ(winpath::Base(c.in), c.want) << c.in;
  // The volume stays in front of the cleaned folder. "c:a\b" gives the drive-relative "c:a", and
  // the parent of a share's root is that root itself.
  const Pair dirs[] = {{"c:\\", "c:\\"},
                       {"c:.", "c:."},
                       {"c:\\a\\b", "c:\\a"},
                       {"c:a\\b", "c:a"},
                       {"c:a\\b\\c", "c:a\\b"},
                       {"\\\\host\\share", "\\\\host\\share"},
                       {"\\\\host\\share\\", "\\\\host\\share\\"},
                       {"\\\\host\\share\\a", "\\\\host\\share\\"},
                       {"\\\\host\\share\\a\\b", "\\\\host\\share\\a"},
                       {"//host/share/a", "\\\\host\\share\\"},
                       {"\\\\\\\\", "\\\\\\\\"}};
  for (const auto& c : dirs) EXPECT_EQ(winpath::Dir(c.in), c.want) << c.in;
  // A backslash ends an element here, so the dot belongs to the folder name and b has no
  // extension.
  EXPECT_EQ(winpath::Ext("a.dir\\b"), "");
  EXPECT_EQ(winpath::Ext("a.dir/b.txt"), ".txt");
  EXPECT_EQ(winpath::ToSlash("a\\b/c"), "a/b/c");
  EXPECT_EQ(winpath::FromSlash("a\\b/c"), "a\\b\\c");
}

TEST(WinPath, Rel) {
  // Names are compared without regard to case, and the result keeps targ's spelling. Different
  // drives, or an absolute path against a relative one, have no relative path between them.
  const RelCase cases[] = {
      {"C:a\\b\\c", "C:a/b/d", "..\\d"},
      {"C:\\", "D:\\", "err"},
      {"C:", "D:", "err"},
      {"C:\\Projects", "c:\\projects\\src", "src"},
      {"C:\\Projects", "c:\\projects", "."},
      {"C:\\Projects\\a\\..", "c:\\projects", "."},
      {"\\\\host\\share", "\\\\host\\share\\file.txt", "file.txt"},
      {"C:\\a\\b", "C:\\a\\c\\d", "..\\c\\d"},
      {"C:\\a", "d", "err"},
  };
  for (const auto& c : cases) {
    auto r = winpath::Rel(c.base, c.targ);
    if (std::string(c.want) == "err") {
      EXPECT_FALSE(r.has_value()) << c.base << " " << c.targ;
    } else {
      ASSERT_TRUE(r.has_value()) << c.base << " " << c.targ << ": " << r.error().Message();
      EXPECT_EQ(*r, c.want) << c.base << " " << c.targ;
    }
  }
}

TEST(WinPath, EqualFold) {
  EXPECT_TRUE(winpath::EqualFold("C:\\Users\\Ann", "c:\\USERS\\ann"));
  EXPECT_TRUE(winpath::EqualFold("\xC3\x84rger", "\xC3\xA4RGER"));  // Ärger / äRGER
  // The literals are cut before "d" and "D" because a hex escape swallows every hex digit after
  // it: "\xB3d" would be one oversized escape.
  EXPECT_TRUE(
      winpath::EqualFold("\xC5\x81\xC3\xB3"
                         "d\xC5\xBA",
                         "\xC5\x82\xC3\x93"
                         "D\xC5\xB9"));  // Łódź
  EXPECT_FALSE(winpath::EqualFold("abc", "abd"));
  EXPECT_FALSE(winpath::EqualFold("abc", "abcd"));
  // These two differ by 0x20 in the last byte, 97 and B7, just as Ä and ä do with 84 and A4.
  // Folding by a fixed distance would wrongly match them.
  EXPECT_FALSE(winpath::EqualFold("\xC3\x97", "\xC3\xB7"));  // × is not the capital of ÷
}

TEST(WinPath, ReservedNames) {
  // Case, an extension, a stream name and trailing dots or spaces don't free a reserved name, and
  // only the last element counts. The escaped bytes are the superscript digits 1 and 2, which
  // count as port numbers.
  for (const char* name :
       {"CON", "con", "PRN", "AUX", "NUL", "nul.txt", "COM1", "com9", "LPT1", "lpt3.log", "NUL ", "CON.",
        "aux:stream", "COM\xC2\xB9", "LPT\xC2\xB2", "CONIN$", "conout$", "C:\\dir\\NUL", "dir/aux.c"}) {
    EXPECT_TRUE(winpath::IsReservedName(name)) << name;
  }
  // COM0 and COM10 fall outside the single digits 1 to 9, "nul\x" ends in x, and in "a.con" the
  // word is merely the extension. The escaped bytes here are an acute accent, not a digit.
  for (const char* name :
       {"CONSOLE", "COM0", "COM10", "LPT", "NULL", "xnul", "nul\\x", "a.con", "", "COM\xC2\xB4"}) {
    EXPECT_FALSE(winpath::IsReservedName(name)) << name;
  }
}

TEST(FilePath, PosixFacade) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX rules of the platform façade; Windows: filepath_windows_test.cpp";
#endif
  EXPECT_EQ(filepath::kSeparator, '/');
  EXPECT_EQ(filepath::Clean("a//b/../c"), "a/c");
  EXPECT_EQ(filepath::Join("a", "b"), "a/b");
  // Colon and backslash are ordinary characters in a POSIX name, so there is no volume, and below
  // there is nothing to convert.
  EXPECT_EQ(filepath::VolumeName("C:\\x"), "");
  EXPECT_EQ(filepath::ToSlash("a\\b"), "a\\b");
  auto wd = WorkingDir();
  ASSERT_TRUE(wd.has_value());
  // A relative path is put behind the working folder and cleaned: "x/../y" leaves just y.
  EXPECT_EQ(*filepath::Abs("x/../y"), filepath::Join(*wd, "y"));
  EXPECT_EQ(*filepath::Abs("/a/./b/"), "/a/b");
  EXPECT_TRUE(filepath::Equal("/a/b/", "/a/./b"));
  EXPECT_FALSE(filepath::Equal("/a/B", "/a/b"));
}

TEST(FilePath, Within) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX rules of the platform façade; Windows: filepath_windows_test.cpp";
#endif
  struct Case {
    const char* root;
    const char* p;
    bool within;
  };
  // The root counts as within itself. Elements are compared whole, so "/a/bc" is outside "/a/b",
  // and ".." is resolved first: "/a/b/../c" is really "/a/c". A relative root never contains an
  // absolute path in these rows.
  const Case cases[] = {
      {"/a/b", "/a/b", true},    {"/a/b", "/a/b/c", true}, {"/a/b/", "/a/b/c/../d", true},
      {"/a/b", "/a/bc", false},  {"/a/b", "/a", false},    {"/a/b", "/a/b/../c", false},
      {"/", "/anything", true},  {".", "a/b", true},       {".", "../a", false},
      {".", "/a", false},        {"a", "a/b", true},       {"a", "b", false},
      {"/a/B", "/a/b/c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(filepath::Within(c.root, c.p), c.within) << c.root << " " << c.p;
}

}  // namespace
}  // namespace base
