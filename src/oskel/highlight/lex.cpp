// Lexing texts into coloured lines, re-lexing a window after an edit, and adjusting a line's
// tokens to an edited text.
#include <algorithm>
#include <map>
#include <mutex>

#include "base/strings.h"
#include "oskel/highlight/highlight.h"

namespace oskel::highlight {
namespace {

constexpr size_t kMaxColouredRunes = 4000;  // longer lines are left uncoloured
// The count is of empty tokens in a row. The 64th makes the sink in lex() return false, which ends
// the stream without an error, and the lines still open are then finished without further tokens.
constexpr int kMaxEmptyTokens = 64;

// Code points of a piece of text, a stray byte counting as one.
int64_t runes(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      // The step is at least one byte whatever size the decoder reports, so the loop ends.
      // StringSource and adjust() use the same floor, which keeps their code point offsets in
      // agreement with the token columns counted here.
      i += static_cast<size_t>(std::max(1, base::DecodeRune(s, i).size));
    }
  }
  return n;
}

}  // namespace

// Exact types are tried before the number ranges, so a type singled out in the switch keeps its
// own kind even where a range below would also hold it. Kind 0 is the fallback: lex() advances
// over such text without storing a token.
Kind Classify(TokenType t) {
  int c = static_cast<int>(t);
  switch (c) {
    case static_cast<int>(TokenType::KeywordConstant):
    case static_cast<int>(TokenType::NameConstant):
    case static_cast<int>(TokenType::NameEntity):
    case static_cast<int>(TokenType::Literal):
    case static_cast<int>(TokenType::LiteralDate):
      return 9;
    case static_cast<int>(TokenType::KeywordType):
    case static_cast<int>(TokenType::NameClass):
    case static_cast<int>(TokenType::NameNamespace):
      return 2;
    case static_cast<int>(TokenType::NameFunction):
    case static_cast<int>(TokenType::NameFunctionMagic):
      return 3;
    case static_cast<int>(TokenType::Punctuation):
      return 8;
    case static_cast<int>(TokenType::NameBuiltin):
    case static_cast<int>(TokenType::NameBuiltinPseudo):
      return 10;
    case static_cast<int>(TokenType::NameTag):
      return 11;
    case static_cast<int>(TokenType::NameAttribute):
    case static_cast<int>(TokenType::NameDecorator):
      return 12;
    case static_cast<int>(TokenType::NameVariable):
    case static_cast<int>(TokenType::NameVariableClass):
    case static_cast<int>(TokenType::NameVariableGlobal):
    case static_cast<int>(TokenType::NameVariableInstance):
      return 13;
    case static_cast<int>(TokenType::GenericHeading):
    case static_cast<int>(TokenType::GenericSubheading):
      return 14;
    case static_cast<int>(TokenType::GenericDeleted):
      return 15;
    case static_cast<int>(TokenType::GenericInserted):
      return 16;
    case static_cast<int>(TokenType::GenericEmph):
    case static_cast<int>(TokenType::GenericStrong):
      return 1;
    default:
      break;
  }
  if (c >= 1000 && c <= 1999) return 1;
  if (c >= 3100 && c <= 3199) return 4;
  if (c >= 3200 && c <= 3299) return 5;
  if (c >= 6000 && c <= 6999) return 6;
  if (c >= 4000 && c <= 4999) return 7;
  return 0;
}

// ---- sources --------------------------------------------------------------------------------

StringSource::StringSource(std::string text, uint64_t version) : text_(std::move(text)), version_(version) {
  // Both tables hold the start of each line, in code points and in bytes, plus one extra entry so
  // that the last line's end can be computed like the others. For "ab\ncd" lineRune_ becomes 0, 3,
  // 6, which gives two lines with the ranges [0, 2) and [3, 5). An empty text gives 0, 1: one
  // empty line.
  lineRune_.push_back(0);
  lineByte_.push_back(0);
  int64_t r = 0;
  for (size_t i = 0; i < text_.size();) {
    unsigned char c = static_cast<unsigned char>(text_[i]);
    size_t n = c < 0x80 ? 1 : static_cast<size_t>(std::max(1, base::DecodeRune(text_, i).size));
    i += n;
    ++r;
    if (c == '\n') {
      lineRune_.push_back(r);
      lineByte_.push_back(i);
    }
  }
  lineRune_.push_back(r + 1);  // one past the end, as if a break followed
  lineByte_.push_back(text_.size() + 1);
}

