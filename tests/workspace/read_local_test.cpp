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

}  // namespace
}  // namespace workspace
