// libFuzzer target: the message parser. Every input must finish; a failure must carry an offset
// inside the source and the source itself; a parsed message keeps its source, and its queries
// (arguments, cases) must run over the whole tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "navo/i18n/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = navo::i18n::ParseMessage(text);
  if (!m) {
    const auto& e = m.error();
    if (e.Offset < 0 || size_t(e.Offset) > size) abort();
    if (e.Message != text || e.Err.empty()) abort();
    return 0;
  }
  if (m->String() != text) abort();
  for (const auto& a : m->Args()) {
    if (a.Name.empty()) abort();
    (void)m->Cases(a.Name);
  }
  return 0;
}
