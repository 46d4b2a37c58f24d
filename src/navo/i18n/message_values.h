// Internal to the message formatter: converting argument values to numbers and text, and the
// number and date formatting of message arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "navo/i18n/message.h"
#include "navo/i18n/number_format.h"

namespace navo::i18n {

// A value read as a decimal number: its text and whether its written fraction digits are
// significant (strings and Operands are exact; integers and floats are not).
struct DecimalNumber {
  std::string text;
  bool exact = false;
};

std::optional<DecimalNumber> toNumber(const Value& v);
// The plain text of a value for the formatting locale.
std::string valueString(std::string_view locale, const Value& v);
// The key a select argument compares with its cases.
std::string selectKey(const Value& v);
// The text of a value of no listed kind.
std::string genericText(const Value& v);
// The decimal text d with a plural offset taken off, exactly.
std::string takeOffset(const std::string& d, int64_t offset);

// The options of a style: an ICU number skeleton ("::" and words) or a single token.
NumberOptions messageNumberOptions(std::string_view text, bool exact, std::string_view style);
std::string formatMessageNumber(std::string_view locale, std::string_view text, bool exact, std::string_view style);
// A date or time argument: a point in time in the kind ("date", "time", "datetime") and style;
// any other value gives its plain text.
std::string formatMessageTime(std::string_view locale, const Value& v, std::string_view kind, std::string_view style);

}  // namespace navo::i18n
