// The message parser. It works on bytes and decodes UTF-8 only where it classifies characters
// (pattern white space, pattern syntax, letters). Every failure is a SyntaxError carrying the byte
// offset at which the parser stood; errors of nested sub-messages are passed up unchanged.
#include <atomic>
#include <set>

#include <fmt/format.h>

#include "base/strings.h"
#include "navo/i18n/message.h"
#include "navo/internal/text/unicode_tables.h"

namespace navo::i18n {

namespace {

namespace uni = navo::text::unicode;

std::atomic<bool> cldrDates{false};

const char* kindName(NodeKind k) {
  switch (k) {
    case NodeKind::Number: return "number";
    case NodeKind::Date: return "date";
    case NodeKind::Time: return "time";
    case NodeKind::Plural: return "plural";
    case NodeKind::SelectOrdinal: return "selectordinal";
    case NodeKind::Select: return "select";
    default: return "";
  }
}

bool isPluralCategory(std::string_view k) {
  return k == "zero" || k == "one" || k == "two" || k == "few" || k == "many" || k == "other";
}

class Parser {
 public:
  explicit Parser(std::string_view src) : src_(src) {}

  std::expected<std::vector<Node>, SyntaxError> whole() {
    auto nodes = message(0, false);
    if (!nodes) return nodes;
    if (pos_ < src_.size()) return fail("unmatched }");
    return nodes;
  }

 private:
  std::string_view src_;
  size_t pos_ = 0;

  std::unexpected<SyntaxError> fail(std::string err) const {
    return std::unexpected(SyntaxError{std::string(src_), int64_t(pos_), std::move(err)});
  }

  bool atEnd() const { return pos_ >= src_.size(); }

  void skipSpace() {
    while (pos_ < src_.size()) {
      unsigned char c = src_[pos_];
      if (c < 0x80) {
        if (!uni::IsPatternWhiteSpace(c)) return;
        ++pos_;
        continue;
      }
      base::Decoded d = base::DecodeRune(src_, pos_);
      if (d.rune == base::kRuneError || !uni::IsPatternWhiteSpace(d.rune)) return;
      pos_ += d.size;
    }
  }

  // The longest run of characters that are neither pattern white space nor pattern syntax.
  std::string_view word() {
    size_t start = pos_;
    while (pos_ < src_.size()) {
      unsigned char c = src_[pos_];
      if (c < 0x80) {
        if (uni::IsPatternWhiteSpace(c) || uni::IsPatternSyntax(c)) break;
        ++pos_;
        continue;
      }
      base::Decoded d = base::DecodeRune(src_, pos_);
      if (d.rune != base::kRuneError && (uni::IsPatternWhiteSpace(d.rune) || uni::IsPatternSyntax(d.rune))) break;
      pos_ += d.size;
    }
    return src_.substr(start, pos_ - start);
  }

  static bool validArgName(std::string_view name) {
    bool digits = true;
    for (char c : name) digits = digits && c >= '0' && c <= '9';
    if (digits) return name.size() == 1 || name[0] != '0';
    base::Decoded d = base::DecodeRune(name, 0);
    return d.rune == '_' || (d.rune != base::kRuneError && uni::IsLetter(d.rune));
  }

  static void flush(std::vector<Node>& nodes, std::string& text) {
    if (text.empty()) return;
    Node n;
    n.kind = NodeKind::Text;
    n.text = std::move(text);
    nodes.push_back(std::move(n));
    text.clear();
  }

  std::expected<std::vector<Node>, SyntaxError> message(int depth, bool pound) {
    if (depth > kMaxMessageDepth) return fail("arguments nest too deep");
    std::vector<Node> nodes;
    std::string text;
    while (pos_ < src_.size()) {
      char c = src_[pos_];
      if (c == '}') break;
      if (c == '\'') {
        apostrophe(text, pound);
        continue;
      }
      if (c == '{') {
        flush(nodes, text);
        auto arg = argument(depth);
        if (!arg) return std::unexpected(std::move(arg).error());
        nodes.push_back(std::move(*arg));
        continue;
      }
      if (c == '#' && pound) {
        flush(nodes, text);
        ++pos_;
        Node n;
        n.kind = NodeKind::Pound;
        nodes.push_back(std::move(n));
        continue;
      }
      text.push_back(c);
      ++pos_;
    }
    flush(nodes, text);
    return nodes;
  }

