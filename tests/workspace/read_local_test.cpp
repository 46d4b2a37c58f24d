#include "workspace/read_local.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "support/temp_dir.h"

namespace workspace {
namespace {

TEST(ReadLocal, SameAnswersAsBase) {
  support::TempDir dir;
  std::string empty = dir.Write("empty", "");
  std::string exact = dir.Write("exact", std::string(100, 'x'));
  std::string over = dir.Write("over", std::string(101, 'x'));
  EXPECT_EQ(*readLocalLimit(empty, 100), "");
  EXPECT_EQ(*readLocalLimit(exact, 100), std::string(100, 'x'));
  auto big = readLocalLimit(over, 100);
  ASSERT_FALSE(big);
  EXPECT_TRUE(base::Is(big.error(), base::kTooLarge));
  EXPECT_EQ(readLocalLimit(over, 0)->size(), 101u);
  auto missing = readLocalLimit(dir.Join("none"), 100);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), base::kNotExist));
  ASSERT_EQ(::mkfifo(dir.Join("fifo").c_str(), 0600), 0);
  auto fifo = readLocalLimit(dir.Join("fifo"), 100);  // does not block
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().Message(), base::ReadFileLimit(dir.Join("fifo"), 100).error().Message());
}

// Small files are read, large ones mapped: both give base::ReadFile's bytes and errors, and a
// mapped file keeps its bytes after being replaced by a rename.
// A file read by name from its folder held open gives what the quick read by its whole path
// gives, whatever the entry is; so does a folder that cannot be held (a link to a folder).
TEST(ReadLocal, FolderReadsAsTheWholePath) {
  support::TempDir dir;
  dir.Write("d/empty", "");
  dir.Write("d/exact", std::string(100, 'x'));
  dir.Write("d/over", std::string(101, 'x'));
  dir.Write("d/run", "#!/bin/sh\n");
  ASSERT_TRUE(base::Chmod(dir.Join("d/run"), 0751));
  ASSERT_TRUE(base::MakeDirAll(dir.Join("d/sub")));
  ASSERT_TRUE(base::Symlink(dir.Join("d/exact"), dir.Join("d/link")));
  ASSERT_EQ(::mkfifo(dir.Join("d/fifo").c_str(), 0600), 0);
  ASSERT_TRUE(base::Symlink(dir.Join("d"), dir.Join("linked")));
  for (const char* folder : {"d", "linked"}) {
    LocalFolder held(dir.Join(folder));
    for (const char* name : {"empty", "exact", "over", "run", "sub", "link", "fifo", "none"}) {
      std::string path = dir.Join(std::string(folder) + "/" + name);
      uint32_t wantMode = 1, gotMode = 1;
      std::string want = "?", got = "?";
      bool wanted = readLocalQuick(path, 100, wantMode, want);
      EXPECT_EQ(held.ReadQuick(path, name, 100, gotMode, got), wanted) << folder << "/" << name;
      EXPECT_EQ(got, want) << folder << "/" << name;
      EXPECT_EQ(gotMode, wantMode) << folder << "/" << name;
    }
  }
  uint32_t mode = 0;
  std::string data;
  ASSERT_TRUE(LocalFolder(dir.Join("d")).ReadQuick(dir.Join("d/run"), "run", 100, mode, data));
  EXPECT_EQ(mode, 0751u);
  EXPECT_EQ(data, "#!/bin/sh\n");
}

TEST(ReadLocal, WholeFileSameAnswersAsBase) {
  support::TempDir dir;
  std::string large(5 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4096);
  struct Case {
    std::string name, data;
  };
  for (const Case& c : {Case{"empty", ""}, Case{"small", "abc\0\r\n"}, Case{"large", large},
                        Case{"large-odd", large.substr(1)}}) {
    std::string path = dir.Write(c.name, c.data);
    auto unpopulated = readWholeFile(path, false);
    ASSERT_TRUE(unpopulated) << c.name;
    EXPECT_EQ(unpopulated->Text(), c.data) << c.name;
    auto f = readWholeFile(path);
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(f->Text(), c.data) << c.name;
    // Small files are read into memory.
    if (c.data.size() < 100) {
      EXPECT_FALSE(f->Mapped()) << c.name;
    }
    WholeFile moved = std::move(*f);
    EXPECT_EQ(moved.Text(), c.data) << c.name;
    ASSERT_TRUE(base::WriteFileAtomic(path, "replaced", {}));
    EXPECT_EQ(moved.Text(), c.data) << c.name;
    WholeFile assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.Text(), c.data) << c.name;
  }
  for (std::string path : {dir.Join("none"), dir.Path()}) {
    for (bool populate : {true, false}) {
      auto f = readWholeFile(path, populate);
      ASSERT_FALSE(f) << path;
      EXPECT_EQ(f.error().Message(), base::ReadFile(path).error().Message());
    }
  }
}

