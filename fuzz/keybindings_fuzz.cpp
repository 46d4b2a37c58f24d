// libFuzzer target: keybindings.json parsing (comments, trailing commas, entries, strokes and
// when-clauses) and lookups over whatever parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "oskel/keymap/keymap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace oskel::keymap;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string stripped = StripJSONC(text);
  if (stripped.size() > text.size()) abort();  // stripping only removes bytes
  auto map = Parse(text);
  if (!map) return 0;
  auto pred = [](std::string_view name) { return !name.empty() && name[0] < 'm'; };
  for (const Binding& b : map->Bindings) {
    if (b.Keys.empty() || b.Command.empty()) abort();
    for (const Stroke& s : b.Keys) {
      // Every parsed stroke has a label that reads back as the same stroke.
      auto back = ParseAccel(s.Accel());
      if (!back || !(*back == s)) abort();
    }
    (void)map->Lookup(b.Keys, pred);
    std::vector<Stroke> first(b.Keys.begin(), b.Keys.begin() + 1);
    auto r = map->Lookup(first, pred);
    if (r.binding && r.pending) abort();
    (void)map->Binds(b.Keys[0]);
    (void)map->Removes({b.Command});
    (void)map->Last({b.Command});
  }
  return 0;
}