int64_t StringSource::LineCount() const { return static_cast<int64_t>(lineRune_.size()) - 1; }

std::pair<int64_t, int64_t> StringSource::LineRange(int64_t n) const {
  // A line number out of range is moved to the nearest line. There is at least one line, so the
  // bounds of the clamp are in order. The returned end leaves out the line break.
  n = std::clamp<int64_t>(n, 0, LineCount() - 1);
  return {lineRune_[static_cast<size_t>(n)], lineRune_[static_cast<size_t>(n) + 1] - 1};
}

size_t StringSource::byteOf(int64_t rune) const {
  // The line holding the rune, then a walk inside it.
  auto it = std::upper_bound(lineRune_.begin(), lineRune_.end() - 1, rune);
  size_t line = static_cast<size_t>(std::max<std::ptrdiff_t>(0, it - lineRune_.begin() - 1));
  size_t b = lineByte_[line];
  for (int64_t r = lineRune_[line]; r < rune && b < text_.size(); ++r) {
    b += static_cast<size_t>(std::max(1, base::DecodeRune(text_, b).size));
  }
  return std::min(b, text_.size());
}

std::string StringSource::Slice(int64_t start, int64_t end) const {
  // Reversed bounds are exchanged and negative ones become 0, so the length below cannot wrap
  // around.
  if (end < start) std::swap(start, end);
  size_t a = byteOf(std::max<int64_t>(start, 0));
  size_t b = byteOf(std::max<int64_t>(end, 0));
  return text_.substr(a, b - a);
}

// ---- lexers and names ---------------------------------------------------------------------------

const Lexer* Coalesce(const Lexer* lexer) {
  if (lexer == nullptr) return nullptr;
  static std::mutex mu;
  // The map is never destroyed and loses no entries, so a returned pointer stays valid until the
  // program ends and the same lexer gives the same wrapper each time. The wrapper holds only a
  // bare pointer to its lexer, which must therefore outlive it.
  static auto* wrapped = new std::map<const Lexer*, std::unique_ptr<Lexer>>();
  std::lock_guard lock(mu);
  auto& w = (*wrapped)[lexer];
  if (!w) w = Coalesced(lexer);
  return w.get();
}

const Lexer* LexerFor(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::string lower = base::ToLowerASCII(name);
  const Registry& reg = Registry::Default();
  const Lexer* found = nullptr;
  if (lower == ".npmrc") {
    found = reg.Get("ini");
  } else if (lower == "go.mod" || lower == "go.sum" || lower == "go.work") {
    // Null means plain text: these names are settled without asking the registry.
    return nullptr;
  } else if (lower == "brewfile") {
    found = reg.Get("ruby");
  } else {
    size_t dot = lower.rfind('.');
    // Checked ahead of Match(), so that no other lexer claiming this extension can be chosen.
    if (dot != std::string::npos && lower.substr(dot) == ".sql") {
      found = reg.Get("sql");
    } else {
      // Match() sees the name in its original case. The lower-cased names below are a fallback and
      // never override a match.
      found = reg.Match(name);
      if (found == nullptr) {
        if (lower == "dockerfile") found = reg.Get("docker");
        if (lower == "makefile" || lower == "gnumakefile") found = reg.Get("make");
      }
    }
  }
  return Coalesce(found);
}

std::string Name(const Lexer* lexer) { return lexer == nullptr ? "Plain Text" : lexer->config().name; }

