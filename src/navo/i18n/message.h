// Messages in a dialect of ICU MessageFormat: literal text with arguments in braces, simple and
// typed (number, date, time), and plural, selectordinal and select arguments with cases.
// ParseMessage turns a source into an immutable Message tree; Format renders it for a locale with
// a map of dynamically typed argument values and never fails. A Message may be formatted from any
// number of threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "navo/i18n/date_format.h"
#include "navo/i18n/plural.h"

namespace navo::i18n {

// ---- argument values ------------------------------------------------------------------------

// A dynamically typed argument value. The kinds formatting tells apart: none, boolean, signed and
// unsigned integers, 32- and 64-bit floats, strings, Operands (a decimal number with its visible
// fraction digits), points in time with their zone, errors (shown by their message) and values
// that bring their own text form.
class Value {
 public:
  enum class Kind : uint8_t { None, Bool, Int, Uint, Float32, Float64, String, Operands, Error, Text, Time };

  Value() = default;
  Value(bool b) : v_(b) {}                                  // NOLINT: implicit on purpose
  Value(int x) : v_(int64_t(x)) {}                          // NOLINT
  Value(long x) : v_(int64_t(x)) {}                         // NOLINT
  Value(long long x) : v_(int64_t(x)) {}                    // NOLINT
  Value(unsigned x) : v_(uint64_t(x)) {}                    // NOLINT
  Value(unsigned long x) : v_(uint64_t(x)) {}               // NOLINT
  Value(unsigned long long x) : v_(uint64_t(x)) {}          // NOLINT
  Value(float x) : v_(x) {}                                 // NOLINT
  Value(double x) : v_(x) {}                                // NOLINT
  Value(const char* s) : v_(std::string(s)) {}              // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}         // NOLINT
  Value(const Operands& o) : v_(o) {}                       // NOLINT
  Value(const base::Error& e) : v_(ErrorText{e.Message()}) {}  // NOLINT
  Value(const i18n::Time& t) : v_(t) {}                    // NOLINT: a point in time with its zone

  // A value that gives its own text form (a formatted object, an enum with a name, ...): shown
  // as that text and selected by it, never formatted as a number.
  static Value WithText(std::string text) {
    Value v;
    v.v_ = OwnText{std::move(text)};
    return v;
  }

  Kind kind() const { return Kind(v_.index()); }
  bool boolValue() const { return std::get<bool>(v_); }
  int64_t intValue() const { return std::get<int64_t>(v_); }
  uint64_t uintValue() const { return std::get<uint64_t>(v_); }
  float float32Value() const { return std::get<float>(v_); }
  double float64Value() const { return std::get<double>(v_); }
  const std::string& stringValue() const { return std::get<std::string>(v_); }
  const Operands& operandsValue() const { return std::get<Operands>(v_); }
  const i18n::Time& timeValue() const { return std::get<i18n::Time>(v_); }
  // The message of an error value or the text of a WithText value.
  const std::string& textValue() const {
    return v_.index() == size_t(Kind::Error) ? std::get<ErrorText>(v_).text : std::get<OwnText>(v_).text;
  }

 private:
  struct ErrorText {
    std::string text;
  };
  struct OwnText {
    std::string text;
  };
  std::variant<std::monostate, bool, int64_t, uint64_t, float, double, std::string, Operands, ErrorText,
               OwnText, i18n::Time>
      v_;
};

// Named argument values of one formatting call.
using Arguments = std::map<std::string, Value, std::less<>>;

// ---- the parsed tree ------------------------------------------------------------------------

enum class NodeKind : uint8_t {
  Text = 0,           // literal text
  Simple = 1,         // {name}
  Pound = 2,          // # inside a plural or selectordinal case
  Number = 3,         // {name, number[, style]}
  Date = 4,           // {name, date[, style]}
  Time = 5,           // {name, time[, style]}
  Plural = 6,         // {name, plural, ...}
  SelectOrdinal = 7,  // {name, selectordinal, ...}
  Select = 8,         // {name, select, ...}
};

struct MsgCase;

struct Node {
  NodeKind kind = NodeKind::Text;
  std::string text;    // the literal text, or the argument name
  std::string style;   // number, date and time arguments
  int64_t offset = 0;  // plural and selectordinal arguments
  std::vector<MsgCase> cases;
};

struct MsgCase {
  std::string key;  // a plural category, a select key, or "=" and the number as written
  Operands exact;   // the operands of an "=" key; zero otherwise
  std::vector<Node> nodes;
};

// An argument of a message: its name and the kind name of its first typed occurrence ("number",
// "date", "time", "plural", "selectordinal", "select", or empty for a simple argument).
struct Arg {
  std::string Name;
  std::string Kind;
  bool operator==(const Arg&) const = default;
};

// The error of a failed parse: the whole source, the byte offset at which the parser stood and
// what is wrong.
struct SyntaxError {
  std::string Message;
  int64_t Offset = 0;
  std::string Err;

  // "i18n: <Err> at offset <Offset> of <quoted Message>".
  std::string Text() const;
  base::Error ToError() const { return base::Error(Text()); }
};

class Message {
 public:
  Message() = default;
  Message(std::string source, std::vector<Node> nodes) : source_(std::move(source)), nodes_(std::move(nodes)) {}

  // The source exactly as parsed.
  const std::string& String() const { return source_; }
  const std::vector<Node>& nodes() const { return nodes_; }
  // Every argument once, in order of first appearance in a depth-first walk.
  std::vector<Arg> Args() const;
  // The distinct case keys of every argument of that name, in order of appearance.
  std::vector<std::string> Cases(std::string_view name) const;

  // The text for a locale. For a pseudo-locale the message language is "en" and the result is
  // transformed; otherwise the locale's plural rules are used.
  std::string Format(std::string_view locale, const Arguments& args = {}) const;
  // Formats with the conventions of `locale` (numbers, dates) and the plural rules of `lang`
  // (the language the message is written in); the catalog's entry point.
  std::string format(std::string_view locale, std::string_view lang, const Arguments& args) const;

 private:
  std::string source_;
  std::vector<Node> nodes_;
};

// Parses a message source. Parsing is strict: every failure is a SyntaxError with a byte offset.
std::expected<Message, SyntaxError> ParseMessage(std::string_view source);

// Sub-messages nest at most this deep (the top level is depth 0).
inline constexpr int kMaxMessageDepth = 32;

// Whether date and time arguments were switched to CLDR formatting for the process (ParseMessage
// and NewCatalog do it).
bool CLDRDatesEnabled();
void EnableCLDRDates();

}  // namespace navo::i18n
