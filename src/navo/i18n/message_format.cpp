// Rendering a parsed message: literal text is copied, arguments are converted and formatted with
// the locale's number and date conventions, plural and selectordinal arguments pick a case by
// exact value or by the plural category of the message language, select arguments by key, and a
// pseudo-locale transforms the result. Formatting never fails.
#include <charconv>
#include <cmath>

#include "base/strings.h"
#include "navo/i18n/message.h"
#include "navo/i18n/date_format.h"
#include "navo/i18n/message_values.h"
#include "navo/i18n/pseudo.h"
#include "navo/internal/l10n/plural.h"

namespace navo::i18n {

namespace {

// The number a plural or selectordinal argument hands to the number signs of its case.
struct Enclosing {
  std::string text;  // decimal text after the offset is taken off
  bool exact = false;
  bool isNumber = false;
  const Value* raw = nullptr;
};

// Rounds a decimal text half up (away from zero) to three fraction digits and removes trailing
// fraction zeros; the operands of an inexact number are taken from this form.
std::string roundForPlural(std::string_view s) {
  bool neg = !s.empty() && s[0] == '-';
  if (neg) s.remove_prefix(1);
  size_t dot = s.find('.');
  std::string intPart(s.substr(0, dot));
  std::string frac = dot == std::string_view::npos ? "" : std::string(s.substr(dot + 1));
  if (frac.size() > 3) {
    bool up = frac[3] >= '5';
    frac.resize(3);
    if (up) {
      std::string digits = intPart + frac;
      int i = int(digits.size()) - 1;
      for (; i >= 0; --i) {
        if (digits[i] == '9') {
          digits[i] = '0';
        } else {
          ++digits[i];
          break;
        }
      }
      if (i < 0) digits.insert(digits.begin(), '1');
      intPart = digits.substr(0, digits.size() - 3);
      frac = digits.substr(digits.size() - 3);
    }
  }
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (intPart.empty()) intPart = "0";
  std::string out = neg ? "-" : "";
  out += intPart;
  if (!frac.empty()) out += "." + frac;
  return out;
}

// What formatting needs to know of a locale string: its pseudo-locale kind and the numbers of its
// cardinal and ordinal plural rules. Resolving means parsing the tag, so each thread keeps the
// last few locale strings it formatted for.
struct LocaleFacts {
  std::string locale;
  PseudoKind pseudo = PseudoKind::None;
  int cardinal = 0;
  int ordinal = 0;
};

const LocaleFacts& factsOf(std::string_view locale) {
  constexpr size_t kSlots = 8;
  thread_local LocaleFacts slots[kSlots];
  thread_local size_t used = 0, next = 0;
  for (size_t i = 0; i < used; ++i) {
    if (slots[i].locale == locale) return slots[i];
  }
  size_t i = used < kSlots ? used++ : next++ % kSlots;
  slots[i].locale = std::string(locale);
  slots[i].pseudo = pseudoKindOf(locale);
  slots[i].cardinal = l10n::PluralRuleOf(locale);
  slots[i].ordinal = l10n::OrdinalRuleOf(locale);
  return slots[i];
}

class Formatter {
 public:
  Formatter(std::string_view locale, std::string_view lang, const Arguments& args) : args_(args) {
    PseudoKind kind = factsOf(locale).pseudo;
    pseudo_ = newPseudoMethod(kind);
    locale_ = pseudo_ ? lang : locale;
    const LocaleFacts& rules = factsOf(lang);
    cardinal_ = rules.cardinal;
    ordinal_ = rules.ordinal;
    out_.reserve(64);
  }

  std::string run(const std::vector<Node>& nodes) {
    render(nodes, nullptr);
    return pseudo_ ? pseudo_->wrap(out_) : std::move(out_);
  }

 private:
  std::string_view locale_;  // the formatting locale: number and date conventions
  int cardinal_ = 0;         // the plural rules of the message language
  int ordinal_ = 0;
  const Arguments& args_;
  std::unique_ptr<PseudoMethod> pseudo_;
  std::string out_;

  void placeholder(const std::string& s) {
    if (pseudo_) {
      out_ += pseudo_->placeholder(s);
    } else {
      out_ += s;
    }
  }

  void render(const std::vector<Node>& nodes, const Enclosing* num) {
    for (const Node& n : nodes) {
      switch (n.kind) {
        case NodeKind::Text:
          out_ += pseudo_ ? pseudo_->text(n.text) : n.text;
          break;
        case NodeKind::Pound:
          if (!num) break;  // cannot happen: the parser only makes number signs inside cases
          placeholder(num->isNumber ? formatMessageNumber(locale_, num->text, num->exact, "")
                                    : valueString(locale_, *num->raw));
          break;
        default:
          argument(n, num);
      }
    }
  }