std::string DisplayName(const Lexer* lexer) {
  static const std::map<std::string, std::string, std::less<>> table = {
      {"markdown", "Markdown"}, {"plaintext", "Plain Text"},        {"properties", "Properties"},
      {"react", "React"},       {"vue", "Vue"},                      {"dns", "DNS"},
      {"verilog", "Verilog"},   {"systemverilog", "SystemVerilog"}, {"reg", "Registry"}};
  std::string n = Name(lexer);
  auto it = table.find(n);
  return it == table.end() ? n : it->second;
}

// ---- lex ------------------------------------------------------------------------------------------

namespace detail {

// Splits the text into lines, then lays the token stream over them, cutting tokens at line breaks.
// Without a stop there is one Line per line of text, coloured or not. `check` runs after each
// finished line and may end the work early; `stop` then holds that line's index and the result
// ends with it.
LexResult lex(const Lexer* lexer, std::string_view text,
              const std::function<bool(size_t, const std::vector<LinePtr>&)>& check) {
  // The line texts first: n line breaks give n + 1 lines.
  std::vector<std::string_view> texts;
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      texts.push_back(text.substr(start));
      break;
    }
    texts.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  LexResult out;
  out.lines.reserve(texts.size());
  auto plain = [&] {
    // Lines finished before a failure are dropped too, so the result is never half coloured.
    out.lines.clear();
    for (std::string_view t : texts) out.lines.push_back(std::make_shared<Line>(Line{std::string(t), {}, false}));
    out.stop.reset();
    return out;
  };
  if (lexer == nullptr) return plain();

  Line cur{std::string(texts[0]), {}, false};
  int64_t col = 0;
  bool stopped = false;
  // Finishes the current line; true when the check asks to stop.
  auto finish = [&]() -> bool {
    // Only the tokens are cleared. The open flag stays, because relex() uses it to choose a line
    // to start from.
    if (cur.Tokens.size() > 0 && runes(cur.Text) > static_cast<int64_t>(kMaxColouredRunes)) cur.Tokens.clear();
    out.lines.push_back(std::make_shared<Line>(std::move(cur)));
    size_t index = out.lines.size() - 1;
    if (check && check(index, out.lines)) {
      out.stop = index;
      return true;
    }
    cur = Line{};
    if (out.lines.size() < texts.size()) cur.Text = std::string(texts[out.lines.size()]);
    col = 0;
    return false;
  };
  auto add = [&](Kind k, int64_t len) {
    if (k != 0 && len > 0) {
      // Touching tokens of one kind are joined: [0, 3) followed by two more code points of the
      // same kind becomes [0, 5). Uncoloured text in between moves `col` on and so keeps them
      // apart.
      if (!cur.Tokens.empty() && cur.Tokens.back().kind == k && cur.Tokens.back().End == col) {
        cur.Tokens.back().End = col + len;
      } else {
        cur.Tokens.push_back(Token{col, col + len, k});
      }
    }
    col += len;
  };
  int empties = 0;
  auto st = lexer->Tokenise(text, "root", [&](TokenType type, std::string_view value) {
    if (value.empty()) return ++empties < kMaxEmptyTokens;
    empties = 0;
    Kind k = Classify(type);
    for (;;) {
      size_t nl = value.find('\n');
      if (nl == std::string_view::npos) {
        add(k, runes(value));
        return true;
      }
      add(k, runes(value.substr(0, nl)));
      // A line is open when the token goes on after its break. A comment token "// x\n" that
      // merely ends with the break does not count, since nothing follows it, and neither does
      // plain text or white space.
      if (nl + 1 < value.size() && type != TokenType::Text && type != TokenType::TextWhitespace) cur.open = true;
      if (finish()) {
        stopped = true;
        return false;
      }
      value.remove_prefix(nl + 1);
    }
  });
  if (!st) return plain();
  if (stopped) return out;
  // The last line has no break after it, so no token finishes it; that happens here, as it does
  // for lines left over when the stream ended early.
  while (out.lines.size() < texts.size()) {
    if (finish()) return out;
  }
  return out;
}

}  // namespace detail

