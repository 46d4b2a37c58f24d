// Whole streams inflated into a buffer of known size, raw and zlib, made by zlib itself: exact
// and roomy buffers, a buffer one byte short, cut and damaged streams, bytes after the stream.
// The Windows build runs the same tests on its zlib inflater.
#include <zlib.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/inflate.h"

namespace base {
namespace {

// `data` deflated by zlib at `level`, as a zlib stream or a raw one.
std::string deflated(std::string_view data, InflateFormat format, int level = Z_BEST_SPEED) {
  z_stream z{};
  EXPECT_EQ(
      deflateInit2(&z, level, Z_DEFLATED, format == InflateFormat::kZlib ? 15 : -15, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A text with long repeats (matches that overlap their own output) and bytes that do not repeat.
std::string sample() {
  std::string s;
  unsigned x = 12345;
  for (int i = 0; s.size() < (1u << 20); ++i) {
    s += std::string(99, 'x') + "\n";
    x = x * 1103515245u + 12345u;
    s += static_cast<char>(x >> 24);
    s += "line " + std::to_string(i) + "\n";
  }
  return s;
}

class InflateTest : public testing::TestWithParam<InflateFormat> {};

TEST_P(InflateTest, AWholeStreamFillsItsBuffer) {
  const std::string text = sample();
  for (int level : {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_BEST_COMPRESSION}) {
    SCOPED_TRACE(level);
    const std::string packed = deflated(text, GetParam(), level);
    std::string out(text.size(), '\0');
    Inflated r = InflateInto(GetParam(), packed, out.data(), out.size());
    ASSERT_EQ(r.status, InflateStatus::kOk);
    EXPECT_EQ(r.written, text.size());
    EXPECT_EQ(r.consumed, packed.size());
    EXPECT_EQ(out, text);
    // More room than the stream needs: it ends where it ends.
    std::string roomy(text.size() + 100, '\0');
    r = InflateInto(GetParam(), packed, roomy.data(), roomy.size());
    ASSERT_EQ(r.status, InflateStatus::kOk);
    EXPECT_EQ(r.written, text.size());
    EXPECT_EQ(std::string_view(roomy).substr(0, text.size()), text);
    // Bytes after the stream are left alone and not counted.
    r = InflateInto(GetParam(), packed + "tail", out.data(), out.size());
    ASSERT_EQ(r.status, InflateStatus::kOk);
    EXPECT_EQ(r.consumed, packed.size());
    EXPECT_EQ(out, text);
  }
}

TEST_P(InflateTest, AnEmptyStream) {
  const std::string packed = deflated("", GetParam());
  char none = 0;
  Inflated r = InflateInto(GetParam(), packed, &none, 0);
  ASSERT_EQ(r.status, InflateStatus::kOk);
  EXPECT_EQ(r.written, 0u);
  EXPECT_EQ(r.consumed, packed.size());
}

TEST_P(InflateTest, AShortBufferACutStreamAndDamageFail) {
  const std::string text = sample();
  const std::string packed = deflated(text, GetParam());
  std::string out(text.size(), '\0');
  EXPECT_EQ(InflateInto(GetParam(), packed, out.data(), text.size() - 1).status, InflateStatus::kNoSpace);
  // A cut stream fails; libdeflate may tell it as damaged or, having read on past its end, as
  // one that overflows the buffer.
  for (size_t keep : {size_t{0}, size_t{1}, packed.size() / 2, packed.size() - 1}) {
    SCOPED_TRACE(keep);
    EXPECT_NE(
        InflateInto(GetParam(), std::string_view(packed).substr(0, keep), out.data(), out.size()).status,
        InflateStatus::kOk);
  }
  // A block type that does not exist (the first block's header bits set to 11).
  std::string bad = packed;
  bad[GetParam() == InflateFormat::kZlib ? 2 : 0] |= 0x06;
  EXPECT_EQ(InflateInto(GetParam(), bad, out.data(), out.size()).status, InflateStatus::kDamaged);
  std::string notDeflate = "plain text, not deflated at all";
  EXPECT_NE(InflateInto(GetParam(), notDeflate, out.data(), out.size()).status, InflateStatus::kOk);
}

TEST(InflateZlibTest, AFailedCheckSumOrHeaderFails) {
  const std::string text = sample();
  const std::string packed = deflated(text, InflateFormat::kZlib);
  std::string out(text.size(), '\0');
  std::string sum = packed;
  sum.back() = static_cast<char>(sum.back() ^ 1);
  EXPECT_EQ(InflateInto(InflateFormat::kZlib, sum, out.data(), out.size()).status, InflateStatus::kDamaged);
  std::string head = packed;
  head[1] = static_cast<char>(head[1] ^ 1);  // the header's own check fails
  EXPECT_EQ(InflateInto(InflateFormat::kZlib, head, out.data(), out.size()).status, InflateStatus::kDamaged);
  // The raw stream inside a zlib one is not a zlib stream.
  const std::string raw = deflated(text, InflateFormat::kRaw);
  EXPECT_NE(InflateInto(InflateFormat::kZlib, raw, out.data(), out.size()).status, InflateStatus::kOk);
}

INSTANTIATE_TEST_SUITE_P(Formats, InflateTest, testing::Values(InflateFormat::kRaw, InflateFormat::kZlib));

}  // namespace
}  // namespace base