  void argument(const Node& n, const Enclosing* num) {
    auto it = args_.find(n.text);
    if (it == args_.end()) {
      out_ += "{" + n.text + "}";
      return;
    }
    const Value& v = it->second;
    switch (n.kind) {
      case NodeKind::Simple:
        placeholder(valueString(locale_, v));
        return;
      case NodeKind::Number: {
        auto d = toNumber(v);
        placeholder(d ? formatMessageNumber(locale_, d->text, d->exact, n.style) : valueString(locale_, v));
        return;
      }
      case NodeKind::Date:
      case NodeKind::Time:
        placeholder(formatMessageTime(locale_, v, n.kind == NodeKind::Date ? "date" : "time", n.style));
        return;
      case NodeKind::Plural:
      case NodeKind::SelectOrdinal:
        plural(n, v);
        return;
      case NodeKind::Select: {
        std::string key = selectKey(v);
        const MsgCase* pick = nullptr;
        for (const MsgCase& c : n.cases) {
          if (c.key == key) {
            pick = &c;
            break;
          }
        }
        if (!pick) pick = caseOf(n, "other");
        if (pick) render(pick->nodes, num);
        return;
      }
      default:
        return;
    }
  }

  static const MsgCase* caseOf(const Node& n, std::string_view key) {
    for (const MsgCase& c : n.cases) {
      if (c.key == key) return &c;
    }
    return nullptr;
  }

  void plural(const Node& n, const Value& v) {
    auto d = toNumber(v);
    if (!d) {
      Enclosing e{"", false, false, &v};
      if (const MsgCase* c = caseOf(n, "other")) render(c->nodes, &e);
      return;
    }
    const MsgCase* pick = nullptr;
    bool hasExact = false;
    for (const MsgCase& c : n.cases) hasExact = hasExact || (!c.key.empty() && c.key[0] == '=');
    if (hasExact && !d->text.empty() && d->text[0] != '-') {
      if (auto ops = parseOperands(d->text)) {
        for (const MsgCase& c : n.cases) {
          if (!c.key.empty() && c.key[0] == '=' && c.exact.I == ops->I && c.exact.T == ops->T &&
              c.exact.W == ops->W) {
            pick = &c;
            break;
          }
        }
      }
    }
    std::string shown = takeOffset(d->text, n.offset);
    if (!pick) {
      auto ops = parseOperands(d->exact ? shown : roundForPlural(shown));
      Plural cat = Plural::Other;
      if (ops) cat = n.kind == NodeKind::Plural ? l10n::EvalCardinal(cardinal_, *ops) : l10n::EvalOrdinal(ordinal_, *ops);
      pick = caseOf(n, String(cat));
      if (!pick) pick = caseOf(n, "other");
    }
    Enclosing e{shown, d->exact, true, &v};
    if (pick) render(pick->nodes, &e);
  }
};

}  // namespace

std::string takeOffset(const std::string& d, int64_t offset) {
  if (offset == 0) return d;
  // Exact decimal subtraction: a count beyond 64 bits or with a fraction keeps every digit.
  auto r = l10n::SubtractDecimal(d, std::to_string(offset));
  return r ? *r : d;
}

std::optional<DecimalNumber> toNumber(const Value& v) {
  char buf[400];
  switch (v.kind()) {
    case Value::Kind::Int:
      return DecimalNumber{std::to_string(v.intValue()), false};
    case Value::Kind::Uint:
      return DecimalNumber{std::to_string(v.uintValue()), false};
    case Value::Kind::Float32: {
      float f = v.float32Value();
      if (!std::isfinite(f)) return std::nullopt;
      auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
      return DecimalNumber{std::string(buf, r.ptr), false};
    }
    case Value::Kind::Float64: {
      double f = v.float64Value();
      if (!std::isfinite(f)) return std::nullopt;
      auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
      return DecimalNumber{std::string(buf, r.ptr), false};
    }
    case Value::Kind::String: {
      std::string_view s = base::TrimSpace(v.stringValue());
      size_t i = 0;
      if (i < s.size() && s[i] == '-') ++i;
      size_t start = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == start) return std::nullopt;
      if (i < s.size()) {
        if (s[i] != '.') return std::nullopt;
        size_t fs = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        if (i == fs || i != s.size()) return std::nullopt;
      }
      return DecimalNumber{std::string(s), true};
    }
    case Value::Kind::Operands: {
      const Operands& o = v.operandsValue();
      constexpr uint64_t kE18 = 1000000000000000000ull;
      std::string out = std::to_string(o.I >= kE18 ? o.I - kE18 : o.I);
      if (o.V > 0) {
        std::string f = std::to_string(o.F % kE18);
        if (int(f.size()) < o.V) f.insert(0, size_t(o.V) - f.size(), '0');
        out += "." + f;
      }
      return DecimalNumber{out, true};
    }
    default:
      return std::nullopt;
  }
}