// The lines were created as non-const objects by make_shared<Line>, which is what makes casting
// away const for the move well defined.
std::vector<Line> Lex(const Lexer* lexer, std::string_view text) {
  detail::LexResult r = detail::lex(lexer, text);
  std::vector<Line> out;
  out.reserve(r.lines.size());
  // The lines were made here and are shared with nobody: moved, not copied.
  for (auto& l : r.lines) out.push_back(std::move(const_cast<Line&>(*l)));
  return out;
}

// ---- relex ------------------------------------------------------------------------------------------

namespace detail {

// Re-lexes only around the edit: it finds the unchanged lines at both ends, starts a little above
// the change and stops once the colours agree with the old ones again. old[0] must be line `first`
// of the source, as lines are compared by their index in the window.
RelexResult relex(const Lexer* lexer, const std::vector<LinePtr>& old, const Source& src, int64_t first,
                  int64_t last) {
  const int64_t n = last - first + 1;
  const int64_t oc = static_cast<int64_t>(old.size());
  // The window's text once, and its lines as views into it: one copy out of the source, however
  // many lines are compared.
  auto [wa, wunused] = src.LineRange(first);
  auto [wunused2, wb] = src.LineRange(last);
  (void)wunused;
  (void)wunused2;
  const std::string window = src.Slice(wa, wb);
  std::vector<std::string_view> texts;
  std::vector<size_t> starts;
  texts.reserve(static_cast<size_t>(n));
  starts.reserve(static_cast<size_t>(n));
  for (size_t at = 0;;) {
    size_t nl = window.find('\n', at);
    starts.push_back(at);
    if (nl == std::string::npos || static_cast<int64_t>(texts.size()) + 1 == n) {
      texts.emplace_back(std::string_view(window).substr(at, nl == std::string::npos ? std::string::npos : nl - at));
      break;
    }
    texts.emplace_back(std::string_view(window).substr(at, nl - at));
    at = nl + 1;
  }
  while (static_cast<int64_t>(texts.size()) < n) {  // a source shorter than asked: empty lines
    starts.push_back(window.size());
    texts.emplace_back();
  }
  int64_t p = 0;
  while (p < std::min(oc, n) && old[static_cast<size_t>(p)]->Text == texts[static_cast<size_t>(p)]) ++p;
  if (p == oc && p == n) return RelexResult{old, true, true};
  int64_t s = 0;
  while (s < std::min(oc - p, n - p) &&
         old[static_cast<size_t>(oc - 1 - s)]->Text == texts[static_cast<size_t>(n - 1 - s)]) {
    ++s;
  }
  const int64_t shift = n - oc;
  int64_t g = 16;
  for (;;) {
    // Starts g lines above the first change, then moves further up while the line before is open,
    // because lexing from the root state inside a token would colour the text wrongly.
    int64_t e = std::max<int64_t>(p - g, 0);
    while (e > 0 && old[static_cast<size_t>(e - 1)]->open) --e;
    std::string_view text = std::string_view(window).substr(std::min(starts[static_cast<size_t>(e)], window.size()));
    enum { kGoOn, kRetry, kInStep } verdict = kGoOn;
    int headTokens = 0, match = 0;
    LexResult r = lex(lexer, text, [&](size_t i, const std::vector<LinePtr>& lines) {
      const int64_t w = e + static_cast<int64_t>(i);
      const Line& l = *lines[i];
      if (w < p) {
        if (e > 0) {
          const Line& o = *old[static_cast<size_t>(w)];
          if (!l.Tokens.empty()) ++headTokens;
          if (l.Tokens != o.Tokens || l.open != o.open) {
            verdict = kRetry;
            return true;
          }
          // Blank or uncoloured lines look the same in many states, so at least two coloured lines
          // have to agree before the start is accepted.
          if (w == p - 1 && headTokens < 2) {
            verdict = kRetry;
            return true;
          }
        }
        return false;
      }
      if (w >= n - s) {
        const Line& o = *old[static_cast<size_t>(w - shift)];
        // A difference or an open line starts the count again, while a line without tokens leaves
        // it as it is. Three agreeing coloured lines are taken as being in step.
        if (l.Tokens != o.Tokens || l.open || o.open) {
          match = 0;
        } else if (!l.Tokens.empty()) {
          ++match;
        }
        if (match == 3) {
          verdict = kInStep;
          return true;
        }
      }
      return false;
    });
    if (verdict == kRetry) {
      // The distance grows from 16 to 64 to 256 and so on, until e reaches 0, where no retry is
      // possible; this ends the loop.
      g *= 4;
      continue;
    }
    RelexResult out;
    out.lines.assign(old.begin(), old.begin() + e);
    if (verdict == kInStep) {
      const int64_t d = static_cast<int64_t>(*r.stop);
      out.lines.insert(out.lines.end(), r.lines.begin(), r.lines.begin() + d + 1);
      // Line e + d is the last one lexed, so the old lines continue at the next index, moved back
      // by shift.
      out.lines.insert(out.lines.end(), old.begin() + (e + d + 1 - shift), old.end());
      // The tail is assumed rather than lexed. This result makes Highlighter::run() plan a full
      // pass for a quiet moment.
      out.complete = false;
      return out;
    }
    out.lines.insert(out.lines.end(), r.lines.begin(), r.lines.end());
    out.complete = e == 0;
    return out;
  }
}

}  // namespace detail

