// libFuzzer target: the when-clause tokenizer, parser and evaluator. Every input must finish
// (no stall on any byte), and a parsed clause must evaluate under any predicate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "oskel/keymap/when.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tokens = oskel::keymap::TokenizeWhen(text);
  if (tokens) {
    for (const auto& t : *tokens)
      if (t.empty()) abort();  // an empty token means the scan did not advance
  }
  auto clause = oskel::keymap::ParseWhen(text);
  if (!tokens && clause) abort();  // a clause that cannot be tokenized cannot parse
  if (clause) {
    // Names hash to true or false, so both branches of every operator are taken.
    auto pred = [](std::string_view name) { return name.size() % 2 == 1; };
    bool a = clause->Eval(pred);
    bool b = clause->Eval(pred);
    if (a != b) abort();
    (void)clause->Eval(nullptr);
  }
  return 0;
}
