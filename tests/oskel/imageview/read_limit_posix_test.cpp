#include <sys/stat.h>

#include <gtest/gtest.h>

#include "oskel/imageview/imageview.h"
#include "support/temp_dir.h"

namespace oskel::imageview {
namespace {

// A pipe without a writer is refused at once instead of blocking the reader.
TEST(ReadLimit, RefusesAPipeWithoutWaiting) {
  support::TempDir dir;
  std::string fifo = dir.Join("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = ReadLimit(fifo, int64_t{32} << 20);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "image must be a regular file of at most 32 MiB");
}

}  // namespace
}  // namespace oskel::imageview