// ---- adjust ---------------------------------------------------------------------------------------

std::optional<std::vector<Token>> adjust(const std::vector<Token>& tokens, std::string_view oldText,
                                         std::string_view newText) {
  // The limits are in bytes. Without a value the caller shows the line uncoloured until it is
  // lexed again.
  if (tokens.empty() || oldText.size() > 4000 || newText.size() > 4000) return std::nullopt;
  std::vector<std::pair<size_t, size_t>> o, w;  // (byte start, byte length) of each code point
  auto split = [](std::string_view s, std::vector<std::pair<size_t, size_t>>& out) {
    for (size_t i = 0; i < s.size();) {
      size_t len = static_cast<size_t>(std::max(1, base::DecodeRune(s, i).size));
      out.emplace_back(i, len);
      i += len;
    }
  };
  split(oldText, o);
  split(newText, w);
  auto same = [&](size_t i, size_t j) {
    return oldText.substr(o[i].first, o[i].second) == newText.substr(w[j].first, w[j].second);
  };
  const int64_t ol = static_cast<int64_t>(o.size()), nl = static_cast<int64_t>(w.size());
  int64_t i = 0;
  while (i < ol && i < nl && same(static_cast<size_t>(i), static_cast<size_t>(i))) ++i;
  // The suffix stops where the prefix ended, so a and b cannot be negative. For "aab" and "aaab" i
  // is 2 and j is 1, giving one code point inserted at 2.
  int64_t j = 0;
  while (j < ol - i && j < nl - i && same(static_cast<size_t>(ol - 1 - j), static_cast<size_t>(nl - 1 - j))) ++j;
  const int64_t a = ol - i - j, b = nl - i - j;
  // Only a pure insertion or a pure deletion can be adjusted; a replacement has both counts above
  // zero.
  if (a >= 1 && b >= 1) return std::nullopt;
  if (a == 0 && b == 0) return tokens;
  const bool deleted = a > 0;
  std::vector<Token> out;
  for (const Token& t : tokens) {
    // A token touching an insertion is dropped, as the new text may belong to it. With tokens [0,
    // 3) and [4, 7), inserting one code point at 3 drops the first and moves the second to [5, 8);
    // deleting the one at 3 keeps the first and gives [3, 6).
    if (t.End < i || (t.End == i && deleted)) {
      out.push_back(t);
    } else if (t.Start >= i + a && (t.Start > i || deleted)) {
      out.push_back(Token{t.Start + b - a, t.End + b - a, t.kind});
    } else if (t.Start < i && t.End > i + a) {
      out.push_back(Token{t.Start, t.End + b - a, t.kind});
    }
  }
  return out;
}

}  // namespace oskel::highlight