  // ICU's optional-apostrophe quoting; pos_ stands on an apostrophe.
  void apostrophe(std::string& text, bool pound) {
    size_t next = pos_ + 1;
    if (next < src_.size() && src_[next] == '\'') {
      text.push_back('\'');
      pos_ += 2;
      return;
    }
    if (next < src_.size() && (src_[next] == '{' || src_[next] == '}' || (pound && src_[next] == '#'))) {
      pos_ = next;
      while (pos_ < src_.size()) {
        if (src_[pos_] == '\'') {
          if (pos_ + 1 < src_.size() && src_[pos_ + 1] == '\'') {
            text.push_back('\'');
            pos_ += 2;
            continue;
          }
          ++pos_;  // the closing apostrophe
          return;
        }
        text.push_back(src_[pos_++]);
      }
      return;  // quoted text left open runs to the end
    }
    text.push_back('\'');
    ++pos_;
  }

  std::expected<Node, SyntaxError> argument(int depth) {
    ++pos_;  // "{"
    skipSpace();
    std::string name(word());
    if (name.empty()) return fail("an argument has no name");
    if (!validArgName(name)) return fail(fmt::format("{} is not an argument name", base::Quote(name)));
    skipSpace();
    if (atEnd()) return fail(fmt::format("unclosed argument {{{}", name));
    Node n;
    n.text = name;
    if (src_[pos_] == '}') {
      ++pos_;
      n.kind = NodeKind::Simple;
      return n;
    }
    if (src_[pos_] != ',') {
      return fail(fmt::format("expected , or }} after the argument name {}", base::Quote(name)));
    }
    ++pos_;
    skipSpace();
    std::string type(word());
    skipSpace();
    if (type.empty()) return fail(fmt::format("the argument {} has no type", base::Quote(name)));
    if (type == "number" || type == "date" || type == "time") {
      n.kind = type == "number" ? NodeKind::Number : type == "date" ? NodeKind::Date : NodeKind::Time;
      if (pos_ < src_.size() && src_[pos_] == ',') {
        ++pos_;
        auto st = style();
        if (!st) return std::unexpected(std::move(st).error());
        if (st->empty()) {
          return fail(fmt::format("the {} argument {} has an empty style", type, base::Quote(name)));
        }
        n.style = std::move(*st);
      }
      if (pos_ < src_.size() && src_[pos_] == '}') {
        ++pos_;
        return n;
      }
      return fail(fmt::format("unclosed argument {{{}, {}", name, type));
    }
    if (type == "plural" || type == "selectordinal" || type == "select") {
      n.kind = type == "plural" ? NodeKind::Plural : type == "select" ? NodeKind::Select : NodeKind::SelectOrdinal;
      if (atEnd() || src_[pos_] != ',') return fail(fmt::format("expected , after {}", type));
      ++pos_;
      skipSpace();
      if (n.kind != NodeKind::Select && src_.substr(pos_, 7) == "offset:") {
        pos_ += 7;
        skipSpace();
        size_t start = pos_;
        while (pos_ < src_.size() && src_[pos_] >= '0' && src_[pos_] <= '9') ++pos_;
        size_t len = pos_ - start;
        if (len == 0 || len > 15) return fail("offset: needs a number");
        int64_t off = 0;
        for (size_t i = start; i < pos_; ++i) off = off * 10 + (src_[i] - '0');
        n.offset = off;
      }
      auto st = cases(n, type, depth);
      if (!st) return std::unexpected(std::move(st).error());
      return n;
    }
    return fail(fmt::format(
        "unknown argument type {} (want number, date, time, plural, selectordinal or select)", base::Quote(type)));
  }

