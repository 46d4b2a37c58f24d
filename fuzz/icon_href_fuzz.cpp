// libFuzzer target: icon references in page and layout text (extractIconHref of
// oskel/projectlogo). A found reference has no scheme, query or fragment and does not end in
// "/", and joining each of its candidates to a folder either is refused or stays inside the
// folder, under both path rule sets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "oskel/projectlogo/detail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace logo = oskel::projectlogo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string ref = logo::extractIconHref(text);
  if (ref.empty()) return 0;
  std::string_view name = ref;
  if (name.starts_with("/")) name.remove_prefix(1);
  if (name.empty() || name.ends_with("/")) abort();
  if (name.find("://") != std::string_view::npos || name.find_first_of("?#") != std::string_view::npos) abort();
  for (const std::string& c : logo::resolveIconHref(ref, "src/app")) {
    if (c.find("..") != std::string::npos && logo::cleanIconHref(c).empty()) abort();
    for (auto rules : {logo::Rules::kPosix, logo::Rules::kWindows}) {
      std::string folder = rules == logo::Rules::kPosix ? "/p/q" : "C:\\p\\q";
      auto joined = logo::joinInside(rules, folder, c);
      if (joined && !joined->starts_with(folder)) abort();
    }
  }
  return 0;
}
