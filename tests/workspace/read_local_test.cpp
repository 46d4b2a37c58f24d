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
    auto f = readWholeFile(path);
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(f->Text(), c.data) << c.name;
    WholeFile moved = std::move(*f);
    EXPECT_EQ(moved.Text(), c.data) << c.name;
    ASSERT_TRUE(base::WriteFileAtomic(path, "replaced", {}));
    EXPECT_EQ(moved.Text(), c.data) << c.name;
    WholeFile assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.Text(), c.data) << c.name;
  }
  for (std::string path : {dir.Join("none"), dir.Path()}) {
    auto f = readWholeFile(path);
    ASSERT_FALSE(f) << path;
    EXPECT_EQ(f.error().Message(), base::ReadFile(path).error().Message());
  }
}

}  // namespace
}  // namespace workspace
