#include "oskel/keymap/when.h"

#include <utility>

#include "base/strings.h"

namespace oskel::keymap {
namespace {

bool IsOperatorByte(char c) {
  return c == '!' || c == '(' || c == ')' || c == '&' || c == '|' || c == '=';
}

// ASCII white space only: bytes 0x80 and above belong to names, so the bytes of a UTF-8
// character (0x85 and 0xA0 among them) never split a name or stall the scan.
bool IsBlank(char c) { return base::IsSpace(c); }

bool IsTwoCharOperator(std::string_view tok) {
  return tok == "&&" || tok == "||" || tok == "==" || tok == "!=" || tok == "=~";
}

bool IsComparison(std::string_view tok) { return tok == "==" || tok == "!=" || tok == "=~"; }

When Node(std::string op, std::string name = {}) {
  When w;
  w.op = std::move(op);
  w.name = std::move(name);
  return w;
}

class Parser {
 public:
  explicit Parser(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

  base::Result<When> Clause() {
    When root = TRY(OrList(0));
    if (pos_ < tokens_.size()) return base::Failf("unexpected {}", base::Quote(tokens_[pos_]));
    return root;
  }

 private:
  bool Peek(std::string_view tok) const { return pos_ < tokens_.size() && tokens_[pos_] == tok; }

  base::Result<When> OrList(int depth) {
    When first = TRY(AndList(depth));
    if (!Peek("||")) return first;
    When node = Node("||");
    node.children.push_back(std::move(first));
    while (Peek("||")) {
      ++pos_;
      node.children.push_back(TRY(AndList(depth)));
    }
    return node;
  }

  base::Result<When> AndList(int depth) {
    When first = TRY(Unary(depth));
    if (!Peek("&&")) return first;
    When node = Node("&&");
    node.children.push_back(std::move(first));
    while (Peek("&&")) {
      ++pos_;
      node.children.push_back(TRY(Unary(depth)));
    }
    return node;
  }

  base::Result<When> Unary(int depth) {
    if (pos_ >= tokens_.size()) return base::Fail("condition ends early");
    if (depth >= kMaxWhenDepth) return base::Fail("condition nests too deeply");
    const std::string& tok = tokens_[pos_];
    if (tok == "!") {
      ++pos_;
      When node = Node("!");
      node.children.push_back(TRY(Unary(depth + 1)));
      return node;
    }
    if (tok == "(") {
      ++pos_;
      When inner = TRY(OrList(depth + 1));
      if (!Peek(")")) return base::Fail("missing )");
      ++pos_;
      return inner;
    }
    if (tok == ")" || IsTwoCharOperator(tok)) return base::Failf("unexpected {}", base::Quote(tok));
    std::string operand = tok;
    ++pos_;
    if (pos_ < tokens_.size() && IsComparison(tokens_[pos_])) {
      std::string op = tokens_[pos_];
      ++pos_;
      if (pos_ >= tokens_.size()) return base::Failf("{} needs a value", op);
      ++pos_;  // the value is accepted and not kept
      return Node(op == "=~" ? "==" : op, std::move(operand));
    }
    return Node("name", std::move(operand));
  }

  std::vector<std::string> tokens_;
  size_t pos_ = 0;
};

}  // namespace

base::Result<std::vector<std::string>> TokenizeWhen(std::string_view text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (IsBlank(c)) {
      ++i;
      continue;
    }
    if (i + 1 < n) {
      std::string_view two = text.substr(i, 2);
      if (IsTwoCharOperator(two)) {
        tokens.emplace_back(two);
        i += 2;
        continue;
      }
    }
    if (c == '!' || c == '(' || c == ')') {
      tokens.emplace_back(1, c);
      ++i;
      continue;
    }
    if (c == '&' || c == '|' || c == '=') {
      // Not part of a two-character operator: no token can begin here.
      return base::Failf("unexpected {}", base::Quote(std::string_view(&text[i], 1)));
    }
    if (c == '"' || c == '\'') {
      size_t end = text.find(c, i + 1);
      end = end == std::string_view::npos ? n : end + 1;
      tokens.emplace_back(text.substr(i, end - i));
      i = end;
      continue;
    }
    size_t start = i;
    while (i < n && !IsBlank(text[i]) && !IsOperatorByte(text[i])) ++i;
    tokens.emplace_back(text.substr(start, i - start));
  }
  return tokens;
}

base::Result<When> ParseWhen(std::string_view text) {
  std::vector<std::string> tokens = TRY(TokenizeWhen(text));
  return Parser(std::move(tokens)).Clause();
}

bool When::Eval(const Predicate& pred) const {
  if (op == "name") return pred ? pred(name) : false;
  if (op == "!") return children.empty() ? true : !children[0].Eval(pred);
  if (op == "&&") {
    for (const When& c : children)
      if (!c.Eval(pred)) return false;
    return true;
  }
  if (op == "||") {
    for (const When& c : children)
      if (c.Eval(pred)) return true;
    return false;
  }
  if (op == "!=") return true;
  return false;  // "==" and anything unknown
}

bool Eval(const When* when, const Predicate& pred) { return when == nullptr || when->Eval(pred); }

}  // namespace oskel::keymap