#ifdef __linux__
// The resident file pages of this process (RssFile), in bytes.
int64_t residentFileBytes() {
  auto status = base::ReadFile("/proc/self/status");
  if (!status) return -1;
  size_t at = status->find("RssFile:");
  if (at == std::string::npos) return -1;
  return std::stoll(status->substr(at + 8)) * 1024;
}

// A mapped file's pages let go are no longer the process's memory, and the text reads the same
// bytes after, touched again; a part outside the text or a file read into memory is left alone.
TEST(ReadLocal, WholeFileReleasedPagesComeBackAsTheyWere) {
  support::TempDir dir;
  std::string bytes(size_t{16} << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  std::string path = dir.Write("big", bytes);
  auto f = readWholeFile(path);
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_EQ(f->Text(), bytes);  // every page touched
  const int64_t held = residentFileBytes();
  f->Release(f->Text());
  const int64_t released = residentFileBytes();
  ASSERT_GE(held, 0);
  // Sixteen megabytes mapped and read: most of them were resident, and went.
  EXPECT_LT(released, held - int64_t{8 << 20}) << held << " " << released;
  EXPECT_EQ(f->Text(), bytes);
  f->Release(std::string_view(bytes));  // not its text: nothing happens
  EXPECT_EQ(f->Text(), bytes);

  std::string small = dir.Write("small", "a few bytes");
  auto g = readWholeFile(small);
  ASSERT_TRUE(g) << g.error().Message();
  g->Release(g->Text());
  EXPECT_EQ(g->Text(), "a few bytes");
}

// Texts of files lying one after another, each let go once read: with parts smaller than a page,
// Release lets hardly any page go, ReleaseRead those of the parts read before as well (which
// faulting the next part in may map again), and the text reads the same after.
TEST(ReadLocal, WholeFileReleasingReadPartsLeavesTheTextBehindThemGone) {
  support::TempDir dir;
  std::string bytes(size_t{16} << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 3 + i / 4096);
  std::string path = dir.Write("big", bytes);
  auto f = readWholeFile(path, false);
  ASSERT_TRUE(f) << f.error().Message();
  ASSERT_TRUE(f->Mapped());
  constexpr size_t kPart = 4000;  // less than a page
  auto walk = [&](bool read) {
    const std::string_view text = f->Text();
    for (size_t at = 0; at < text.size(); at += kPart) {
      std::string_view part = text.substr(at, kPart);
      ASSERT_EQ(part, std::string_view(bytes).substr(at, kPart));
      read ? f->ReleaseRead(part) : f->Release(part);
    }
  };
  ASSERT_EQ(f->Text(), bytes);
  const int64_t held = residentFileBytes();
  ASSERT_GE(held, 0);
  walk(false);
  EXPECT_GT(residentFileBytes(), held - int64_t{4 << 20}) << held;
  walk(true);
  EXPECT_LT(residentFileBytes(), held - int64_t{12 << 20}) << held;
  EXPECT_EQ(f->Text(), bytes);
  f->ReleaseRead(std::string_view(bytes));  // not its text: nothing happens
  EXPECT_EQ(f->Text(), bytes);
}

// Mapped without populating, a file's cached pages become the process's only as they are touched;
// populated, they all are at once.
TEST(ReadLocal, WholeFileUnpopulatedMapsPagesAsTouched) {
  support::TempDir dir;
  std::string bytes(size_t{16} << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 5 + i / 4096);
  std::string path = dir.Write("big", bytes);
  ASSERT_TRUE(base::ReadFile(path));  // every page in the cache
  const int64_t before = residentFileBytes();
  ASSERT_GE(before, 0);
  {
    auto f = readWholeFile(path, false);
    ASSERT_TRUE(f) << f.error().Message();
    EXPECT_TRUE(f->Mapped());
    const int64_t mapped = residentFileBytes();
    EXPECT_LT(mapped, before + int64_t{4 << 20}) << before << " " << mapped;
    EXPECT_EQ(f->Text().substr(0, 4096), bytes.substr(0, 4096));
    EXPECT_EQ(f->Text(), bytes);  // every page touched
    EXPECT_GT(residentFileBytes(), mapped + int64_t{8 << 20});
  }
  const int64_t unmapped = residentFileBytes();
  auto g = readWholeFile(path, true);
  ASSERT_TRUE(g) << g.error().Message();
  EXPECT_GT(residentFileBytes(), unmapped + int64_t{8 << 20});
  EXPECT_EQ(g->Text(), bytes);
}
#endif

}  // namespace
}  // namespace workspace