  std::expected<void, SyntaxError> cases(Node& n, const std::string& type, int depth) {
    const std::string& name = n.text;
    bool plural = n.kind != NodeKind::Select;
    std::set<std::string, std::less<>> seen;
    for (;;) {
      skipSpace();
      if (atEnd()) return fail(fmt::format("unclosed {} argument {}", type, base::Quote(name)));
      if (src_[pos_] == '}') {
        ++pos_;
        if (!seen.contains("other")) {
          return fail(fmt::format("the {} argument {} has no other case", type, base::Quote(name)));
        }
        return {};
      }
      MsgCase c;
      if (!plural || src_[pos_] != '=') {
        std::string key(word());
        if (key.empty()) return fail(fmt::format("expected a case of the {} argument {}", type, base::Quote(name)));
        if (plural && !isPluralCategory(key)) {
          return fail(fmt::format("{} is not a plural category (zero, one, two, few, many, other)", base::Quote(key)));
        }
        c.key = std::move(key);
      } else {
        ++pos_;
        size_t start = pos_;
        while (pos_ < src_.size() && ((src_[pos_] >= '0' && src_[pos_] <= '9') || src_[pos_] == '.')) ++pos_;
        std::string_view run = src_.substr(start, pos_ - start);
        auto ops = run.empty() || run.front() == '.' || run.back() == '.'
                       ? base::Result<Operands>(std::unexpected(base::Error("")))
                       : parseOperands(run);
        if (!ops) return fail(fmt::format("={} is not a number", run));
        c.key = "=" + std::string(run);
        c.exact = *ops;
      }
      if (seen.contains(c.key)) {
        return fail(fmt::format("the {} argument {} has the case {} twice", type, base::Quote(name), c.key));
      }
      seen.insert(c.key);
      skipSpace();
      if (atEnd() || src_[pos_] != '{') return fail(fmt::format("expected {{ after the case {}", c.key));
      ++pos_;
      auto sub = message(depth + 1, plural);
      if (!sub) return std::unexpected(std::move(sub).error());
      if (atEnd()) return fail(fmt::format("unclosed case {}", c.key));
      ++pos_;  // "}"
      c.nodes = std::move(*sub);
      n.cases.push_back(std::move(c));
    }
  }

  // The style text after "number,", "date," or "time,", trimmed of pattern white space; the
  // closing brace is left for the argument.
  std::expected<std::string, SyntaxError> style() {
    size_t start = pos_;
    int depth = 0;
    for (;;) {
      if (atEnd()) return fail("unclosed style");
      char c = src_[pos_];
      if (c == '\'') {
        size_t close = src_.find('\'', pos_ + 1);
        if (close == std::string_view::npos) return fail("unclosed quote in a style");
        pos_ = close + 1;
        continue;
      }
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (depth == 0) break;
        --depth;
      }
      ++pos_;
    }
    return trimPatternSpace(src_.substr(start, pos_ - start));
  }

  static std::string trimPatternSpace(std::string_view s) {
    while (!s.empty()) {
      base::Decoded d = base::DecodeRune(s, 0);
      if (d.rune == base::kRuneError || !uni::IsPatternWhiteSpace(d.rune)) break;
      s.remove_prefix(d.size);
    }
    while (!s.empty()) {
      base::Decoded d = base::DecodeLastRune(s, s.size());
      if (d.rune == base::kRuneError || !uni::IsPatternWhiteSpace(d.rune)) break;
      s.remove_suffix(d.size);
    }
    return std::string(s);
  }
};

void collectArgs(const std::vector<Node>& nodes, std::vector<Arg>& out) {
  for (const Node& n : nodes) {
    if (n.kind != NodeKind::Text && n.kind != NodeKind::Pound) {
      std::string kind = kindName(n.kind);
      bool found = false;
      for (Arg& a : out) {
        if (a.Name == n.text) {
          if (a.Kind.empty()) a.Kind = kind;
          found = true;
          break;
        }
      }
      if (!found) out.push_back(Arg{n.text, kind});
    }
    for (const MsgCase& c : n.cases) collectArgs(c.nodes, out);
  }
}

void collectCases(const std::vector<Node>& nodes, std::string_view name, std::vector<std::string>& out) {
  for (const Node& n : nodes) {
    if (!n.cases.empty() && n.text == name) {
      for (const MsgCase& c : n.cases) {
        bool have = false;
        for (const std::string& k : out) have = have || k == c.key;
        if (!have) out.push_back(c.key);
      }
    }
    for (const MsgCase& c : n.cases) collectCases(c.nodes, name, out);
  }
}

}  // namespace

bool CLDRDatesEnabled() { return cldrDates.load(std::memory_order_relaxed); }
void EnableCLDRDates() { cldrDates.store(true, std::memory_order_relaxed); }

std::string SyntaxError::Text() const {
  return fmt::format("i18n: {} at offset {} of {}", Err, Offset, base::Quote(Message));
}

std::expected<Message, SyntaxError> ParseMessage(std::string_view source) {
  EnableCLDRDates();
  Parser p(source);
  auto nodes = p.whole();
  if (!nodes) return std::unexpected(std::move(nodes).error());
  return Message(std::string(source), std::move(*nodes));
}

std::vector<Arg> Message::Args() const {
  std::vector<Arg> out;
  collectArgs(nodes_, out);
  return out;
}

std::vector<std::string> Message::Cases(std::string_view name) const {
  std::vector<std::string> out;
  collectCases(nodes_, name, out);
  return out;
}

}  // namespace navo::i18n
