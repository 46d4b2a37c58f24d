// The disk side of documents on real folders and files: opening, re-reading and guarded saves,
// locally and through the real sshd.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "base/crypto.h"
#include "base/file.h"
#include "base/process.h"
#include "doc_helpers.h"
#include "oskel/editor/disk_text.h"
#include "oskel/editor/editor.h"
#include "oskel/remote/location.h"
#include "support/remote_host.h"
#include "support/ssh_server.h"
#include "support/temp_dir.h"

namespace oskel::editor {
namespace {

using doctest::errorOf;

// The real cmp: 0 when the file holds exactly `want`.
bool sameBytes(const std::string& path, const std::string& want) {
  support::TempDir tmp;
  std::string ref = tmp.Write("want", want);
  base::Command cmd;
  cmd.argv = {"cmp", "-s", path, ref};
  auto r = base::Run(cmd);
  return r && r->exit_code == 0;
}

TEST(Open, RealFoldersFilesAndLimits) {
  support::TempDir dir, outside;
  const std::string root = support::RealPath(dir.Path());
  ASSERT_NO_FATAL_FAILURE(doctest::writeOpenCases(dir, outside, "a\r\nb\nc\r\n"));
  std::string cut(7999, 'a');
  cut += "\xE2\x82\xAC" + std::string(100, 'b');  // a three-byte character at byte 7,999
  dir.Write("cut.txt", cut);
  struct Case {
    std::string path, want;
  } cases[] = {
      {root + "/ok.txt", ""},
      {root + "/escape/secret.txt", "file is outside the current workspace"},
      {root + "/sub/.GIT/config", "Git metadata is not editable here"},
      {root + "/link.txt", "only regular files can be edited"},
      {root + "/pipe", "only regular files can be edited"},
      {root + "/exact.txt", ""},
      {root + "/over.txt", "file is too large to open"},
      {root + "/nul7999.txt", "binary or invalid UTF-8 file"},
      {root + "/nul8000.txt", ""},
      {root + "/cut.txt", ""},
  };
  for (const auto& c : cases) {
    auto r = ReadForOpen(root, c.path);
    EXPECT_EQ(errorOf(r), c.want) << c.path;
  }
  auto ok = ReadForOpen(root, root + "/ok.txt");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text.view(), "a\nb\nc\n");
  EXPECT_TRUE(ok->crlf);
  EXPECT_EQ(base::HexEncode(ok->digest), base::Sha256Hex("a\r\nb\nc\r\n"));
  EXPECT_EQ(ok->path, root + "/ok.txt");
  // A mixed file is written back with "\r\n" after every line.
  EXPECT_EQ(EncodeSave(ok->text.view(), ok->crlf), "a\r\nb\r\nc\r\n");
  // The largest file keeps every byte; an empty one opens empty.
  auto big = ReadForOpen(root, root + "/exact.txt");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->text.size(), static_cast<size_t>(kMaxDocumentBytes));
  EXPECT_EQ(big->widest, kMaxDocumentBytes);
  dir.Write("empty.txt", "");
  auto empty = ReadForOpen(root, root + "/empty.txt");
  ASSERT_TRUE(empty) << errorOf(empty);
  EXPECT_EQ(empty->text.view(), "");
}

