#include "oskel/find/find.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "base/strings.h"
#include "base/unicode.h"

namespace oskel::find {
namespace {

// Code points counted from the start of a text to ascending byte offsets: one walk over the text,
// taken up where the previous offset left it. Eight ASCII bytes at a time where the text allows
// (each is one code point); elsewhere a sequence at a time, an invalid byte counting as one.
struct RuneWalk {
  std::string_view text;
  size_t byte = 0;
  int64_t rune = 0;
  int64_t operator()(int64_t target) {
    const size_t t = static_cast<size_t>(target);
    while (byte < t) {
      if (byte + 8 <= t) {
        uint64_t word;
        std::memcpy(&word, text.data() + byte, 8);
        if ((word & 0x8080808080808080ull) == 0) {
          byte += 8;
          rune += 8;
          continue;
        }
      }
      byte += static_cast<size_t>(std::max(1, base::DecodeRune(text, byte).size));
      ++rune;
    }
    return rune;
  }
};

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The text of group `name` (a number or a group name) of one match; empty when absent.
std::string_view groupText(const re2::RE2& re, std::string_view name, std::string_view src,
                           const std::vector<int64_t>& offsets, int64_t base) {
  int64_t index = -1;
  bool numeric = !name.empty();
  for (char c : name) numeric = numeric && c >= '0' && c <= '9';
  if (numeric) {
    // A number too large for any group is a name that does not exist.
    if (name.size() > 8) return {};
    index = 0;
    for (char c : name) index = index * 10 + (c - '0');
  } else {
    const auto& names = re.NamedCapturingGroups();
    auto it = names.find(std::string(name));
    if (it == names.end()) return {};
    index = it->second;
  }
  if (2 * index + 1 >= static_cast<int64_t>(offsets.size())) return {};
  int64_t a = offsets[2 * index], b = offsets[2 * index + 1];
  if (a < 0 || b < 0) return {};
  return src.substr(static_cast<size_t>(a + base), static_cast<size_t>(b - a));
}

}  // namespace

base::Result<Regexp> CompileQuery(std::string_view text, bool match_case, bool whole_word, bool regex) {
  std::string body =
      regex ? std::string(text) : re2::RE2::QuoteMeta(re2::StringPiece(text.data(), text.size()));
  // The boundaries are checked by FindAll on Unicode word characters (see find.h).
  if (whole_word) body = "(?:" + body + ")(?P<" + std::string(kWholeWordGroup) + ">)";
  std::string pattern = "(?m)";
  if (!match_case) pattern += "(?i)";
  pattern += body;
  re2::RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(pattern, opts);
  if (!re->ok()) return base::Fail(re->error());
  return Regexp(re);
}

std::string ReplaceTemplate(std::string_view text, bool regex) {
  if (regex) return std::string(text);
  return base::ReplaceAll(text, "$", "$$");
}

namespace {

bool wordBefore(std::string_view text, size_t pos) {
  if (pos == 0) return false;
  return base::unicode::IsWordRune(base::DecodeLastRune(text, pos).rune);
}
bool wordAt(std::string_view text, size_t pos) {
  if (pos >= text.size()) return false;
  return base::unicode::IsWordRune(base::DecodeRune(text, pos).rune);
}
// A word boundary at byte pos: a word character on exactly one side.
bool boundary(std::string_view text, size_t pos) { return wordBefore(text, pos) != wordAt(text, pos); }

bool wholeWord(const re2::RE2& re) {
  return re.NamedCapturingGroups().count(std::string(kWholeWordGroup)) != 0;
}

// The same expression with leftmost-longest matching, made once per pattern.
const re2::RE2& longestOf(const re2::RE2& re) {
  static std::mutex mu;
  static auto* cache = new std::map<std::string, std::unique_ptr<re2::RE2>>();
  std::lock_guard lock(mu);
  auto& slot = (*cache)[re.pattern()];
  if (!slot) {
    re2::RE2::Options opts = re.options();
    opts.set_longest_match(true);
    opts.set_log_errors(false);
    slot = std::make_unique<re2::RE2>(re.pattern(), opts);
    if (cache->size() > 64) {  // a bound, not a policy: patterns come from what the user types
      auto keep = std::move(slot);
      cache->clear();
      slot = std::move(keep);
    }
  }
  return *slot;
}

// One match at or after pos: the group offsets, or nothing.
bool matchAt(const re2::RE2& re, std::string_view text, size_t pos, re2::RE2::Anchor anchor, size_t end,
             std::vector<re2::StringPiece>& sub) {
  re2::StringPiece whole(text.data(), text.size());
  return re.Match(whole, pos, end, anchor, sub.data(), static_cast<int>(sub.size()));
}

// The text a pattern made by CompileQuery stands for when it matches only that text, byte for
// byte: multi-line mode, case kept, no whole-word group, and a body of letters, digits, "_",
// spaces, bytes of multi-byte characters and escaped punctuation (as QuoteMeta writes a literal
// query, or a regular expression without operators). Empty for any other pattern.
std::string literalText(const re2::RE2& re) {
  std::string_view p = re.pattern();
  constexpr std::string_view kLead = "(?m)";
  if (!p.starts_with(kLead)) return {};
  p.remove_prefix(kLead.size());
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (isWordByte(static_cast<char>(c)) || c == ' ' || c >= 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c != '\\' || i + 1 == p.size()) return {};
    const unsigned char next = static_cast<unsigned char>(p[i + 1]);
    if (p.substr(i + 1).starts_with("x00")) {
      out.push_back('\0');  // QuoteMeta's form of a NUL byte
      i += 3;
      continue;
    }
    // An escaped letter or digit is a class or an assertion; an escaped punctuation character
    // stands for itself.
    if (isWordByte(static_cast<char>(next)) || next >= 0x80 || next < 0x20) return {};
    out.push_back(static_cast<char>(next));
    ++i;
  }
  return out;
}

// The first place of `lit` in `text` at or after `pos`, or npos: the C library's memmem where it
// has one (a two-way search, vectorised in glibc), else the string view's own search.
size_t findBytes(std::string_view text, std::string_view lit, size_t pos) {
#if defined(_WIN32)
  return text.find(lit, pos);
#else
  const void* at = memmem(text.data() + pos, text.size() - pos, lit.data(), lit.size());
  return at == nullptr ? std::string_view::npos
                       : static_cast<size_t>(static_cast<const char*>(at) - text.data());
#endif
}

// findEach of a literal pattern: its occurrences left to right, without overlap, as the engine
// finds them, by a plain byte search.
template <typename Each>
void findLiteral(std::string_view lit, std::string_view text, int64_t limit, std::stop_token stop,
                 Each&& each) {
  std::vector<int64_t> m(2);
  int64_t found = 0;
  size_t pos = 0;
  while (pos + lit.size() <= text.size() && (limit < 0 || found < limit)) {
    if (stop.stop_requested()) break;
    const size_t at = findBytes(text, lit, pos);
    if (at == std::string_view::npos) break;
    m[0] = static_cast<int64_t>(at);
    m[1] = m[0] + static_cast<int64_t>(lit.size());
    ++found;
    pos = static_cast<size_t>(m[1]);
    if (!each(m)) break;
  }
}

// FindAll's matches handed to each (its offsets, valid during the call) as they are found, until
// each answers false.
template <typename Each>
void findEach(const re2::RE2& re, std::string_view text, int64_t limit, bool groups, std::stop_token stop,
              Each&& each) {
  if (const std::string lit = literalText(re); !lit.empty()) {
    findLiteral(lit, text, limit, std::move(stop), each);
    return;
  }
  int64_t found = 0;
  const bool words = wholeWord(re);
  const int n = groups || words ? 1 + re.NumberOfCapturingGroups() : 1;
  std::vector<re2::StringPiece> sub(n);
  re2::StringPiece whole(text.data(), text.size());
  size_t pos = 0;
  int64_t prev_end = -1;
  std::vector<int64_t> m;
  while (pos <= text.size() && (limit < 0 || found < limit)) {
    if (stop.stop_requested()) break;
    if (!re.Match(whole, pos, text.size(), re2::RE2::UNANCHORED, sub.data(), n)) break;
    int64_t s = sub[0].data() - text.data();
    int64_t e = s + static_cast<int64_t>(sub[0].size());
    if (words && !boundary(text, static_cast<size_t>(s))) {
      // No match can start here: the next start is one character on.
      pos = static_cast<size_t>(s) +
            (static_cast<size_t>(s) < text.size()
                 ? static_cast<size_t>(std::max(1, base::DecodeRune(text, static_cast<size_t>(s)).size))
                 : 1);
      continue;
    }
    if (words && e > s && !boundary(text, static_cast<size_t>(e))) {
      // The preferred match does not end on a boundary: the longest one here that does.
      bool found = false;
      std::vector<re2::StringPiece> alt(sub.size());
      if (matchAt(longestOf(re), text, static_cast<size_t>(s), re2::RE2::ANCHOR_START, text.size(), alt)) {
        size_t longest = static_cast<size_t>(alt[0].data() - text.data()) + alt[0].size();
        for (size_t end = longest; end > static_cast<size_t>(s); --end) {
          if ((static_cast<unsigned char>(text[end - 1]) & 0xC0) == 0x80 && end < longest) continue;
          if (end != static_cast<size_t>(e) && boundary(text, end) &&
              matchAt(re, text, static_cast<size_t>(s), re2::RE2::ANCHOR_BOTH, end, alt)) {
            sub = alt;
            e = static_cast<int64_t>(end);
            found = true;
            break;
          }
        }
      }
      if (!found) {
        pos = static_cast<size_t>(s) +
              static_cast<size_t>(std::max(1, base::DecodeRune(text, static_cast<size_t>(s)).size));
        continue;
      }
    }
    bool accept = true;
    if (e == static_cast<int64_t>(pos) && s == e) {
      if (s == prev_end) accept = false;
      // Move past one character.
      pos += pos < text.size() ? std::max(1, base::DecodeRune(text, pos).size) : 1;
    } else {
      pos = static_cast<size_t>(e);
    }
    prev_end = e;
    if (!accept) continue;
    m.clear();
    const int reported = groups ? n : 1;
    m.reserve(2 * reported);
    m.push_back(s);
    m.push_back(e);
    for (int g = 1; g < reported; ++g) {
      if (sub[g].data() == nullptr) {
        m.push_back(-1);
        m.push_back(-1);
      } else {
        int64_t gs = sub[g].data() - text.data();
        m.push_back(gs);
        m.push_back(gs + static_cast<int64_t>(sub[g].size()));
      }
    }
    ++found;
    if (!each(m)) return;
  }
}

}  // namespace

