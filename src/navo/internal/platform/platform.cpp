#include "navo/internal/platform/platform.h"

#include "base/strings.h"

namespace navo::platform {
namespace {

bool schemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

base::Status CheckExternalURL(std::string_view url) {
  auto refuse = [&] {
    return base::Failf("navo: refusing to open {}: only http, https and mailto URLs open", base::Quote(url));
  };
  for (unsigned char c : url) {
    // Control characters and blanks never belong in a URL; a shell or handler could split at them.
    if (c <= 0x20 || c == 0x7f || c == '\\') return refuse();
  }
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return refuse();
  for (size_t i = 0; i < colon; ++i) {
    if (!schemeChar(url[i], i == 0)) return refuse();
  }
  std::string scheme = base::ToLowerASCII(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if (scheme == "mailto") {
    if (rest.empty()) return refuse();
    return {};
  }
  if (scheme != "http" && scheme != "https") return refuse();
  // A hierarchical URL with a host: "//" followed by an authority that is not empty.
  if (!rest.starts_with("//")) return refuse();
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host.empty() || host.starts_with(':')) return refuse();
  return {};
}

bool PixelsWellFormed(size_t bytes, int stride, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // 64-bit products: a huge width or height cannot wrap the comparison.
  if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * 4) return false;
  return static_cast<uint64_t>(bytes) >= static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
}

}  // namespace navo::platform