TEST(Open, BinaryCheckTable) {
  std::string longer(9000, 'a');
  auto at = [&](size_t pos, std::string bytes) {
    std::string s = longer;
    s.replace(pos, bytes.size(), bytes);
    return s;
  };
  struct Case {
    std::string data;
    bool binary;
  } cases[] = {
      {"", false},
      {"plain\n", false},
      {std::string("a\0b", 3), true},
      {"\xff\xfe", true},
      {at(7999, std::string(1, '\0')), true},
      {at(8000, std::string(1, '\0')), false},
      {at(7998, "\xE2\x82\xAC"), false},        // whole inside the sample
      {at(7999, "\xE2\x82\xAC"), false},        // cut after its first byte
      {at(7998, "\xF0\x9F\x98\x80"), false},    // cut after two of four bytes
      {at(7999, "\xE2\x28\xAC"), false},        // only its start byte is in the sample: left out
      {at(7998, "\xE2\x28\xAC"), true},         // cut, but its second byte is not a continuation
      {at(7998, "\xED\xA0\x80"), true},         // a surrogate's start: invalid as far as it goes
      {std::string(7999, 'a') + "\xE2", true},  // the data ends there: not cut by the sample
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(IsBinary(cases[i].data), cases[i].binary) << i;
}

TEST(Open, WidestLineIndentationAndPathRules) {
  struct Width {
    const char* text;
    int64_t want;
  } widths[] = {{"", 0},       {"abc\nde", 3}, {"\tx", 5},     {"ab\tc", 5},
                {"abcd\t", 8}, {"é日本\n", 3}, {"\xff\xfe", 2}};
  for (const auto& w : widths) EXPECT_EQ(WidestLine(w.text), w.want) << w.text;
  WidthCounter pieces;  // a character split across pieces counts once
  pieces.Write("a\xE2\x82");
  pieces.Write(
      "\xAC"
      "b");
  EXPECT_EQ(pieces.Widest(), 3);

  struct Indent {
    std::string text, path;
    IndentStyle want;
  } indents[] = {
      {"a\n  b\n    c\n  d\n", "x.py", {false, 2}},
      {"a\n    b\n        c\n", "x.txt", {false, 4}},
      {"a\n  b\n    c\na\n    b\n        c\n", "x", {false, 2}},  // 2 and 4 equally often: 2
      {"a\n\tb\n\tc\n  d\n", "x.rb", {true, 4}},                  // more tab lines, even for .rb
      {"plain\n", "main.go", {true, 4}},
      {"plain\n", "x.JSON", {false, 2}},
      {"plain\n", "/w/Makefile", {true, 4}},
      {"plain\n", "", {false, 4}},
      {"   \n\t\n", "x.ts", {false, 2}},  // blank lines change nothing
      // Only a line's first 80 characters count: 80 or 85 spaces and "b" is a blank line, 79
      // spaces and "b" an indented one.
      {"a\n" + std::string(85, ' ') + "b\n  c\n", "x.txt", {false, 2}},
      {"a\n" + std::string(80, ' ') + "b\n  c\n", "x.txt", {false, 2}},
      {"a\n" + std::string(79, ' ') + "b\n  c\n", "x.txt", {false, 4}},
      {"a\n" + std::string(79, ' ') + "\xc3\xa9\n  c\n", "x.txt", {false, 4}},
  };
  for (const auto& c : indents) EXPECT_EQ(DetectIndent(c.text, c.path), c.want) << c.text << c.path;
  EXPECT_EQ((IndentStyle{false, 4}).String(), "Spaces: 4");
  EXPECT_EQ((IndentStyle{true, 4}).String(), "Tabs");
  EXPECT_EQ((IndentStyle{true, 4}).unit(), "\t");

  // The ".." test and path comparison by each platform's rules, as pure functions.
  EXPECT_TRUE(ClimbsOut("..", false));
  EXPECT_TRUE(ClimbsOut("../x", false));
  EXPECT_FALSE(ClimbsOut("..\\x", false));  // a POSIX name
  EXPECT_FALSE(ClimbsOut("..x", false));
  EXPECT_TRUE(ClimbsOut("..\\x", true));
  EXPECT_TRUE(ClimbsOut("../x", true));
  EXPECT_FALSE(SameDiskPath("/a/B.txt", "/a/b.txt", false));
  EXPECT_TRUE(SameDiskPath("/a/./b.txt", "/a/b.txt", false));
  EXPECT_TRUE(SameDiskPath("C:\\A\\b.TXT", "c:/a/B.txt", true));
}

// The widest line counted byte by byte: a tab to the next multiple of 4, a UTF-8 sequence (or a
// stray byte) one column.
int64_t widestByBytes(std::string_view text) {
  int64_t col = 0, widest = 0;
  int pending = 0;
  for (unsigned char c : text) {
    if (pending > 0 && (c & 0xC0) == 0x80) {
      --pending;
      continue;
    }
    pending = 0;
    if (c == '\n') {
      widest = std::max(widest, col);
      col = 0;
    } else if (c == '\t') {
      col = col - col % 4 + 4;
    } else {
      ++col;
      if (c >= 0xF0 && c <= 0xF4)
        pending = 3;
      else if (c >= 0xE0 && c <= 0xEF)
        pending = 2;
      else if (c >= 0xC2 && c <= 0xDF)
        pending = 1;
    }
  }
  return std::max(widest, col);
}

TEST(Open, WidestLineOfLongMixedTextsAgreesWithTheByteRule) {
  // Long runs of plain ASCII (counted several bytes at a time) between tabs, line ends, characters
  // of two to four bytes, stray and cut sequences, at every alignment.
  const std::vector<std::string> pieces = {"a",
                                           "abcdefghijklmnopqrstuvwxyz0123456789",
                                           "\t",
                                           "\n",
                                           "\r",
                                           "é",
                                           "日本",
                                           "😀",
                                           "\xff",
                                           "\xe2\x82",
                                           "\x80",
                                           "  ",
                                           std::string(40, 'x')};
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 300);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    EXPECT_EQ(WidestLine(text), widestByBytes(text)) << round;
    // The same text fed in pieces cut anywhere, through characters too.
    WidthCounter fed;
    for (size_t at = 0; at < text.size();) {
      size_t len = std::min<size_t>(text.size() - at, 1 + rng() % 24);
      fed.Write(std::string_view(text).substr(at, len));
      at += len;
    }
    EXPECT_EQ(fed.Widest(), widestByBytes(text)) << round;
  }
}