std::string valueString(std::string_view locale, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::None:
      return "";
    case Value::Kind::Bool:
      return v.boolValue() ? "true" : "false";
    case Value::Kind::String:
      return v.stringValue();
    case Value::Kind::Error:
    case Value::Kind::Text:
      return v.textValue();
    case Value::Kind::Time:
      return formatMessageTime(locale, v, "datetime", "");
    default:
      break;
  }
  if (auto d = toNumber(v)) return formatMessageNumber(locale, d->text, d->exact, "");
  return genericText(v);
}

std::string selectKey(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool:
      return v.boolValue() ? "true" : "false";
    case Value::Kind::String:
      return v.stringValue();
    case Value::Kind::Error:
    case Value::Kind::Text:
      return v.textValue();
    default:
      break;
  }
  if (auto d = toNumber(v)) return d->text;
  return genericText(v);
}

std::string genericText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::None:
      return "<nil>";
    case Value::Kind::Float32:
    case Value::Kind::Float64: {
      double f = v.kind() == Value::Kind::Float32 ? double(v.float32Value()) : v.float64Value();
      if (std::isnan(f)) return "NaN";
      return f > 0 ? "+Inf" : "-Inf";
    }
    default:
      return "";
  }
}

NumberOptions messageNumberOptions(std::string_view text, bool exact, std::string_view style) {
  NumberOptions o;
  bool fraction = false;
  auto token = [&](std::string_view t) {
    if (t == "integer" || t == "precision-integer") {
      o.Integer = true;
      o.HalfEven = true;
    } else if (t == "percent") {
      o.Percent = true;
      o.HalfEven = true;
    } else if (t == "group-off") {
      o.NoGrouping = true;
    } else if (t.size() > 1 && t[0] == '.' && t.find_first_not_of("0#", 1) == std::string_view::npos) {
      o.MinFractionDigits = 0;
      for (char c : t.substr(1)) o.MinFractionDigits += c == '0';
      o.MaxFractionDigits = int(t.size()) - 1;
      fraction = true;
    }
  };
  if (style.starts_with("::")) {
    for (const std::string& t : base::Fields(style.substr(2))) token(t);
  } else {
    token(style);
  }
  if (exact && !fraction && !o.Integer && !o.Percent) {
    size_t dot = text.find('.');
    int digits = dot == std::string_view::npos ? 0 : int(std::min<size_t>(text.size() - dot - 1, 100));
    o.MinFractionDigits = o.MaxFractionDigits = digits;
  }
  return o;
}

std::string formatMessageNumber(std::string_view locale, std::string_view text, bool exact, std::string_view style) {
  return FormatNumber(locale, text, messageNumberOptions(text, exact, style));
}

std::string formatMessageTime(std::string_view locale, const Value& v, std::string_view kind, std::string_view style) {
  if (v.kind() != Value::Kind::Time) return valueString(locale, v);
  DateOptions o;
  if (style.starts_with("::")) {
    o.Skeleton = std::string(base::TrimSpace(style.substr(2)));
  } else {
    Style s = style == "full" ? Style::Full : style == "long" ? Style::Long : style == "short" ? Style::Short : Style::Medium;
    if (kind == "time") {
      o.Time = s;
    } else if (kind == "date") {
      o.Date = s;
    } else {
      o.Date = Style::Short;
      o.Time = Style::Short;
    }
  }
  return FormatDate(locale, v.timeValue(), o);
}

std::string Message::Format(std::string_view locale, const Arguments& args) const {
  return format(locale, factsOf(locale).pseudo != PseudoKind::None ? std::string_view("en") : locale, args);
}

std::string Message::format(std::string_view locale, std::string_view lang, const Arguments& args) const {
  Formatter f(locale, lang, args);
  return f.run(nodes_);
}

}  // namespace navo::i18n
