#include "oskel/find/find.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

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

}  // namespace

std::vector<std::vector<int64_t>> FindAll(const re2::RE2& re, std::string_view text, int64_t limit,
                                          bool groups, std::stop_token stop) {
  std::vector<std::vector<int64_t>> out;
  const bool words = wholeWord(re);
  const int n = groups || words ? 1 + re.NumberOfCapturingGroups() : 1;
  std::vector<re2::StringPiece> sub(n);
  re2::StringPiece whole(text.data(), text.size());
  size_t pos = 0;
  int64_t prev_end = -1;
  while (pos <= text.size() && (limit < 0 || static_cast<int64_t>(out.size()) < limit)) {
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
    std::vector<int64_t> m;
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
    out.push_back(std::move(m));
  }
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
  for (const auto& m : FindAll(re, text, kMaxMatches, false)) {
    if (m[0] == m[1]) continue;
    int64_t s = runeAt(m[0]);
    int64_t e = runeAt(m[1]);
    out.push_back(Match{s, e});
  }
  return out;
}

base::Result<std::vector<Edit>> Replacements(std::string_view text, const re2::RE2& re,
                                             const std::vector<Match>& chosen, std::string_view tmpl) {
  std::set<std::pair<int64_t, int64_t>> want;
  for (const Match& c : chosen) {
    if (!want.emplace(c.Start, c.End).second) return base::Fail("duplicate replacement range");
  }
  std::vector<Edit> out;
  RuneWalk runeAt{text};
  for (const auto& m : FindAll(re, text, kMaxMatches, true)) {
    if (m[0] == m[1]) continue;
    int64_t s = runeAt(m[0]);
    int64_t e = runeAt(m[1]);
    if (!want.count({s, e})) continue;
    Edit edit{s, e, {}};
    Expand(edit.Text, re, tmpl, text, m, 0);
    out.push_back(std::move(edit));
  }
  if (out.size() < want.size()) return base::Fail("match changed; replacement refused");
  return out;
}

}  // namespace oskel::find
