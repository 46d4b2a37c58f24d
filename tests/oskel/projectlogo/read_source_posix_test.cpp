/*
 * Checks that readIconSource returns at most the first 64 KiB of a local file and gives an error
 * for anything that is not a regular file; it needs mkfifo, hence POSIX only.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "oskel/projectlogo/detail.h"
#include "support/temp_dir.h"

namespace oskel::projectlogo {
namespace {

TEST(ReadIconSource, LocalFilesAreCutAndSpecialFilesRefused) {
  support::TempDir dir;
  // 70004 bytes, so the cut at 65536 drops the tail.
  std::string big = dir.Write("big.html", std::string(70000, 'a') + "tail");
  auto head = readIconSource(big);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->size(), 65536u);
  std::string small = dir.Write("small.html", "<link>");
  EXPECT_EQ(readIconSource(small).value_or(""), "<link>");

  std::string fifo = dir.Join("pipe.html");
  // Opening a pipe for reading normally blocks until a writer appears, so a reader that simply
  // opened it would hang this test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto piped = readIconSource(fifo);  // refused at once, no writer needed
  ASSERT_FALSE(piped.has_value());
  EXPECT_EQ(piped.error().Message(), "the file is not a regular file");
  auto folder = readIconSource(dir.Path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().Message(), "the file is not a regular file");
  EXPECT_FALSE(readIconSource(dir.Join("missing.html")).has_value());
}

}  // namespace
}  // namespace oskel::projectlogo