std::vector<std::vector<int64_t>> FindAll(const re2::RE2& re, std::string_view text, int64_t limit,
                                          bool groups, std::stop_token stop) {
  std::vector<std::vector<int64_t>> out;
  findEach(re, text, limit, groups, std::move(stop), [&](const std::vector<int64_t>& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

void Expand(std::string& out, const re2::RE2& re, std::string_view tmpl, std::string_view src,
            const std::vector<int64_t>& offsets, int64_t base) {
  size_t i = 0;
  while (i < tmpl.size()) {
    size_t dollar = tmpl.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(tmpl.substr(i));
      return;
    }
    out.append(tmpl.substr(i, dollar - i));
    i = dollar + 1;
    if (i < tmpl.size() && tmpl[i] == '$') {
      out.push_back('$');
      ++i;
      continue;
    }
    std::string_view name;
    size_t next = i;
    if (i < tmpl.size() && tmpl[i] == '{') {
      size_t j = i + 1;
      while (j < tmpl.size() && isWordByte(tmpl[j])) ++j;
      if (j > i + 1 && j < tmpl.size() && tmpl[j] == '}') {
        name = tmpl.substr(i + 1, j - i - 1);
        next = j + 1;
      }
    } else {
      size_t j = i;
      while (j < tmpl.size() && isWordByte(tmpl[j])) ++j;
      if (j > i) {
        name = tmpl.substr(i, j - i);
        next = j;
      }
    }
    if (name.empty()) {
      out.push_back('$');  // nothing valid follows: the "$" stays
      continue;
    }
    out.append(groupText(re, name, src, offsets, base));
    i = next;
  }
}

std::vector<Match> ScanMatches(const re2::RE2& re, std::string_view text) {
  std::vector<Match> out;
  RuneWalk runeAt{text};
  findEach(re, text, kMaxMatches, false, {}, [&](const std::vector<int64_t>& m) {
    if (m[0] != m[1]) out.push_back(Match{runeAt(m[0]), runeAt(m[1])});
    return true;
  });
  return out;
}

base::Result<std::vector<Edit>> Replacements(std::string_view text, const re2::RE2& re,
                                             const std::vector<Match>& chosen, std::string_view tmpl) {
  // The chosen ranges in order: the matches come in text order, so one walk pairs them.
  std::vector<std::pair<int64_t, int64_t>> want;
  want.reserve(chosen.size());
  for (const Match& c : chosen) want.emplace_back(c.Start, c.End);
  std::sort(want.begin(), want.end());
  if (std::adjacent_find(want.begin(), want.end()) != want.end())
    return base::Fail("duplicate replacement range");
  std::vector<Edit> out;
  out.reserve(want.size());
  RuneWalk runeAt{text};
  size_t next = 0;  // the first chosen range not yet passed
  if (!want.empty()) {
    findEach(re, text, kMaxMatches, true, {}, [&](const std::vector<int64_t>& m) {
      if (m[0] == m[1]) return true;
      const std::pair<int64_t, int64_t> at{runeAt(m[0]), runeAt(m[1])};
      // A chosen range before this match is no match any more (the count below refuses).
      while (next < want.size() && want[next] < at) ++next;
      if (next < want.size() && want[next] == at) {
        ++next;
        Edit edit{at.first, at.second, {}};
        Expand(edit.Text, re, tmpl, text, m, 0);
        out.push_back(std::move(edit));
      }
      // Every chosen range passed: the rest of the text is not needed.
      return next < want.size();
    });
  }
  if (out.size() < want.size()) return base::Fail("match changed; replacement refused");
  return out;
}

}  // namespace oskel::find
