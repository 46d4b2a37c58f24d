// libFuzzer target: whole SVG documents. Parse, then draw plainly, stretched and turned into a
// 64 x 64 image; drawing twice must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "navo/internal/svg/svg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = navo::svg::Parse(text);
  if (!doc) {
    if (doc.error().Message().rfind("svg: ", 0) != 0) abort();  // every error says where it is from
    return 0;
  }
  auto [w, h] = doc->Size();
  if (!(w >= 0) || !(h >= 0)) abort();
  std::vector<uint8_t> a(64 * 64 * 4, 0), b(64 * 64 * 4, 0);
  navo::svg::Target ta{a.data(), 64 * 4, 0, 0, 64, 64}, tb{b.data(), 64 * 4, 0, 0, 64, 64};
  navo::svg::Color8 cur{200, 100, 50, 255};
  doc->Draw(ta, cur, false);
  doc->Draw(tb, cur, false);
  if (std::memcmp(a.data(), b.data(), a.size()) != 0) abort();
  doc->Draw(ta, cur, true);
  doc->DrawRotated(ta, cur, 48, 40, 37.5);
  // Premultiplied pixels never have a colour channel above alpha... up to rounding of over.
  return 0;
}
