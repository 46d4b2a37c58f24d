// When-clauses of keybindings: a small boolean language over context names, parsed once when the
// keybindings file is read and evaluated at every key lookup.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oskel::keymap {

// Answers whether a context name holds.
using Predicate = std::function<bool(std::string_view)>;

// One node of a parsed clause.
struct When {
  // "name", "!", "&&", "||", "==" or "!=".
  std::string op;
  // The context name for "name", "==" and "!="; empty otherwise.
  std::string name;
  // One child for "!", two or more for "&&" and "||", none otherwise.
  std::vector<When> children;

  // The clause's value. Comparisons keep no value: "==" never holds and "!=" always does.
  // Without a predicate every name is false.
  bool Eval(const Predicate& pred) const;

  bool operator==(const When&) const = default;
};

// Evaluates an optional clause: no clause always holds.
bool Eval(const When* when, const Predicate& pred);

// Parses a clause. Errors: "condition ends early", "missing )", "unexpected \"tok\"",
// "== needs a value", and "condition nests too deeply" past kMaxWhenDepth levels.
base::Result<When> ParseWhen(std::string_view text);

// Nesting limit of parentheses and "!" (deeper clauses are refused rather than overflowing the
// stack).
inline constexpr int kMaxWhenDepth = 256;

// The tokens of a clause (exposed for tests): operators, parentheses, quoted tokens with their
// quotes, and names. A lone "&", "|" or "=" is an error ("unexpected \"&\"").
base::Result<std::vector<std::string>> TokenizeWhen(std::string_view text);

}  // namespace oskel::keymap