TEST(ReadDisk, ReReadsAndDecodes) {
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  std::string p = dir.Write("a.txt", "x\r\ny");
  EXPECT_EQ(*ReadDisk(root, p), "x\r\ny");
  EXPECT_EQ(errorOf(ReadDisk(root, p, root + "/other.txt")),
            "file location changed; original buffer preserved");
  EXPECT_EQ(errorOf(ReadDisk(root, p, root + "/A.txt")), "file location changed; original buffer preserved");
  dir.Write("big.txt", std::string(kMaxDocumentBytes + 1, 'x'));
  EXPECT_EQ(errorOf(ReadDisk(root, root + "/big.txt")), "file is too large to open");
  auto d = DecodeDisk("a\r\nb\rc");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text, "a\nb\rc");  // a lone "\r" stays
  EXPECT_TRUE(d->crlf);
  EXPECT_EQ(errorOf(DecodeDisk(std::string("\0", 1))), "binary or invalid UTF-8 file");
}

class Save : public ::testing::Test {
 protected:
  void SetUp() override { root_ = support::RealPath(dir_.Path()); }
  SaveRequest request(const std::string& path, const std::string& was, const std::string& data) {
    SaveRequest r;
    r.Root = root_;
    r.Path = path;
    r.Data = data;
    r.Expected = base::Sha256Hex(was);
    r.expectedPath = path;
    return r;
  }
  support::TempDir dir_;
  std::string root_;
};

TEST_F(Save, AnotherProgramsChangeIsNeverOverwritten) {
  std::string p = dir_.Write("a.txt", "old\n");
  ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
  // Changed by another program since it was read: refused, nothing written.
  ASSERT_TRUE(base::WriteFile(p, "theirs\n"));
  EXPECT_EQ(errorOf(WriteSave(request(p, "old\n", "mine\n"))),
            "file changed on disk; save refused to preserve external changes");
  EXPECT_TRUE(sameBytes(p, "theirs\n"));
  // Unchanged: written, keeping the file's own mode.
  ASSERT_TRUE(WriteSave(request(p, "theirs\n", "mine\n")));
  EXPECT_TRUE(sameBytes(p, "mine\n"));
  EXPECT_EQ(base::Stat(p)->mode & 0777, 0600u);
  // A file that now resolves elsewhere than where it was opened.
  SaveRequest moved = request(p, "mine\n", "x");
  moved.expectedPath = root_ + "/b.txt";
  EXPECT_EQ(errorOf(WriteSave(moved)), "file location changed; save refused to protect the original scope");
  EXPECT_TRUE(sameBytes(p, "mine\n"));
}

TEST_F(Save, AChangeBetweenTheDigestCheckAndTheRenameIsRefused) {
  // The other program writes while the save is between its check and its rename; sizes equal,
  // so only the identity and time tell. The save must refuse and leave the other bytes.
  for (bool replace : {false, true}) {
    std::string p = dir_.Write("race.txt", "aaaa");
    SaveHooks hooks;
    hooks.afterDigestCheck = [&] {
      if (replace) {
        // Replaced by rename, as editors save: a new file at the path.
        std::string t = dir_.Write("other.tmp", "bbbb");
        ASSERT_EQ(::rename(t.c_str(), p.c_str()), 0);
      } else {
        struct stat st;
        ::stat(p.c_str(), &st);
        ASSERT_TRUE(base::WriteFile(p, "bbbb"));
        // Make sure the time moves even on a coarse clock.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_sec += 1;
        ::utimensat(AT_FDCWD, p.c_str(), times, 0);
      }
    };
    auto st = WriteSave(request(p, "aaaa", "mine"), hooks);
    EXPECT_EQ(errorOf(st), "file changed on disk; save refused to preserve external changes") << replace;
    EXPECT_TRUE(sameBytes(p, "bbbb")) << replace;
  }
  // No temporary file is left behind by a refused save.
  for (const auto& e : std::filesystem::directory_iterator(root_)) {
    EXPECT_EQ(e.path().filename().string().find(".oskel-"), std::string::npos) << e.path();
  }
}

// A clock whose pauses are recorded instead of slept.
class RecordingClock final : public base::Clock {
 public:
  WallTime Now() override { return WallTime(); }
  Instant Monotonic() override { return Instant(); }
  bool SleepFor(Duration d, std::stop_token) override {
    pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    return true;
  }
  std::vector<int64_t> pauses;
};

