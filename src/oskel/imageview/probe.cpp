// Image sizes from headers alone: each format's header is read at fixed offsets (JPEG by walking
// its markers to the first frame header), so an oversized picture is refused before decoding.
#include <cstring>

#include "oskel/imageview/imageview.h"

namespace oskel::imageview {

namespace {

// These readers check no bounds, so callers test the size first. The bytes 01 00 read as 256 with
// be16 and as 1 with le16.
uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }
uint32_t le16(const uint8_t* p) { return (uint32_t{p[1]} << 8) | p[0]; }
uint32_t le24(const uint8_t* p) { return le16(p) | (uint32_t{p[2]} << 16); }
uint32_t le32(const uint8_t* p) { return le24(p) | (uint32_t{p[3]} << 24); }

bool starts(std::span<const uint8_t> d, const char* magic, size_t at = 0) {
  size_t n = std::strlen(magic);
  return d.size() >= at + n && std::memcmp(d.data() + at, magic, n) == 0;
}

base::Result<HeaderSize> truncated(const char* format) {
  return base::Fail(std::string(format) + ": truncated header");
}

// The 8-byte signature and a 4-byte chunk length put "IHDR" at offset 12, with the big-endian
// width at 16 and height at 20, hence the 24 bytes required.
base::Result<HeaderSize> png(std::span<const uint8_t> d) {
  if (d.size() < 24) return truncated("png");
  if (!starts(d, "IHDR", 12)) return base::Fail("png: invalid format: missing IHDR chunk");
  return HeaderSize{"png", be32(d.data() + 16), be32(d.data() + 20)};
}

base::Result<HeaderSize> gif(std::span<const uint8_t> d) {
  if (d.size() < 10) return truncated("gif");
  return HeaderSize{"gif", le16(d.data() + 6), le16(d.data() + 8)};
}

base::Result<HeaderSize> bmp(std::span<const uint8_t> d) {
  if (d.size() < 18) return truncated("bmp");
  // The field after the 14-byte file header is the info header's own size, which selects the
  // layout: 12 has unsigned 16-bit sides, 40 or more has signed 32-bit ones.
  uint32_t dib = le32(d.data() + 14);
  if (dib == 12) {
    if (d.size() < 22) return truncated("bmp");
    return HeaderSize{"bmp", le16(d.data() + 18), le16(d.data() + 20)};
  }
  if (dib < 40) return base::Fail("bmp: unsupported header");
  if (d.size() < 26) return truncated("bmp");
  int32_t w = static_cast<int32_t>(le32(d.data() + 18));
  // The height is widened before it is negated because -2147483648 has no positive int32_t
  // counterpart. A negative width is passed on as it is, and LoadBytes refuses it.
  int32_t h = static_cast<int32_t>(le32(d.data() + 22));
  // A negative height marks rows stored top-down; the picture's height is its magnitude.
  int64_t hh = h < 0 ? -int64_t{h} : int64_t{h};
  return HeaderSize{"bmp", w, hh};
}

base::Result<HeaderSize> webp(std::span<const uint8_t> d) {
  if (d.size() < 16) return truncated("webp");
  const uint8_t* p = d.data();
  if (starts(d, "VP8 ", 12)) {
    if (d.size() < 30) return truncated("webp");
    if (p[23] != 0x9d || p[24] != 0x01 || p[25] != 0x2a) return base::Fail("webp: invalid format");
    // Only the low 14 bits of each field are the size; the top two are a scaling hint and must be
    // masked off.
    return HeaderSize{"webp", le16(p + 26) & 0x3fff, le16(p + 28) & 0x3fff};
  }
  if (starts(d, "VP8L", 12)) {
    if (d.size() < 25) return truncated("webp");
    if (p[20] != 0x2f) return base::Fail("webp: invalid format");
    // Both sides are stored minus one in adjacent 14-bit fields: 200 x 100 is 199 | 99 << 14 =
    // 0x18C0C7.
    uint32_t bits = le32(p + 21);
    return HeaderSize{"webp", (bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  if (starts(d, "VP8X", 12)) {
    if (d.size() < 30) return truncated("webp");
    return HeaderSize{"webp", int64_t{le24(p + 24)} + 1, int64_t{le24(p + 27)} + 1};
  }
  return base::Fail("webp: invalid format");
}

base::Result<HeaderSize> jpeg(std::span<const uint8_t> d) {
  // ProbeSize has already matched the two-byte start marker, so the walk begins after it.
  size_t i = 2;
  while (true) {
    // Skip fill bytes up to the next marker.
    while (i < d.size() && d[i] != 0xff) i++;
    while (i < d.size() && d[i] == 0xff) i++;
    if (i >= d.size()) return truncated("jpeg");
    uint8_t m = d[i++];
    if (m == 0xd8 || m == 0x01 || (m >= 0xd0 && m <= 0xd7)) continue;  // markers without a length
    // At the end of the image or the start of scan data, no frame header can follow that this walk
    // could find.
    if (m == 0xd9 || m == 0xda) return base::Fail("jpeg: missing SOF marker");
    if (i + 2 > d.size()) return truncated("jpeg");
    // The length counts its own two bytes, and i stands on them, so adding it lands on the next
    // marker. A value below 2 could not even cover the field itself.
    uint32_t len = be16(d.data() + i);
    if (len < 2) return base::Fail("jpeg: invalid marker length");
    // C4, C8 and CC lie inside the frame header range but mark Huffman tables, a reserved code and
    // arithmetic coding settings.
    bool sof = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
    if (sof) {
      // Length (2 bytes) and precision (1) come first, then height at 3 and width at 5, so seven
      // bytes are needed and height precedes width.
      if (i + 7 > d.size()) return truncated("jpeg");
      return HeaderSize{"jpeg", be16(d.data() + i + 5), be16(d.data() + i + 3)};
    }
    // A segment that claims to run past the data leaves i beyond the end, which the next pass
    // reports as truncated.
    i += len;
  }
}

}  // namespace

base::Result<HeaderSize> ProbeSize(std::span<const uint8_t> d) {
  if (starts(d, "\x89PNG\r\n\x1a\n")) return png(d);
  if (d.size() >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return jpeg(d);
  if (starts(d, "GIF87a") || starts(d, "GIF89a")) return gif(d);
  // RIFF also wraps other formats, so the form name at offset 8 must match too.
  if (starts(d, "RIFF") && starts(d, "WEBP", 8)) return webp(d);
  if (starts(d, "BM")) return bmp(d);
  return base::Fail("image: unknown format");
}

}  // namespace oskel::imageview