TEST_F(Save, RefusedRenamesAreRetriedWithGrowingPauses) {
  auto sharing = [](int) { return base::Status(base::Fail(base::PathError("rename", "x y", 32))); };
  struct Case {
    int failures;  // attempts whose rename fails with a sharing violation
    bool saved;
    std::vector<int64_t> pauses;
  } cases[] = {
      {0, true, {}},
      {1, true, {20}},
      {5, true, {20, 40, 60, 80, 100}},
      {6, false, {20, 40, 60, 80, 100}},
  };
  for (const auto& c : cases) {
    std::string p = dir_.Write("r.txt", "old");
    RecordingClock clock;
    SaveHooks hooks;
    hooks.clock = &clock;
    int attempts = 0;
    hooks.renameFault = [&](int attempt) -> base::Status {
      ++attempts;
      if (attempt < c.failures) return sharing(attempt);
      return base::Ok();
    };
    auto st = WriteSave(request(p, "old", "new"), hooks);
    EXPECT_EQ(st.has_value(), c.saved) << c.failures;
    EXPECT_EQ(clock.pauses, c.pauses) << c.failures;
    EXPECT_EQ(attempts, std::min(c.failures + 1, 6)) << c.failures;
    EXPECT_TRUE(sameBytes(p, c.saved ? "new" : "old")) << c.failures;
  }
  // Any other failure is returned at once.
  std::string p = dir_.Write("r.txt", "old");
  RecordingClock clock;
  SaveHooks hooks;
  hooks.clock = &clock;
  hooks.renameFault = [](int) { return base::Status(base::Fail(base::PathError("rename", "x y", EACCES))); };
  EXPECT_FALSE(WriteSave(request(p, "old", "new"), hooks));
  EXPECT_TRUE(clock.pauses.empty());
}

TEST_F(Save, KillMidSaveLeavesOldOrNewBytes) {
  const std::string oldBytes(8 << 20, 'o'), newBytes((8 << 20) + 5, 'n');
  for (int round = 0; round < 4; ++round) {
    std::string p = dir_.Write("k.txt", oldBytes);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SaveHooks hooks;
      // Tell the parent the write is about to start (round 0..1) or the rename (round 2..3).
      auto signal = [&] { (void)!::write(ready[1], "x", 1); };
      if (round < 2)
        hooks.afterDigestCheck = signal;
      else
        hooks.renameFault = [&](int) {
          signal();
          return base::Status();
        };
      auto st = WriteSave(request(p, oldBytes, newBytes), hooks);
      ::_exit(st ? 0 : 1);
    }
    ::close(ready[1]);
    char c;
    ssize_t signalled = ::read(ready[0], &c, 1);
    ::close(ready[0]);
    // Killed and reaped before any check, so that a failed one cannot leave the child running.
    ::kill(child, SIGKILL);
    int status = 0;
    pid_t reaped = ::waitpid(child, &status, 0);
    ASSERT_EQ(signalled, 1);
    ASSERT_EQ(reaped, child);
    EXPECT_TRUE(sameBytes(p, oldBytes) || sameBytes(p, newBytes)) << round;
  }
}

TEST(SaveOnHost, RemoteSaveRefusesAChangedFile) {
  ASSERT_NE(support::ConnectFixtureHost(), nullptr);
  support::TempDir dir;
  const std::string root = support::RealPath(dir.Path());
  std::string p = dir.Write("c.txt", "ask\n");
  SaveRequest req;
  req.Root = remote::Path(support::SshServer::kAlias, root);
  req.Path = remote::Path(support::SshServer::kAlias, p);
  req.Data = "mine\n";
  req.Expected = base::Sha256Hex("ask\n");
  ASSERT_TRUE(base::WriteFile(p, "theirs\n"));
  EXPECT_EQ(errorOf(WriteSave(req)), "remote file changed; save refused");
  EXPECT_TRUE(sameBytes(p, "theirs\n"));
  req.Expected = base::Sha256Hex("theirs\n");
  ASSERT_TRUE(WriteSave(req));
  EXPECT_TRUE(sameBytes(p, "mine\n"));
  // Re-reading through the host: the host's containment check refuses metadata with its own
  // message.
  dir.Write(".git/config", "x");
  EXPECT_EQ(errorOf(ReadDisk(req.Root, remote::Path(support::SshServer::kAlias, root + "/.git/config"))),
            "Git metadata is protected");
  auto back = ReadDisk(req.Root, req.Path);
  ASSERT_TRUE(back) << errorOf(back);
  EXPECT_EQ(*back, "mine\n");
}

}  // namespace
}  // namespace oskel::editor
