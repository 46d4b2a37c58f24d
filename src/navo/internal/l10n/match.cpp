// The language matcher over CLDR's language-matching data.
//
// Distance of a desired tag D to a supported tag S, both maximised with likely subtags (the
// enhanced language matching of CLDR): the sum of three levels.
//   language: 0 when equal, else the first CLDR rule of one subtag that fits (desired, supported),
//             or (supported, desired) for a rule that is not one-way; "*" fits anything (80).
//   script:   0 when equal, else the first rule of two subtags whose language and script fit on
//             both sides ("*-*" gives 50).
//   region:   0 when equal, else the first rule of three subtags whose language, script and
//             region fit; a region "$name" fits the regions of that match variable (with their
//             containment expanded), "$!name" every other region ("*-*-*" gives 4).
// Confidence from the distance: 0 is exact; below 10 high (a regional variant of the same
// language and script, or a language CLDR treats as nearly the same, such as nb for no); below 50
// low (CLDR's default threshold: a different script or a fallback language); otherwise none.
// With several wanted tags each later one is demoted by 5, so an earlier wanted language wins
// unless a later one matches clearly better; ties keep the earlier wanted, then earlier supported.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "navo/internal/l10n/data.h"
#include "navo/internal/l10n/memo.h"
#include "navo/internal/l10n/tag.h"

namespace navo::l10n {

namespace {

constexpr int kNoParse = 1000;
constexpr int kDemotion = 5;

struct Parts {
  std::string_view L, S, R;
};

Parts SplitRule(std::string_view s) {
  Parts p;
  size_t a = s.find('-');
  p.L = s.substr(0, a);
  if (a == std::string_view::npos) return p;
  size_t b = s.find('-', a + 1);
  p.S = s.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
  if (b != std::string_view::npos) p.R = s.substr(b + 1);
  return p;
}

int Levels(std::string_view rule) {
  int n = 1;
  for (char c : rule) n += c == '-';
  return n;
}

// A region pattern of a rule, resolved once: "*", one region, or the sorted regions of a match
// variable ("$name"), negated for "$!name".
struct RegionPattern {
  bool Any = false;
  bool Variable = false;
  bool Negate = false;
  std::string_view Region;
  std::vector<std::string_view> Regions;  // sorted
};

RegionPattern ResolveRegion(std::string_view pattern) {
  RegionPattern p;
  if (pattern == "*") {
    p.Any = true;
    return p;
  }
  if (pattern.empty() || pattern[0] != '$') {
    p.Region = pattern;
    return p;
  }
  p.Variable = true;
  p.Negate = pattern.size() > 1 && pattern[1] == '!';
  std::string name = "$" + std::string(pattern.substr(p.Negate ? 2 : 1));
  if (const data::Pair* v = data::Find(data::kMatchVariable, data::kMatchVariableCount, name)) {
    std::string_view list = v->Value;
    size_t start = 0;
    while (start < list.size()) {
      size_t sp = list.find(' ', start);
      if (sp == std::string_view::npos) sp = list.size();
      if (sp > start) p.Regions.push_back(list.substr(start, sp - start));
      start = sp + 1;
    }
    std::sort(p.Regions.begin(), p.Regions.end());
  }
  return p;
}

bool RegionFits(const RegionPattern& p, std::string_view region) {
  if (p.Any) return true;
  if (!p.Variable) return p.Region == region;
  bool in = std::binary_search(p.Regions.begin(), p.Regions.end(), region);
  return p.Negate ? !in : in;
}

bool Fits(std::string_view pattern, std::string_view value) { return pattern == "*" || pattern == value; }

// The rules cut into their subtags once, grouped by level, in CLDR's order.
struct Rule {
  Parts Desired, Supported;
  RegionPattern DesiredRegion, SupportedRegion;
  int Distance;
  bool Oneway;
};

bool SideFits(const Parts& p, const RegionPattern& region, const Likely& t, int level) {
  if (!Fits(p.L, t.Language)) return false;
  if (level >= 2 && !Fits(p.S, t.Script)) return false;
  if (level >= 3 && !RegionFits(region, t.Region)) return false;
  return true;
}

// The rules of one level, and for the script and region levels an index: the rules naming a
// language on either side, by that language, and the rules with "*" on both sides. Only those can
// fit a pair of tags, so a lookup walks the two languages' lists and the wildcard list merged in
// rule order instead of every rule.
struct Level {
  std::vector<Rule> Rules;
  std::unordered_map<std::string_view, std::vector<uint32_t>> ByLanguage;
  std::vector<uint32_t> Wild;
};

const Level* Levels3() {
  static const Level* levels = [] {
    auto* r = new Level[3];
    for (size_t i = 0; i < data::kMatchRuleCount; i++) {
      const data::MatchRow& m = data::kMatchRules[i];
      int l = Levels(m.Desired);
      if (l < 1 || l > 3) continue;
      Rule rule{SplitRule(m.Desired), SplitRule(m.Supported), {}, {}, m.Distance, m.Oneway};
      if (l == 3) {
        rule.DesiredRegion = ResolveRegion(rule.Desired.R);
        rule.SupportedRegion = ResolveRegion(rule.Supported.R);
      }
      Level& level = r[l - 1];
      auto at = uint32_t(level.Rules.size());
      std::string_view a = rule.Desired.L, b = rule.Supported.L;
      if (a == "*" && b == "*") level.Wild.push_back(at);
      if (a != "*") level.ByLanguage[a].push_back(at);
      if (b != "*" && b != a) level.ByLanguage[b].push_back(at);
      level.Rules.push_back(std::move(rule));
    }
    return r;
  }();
  return levels;
}

const Level& LevelOf(int level) { return Levels3()[level - 1]; }

// Language-level rules name two languages (or "*" for the default): a sorted table of
// (desired, supported) to the first rule's distance answers them without a scan or allocation.
struct LanguagePair {
  std::string_view Desired, Supported;
  int Distance;
};

const std::vector<LanguagePair>& LanguagePairs() {
  static const auto* pairs = [] {
    auto* v = new std::vector<LanguagePair>;
    for (const Rule& r : LevelOf(1).Rules) {
      if (r.Desired.L == "*" || r.Supported.L == "*") continue;
      v->push_back({r.Desired.L, r.Supported.L, r.Distance});
      if (!r.Oneway) v->push_back({r.Supported.L, r.Desired.L, r.Distance});
    }
    // Stable, so the first rule of a pair stays first among equal keys.
    std::stable_sort(v->begin(), v->end(), [](const LanguagePair& x, const LanguagePair& y) {
      return std::tie(x.Desired, x.Supported) < std::tie(y.Desired, y.Supported);
    });
    return v;
  }();
  return *pairs;
}

bool RuleFits(const Rule& r, const Likely& d, const Likely& s, int level) {
  if (SideFits(r.Desired, r.DesiredRegion, d, level) && SideFits(r.Supported, r.SupportedRegion, s, level)) return true;
  return !r.Oneway && SideFits(r.Desired, r.DesiredRegion, s, level) &&
         SideFits(r.Supported, r.SupportedRegion, d, level);
}

int LevelDistance(const Likely& d, const Likely& s, int level) {
  if (level == 1) {
    const auto& pairs = LanguagePairs();
    std::pair<std::string_view, std::string_view> key{d.Language, s.Language};
    auto it = std::lower_bound(pairs.begin(), pairs.end(), key, [](const LanguagePair& p, const auto& k) {
      return std::tie(p.Desired, p.Supported) < std::tie(k.first, k.second);
    });
    return it != pairs.end() && it->Desired == key.first && it->Supported == key.second ? it->Distance : 80;
  }
  const Level& lv = LevelOf(level);
  static const std::vector<uint32_t> kNone;
  auto listOf = [&](std::string_view language) -> const std::vector<uint32_t>& {
    auto it = lv.ByLanguage.find(language);
    return it == lv.ByLanguage.end() ? kNone : it->second;
  };
  const std::vector<uint32_t>& a = listOf(d.Language);
  const std::vector<uint32_t>& b = d.Language == s.Language ? kNone : listOf(s.Language);
  const std::vector<uint32_t>& w = lv.Wild;
  size_t i = 0, j = 0, k = 0;
  constexpr uint32_t kEnd = UINT32_MAX;
  for (;;) {
    uint32_t x = i < a.size() ? a[i] : kEnd, y = j < b.size() ? b[j] : kEnd, z = k < w.size() ? w[k] : kEnd;
    uint32_t next = std::min({x, y, z});
    if (next == kEnd) break;
    // A rule naming both languages is in both lists: take it once.
    if (x == next) i++;
    if (y == next) j++;
    if (z == next) k++;
    if (RuleFits(lv.Rules[next], d, s, level)) return lv.Rules[next].Distance;
  }
  return level == 2 ? 50 : 4;
}

int LikelyDistance(const Likely& d, const Likely& s) {
  int dist = 0;
  if (d.Language != s.Language) dist += LevelDistance(d, s, 1);
  if (d.Script != s.Script) dist += LevelDistance(d, s, 2);
  if (d.Region != s.Region) dist += LevelDistance(d, s, 3);
  return dist;
}

// Maximised tags of the texts seen so far (absent when the text does not parse).
constinit StringMemo<std::optional<Likely>> gMaximized;

// The maximised tag of a text, null when it does not parse. A value that cannot be kept stays at
// the end of `spare`, which must have room (so earlier pointers into it hold).
const Likely* Maximized(std::string_view text, std::vector<std::optional<Likely>>& spare) {
  spare.emplace_back();
  const std::optional<Likely>* got = gMaximized.Get(text, spare.back(), [&](std::optional<Likely>& out) {
    if (std::optional<Tag> t = Parse(text)) out = Maximize(*t);
  });
  if (got != &spare.back()) spare.pop_back();
  return *got ? &**got : nullptr;
}

Confidence ConfidenceOf(int distance) {
  if (distance == 0) return Confidence::Exact;
  if (distance < 10) return Confidence::High;
  if (distance < 50) return Confidence::Low;
  return Confidence::None;
}

}  // namespace

int Distance(std::string_view desired, std::string_view supported) {
  std::optional<Tag> d = Parse(desired), s = Parse(supported);
  if (!d || !s) return kNoParse;
  return LikelyDistance(Maximize(*d), Maximize(*s));
}

MatchResult MatchTags(const std::vector<std::string>& wanted, const std::vector<std::string>& supported) {
  // Kept maximisations are used in place; the rest live in `spare` (reserved, so pointers hold).
  std::vector<std::optional<Likely>> spare;
  spare.reserve(supported.size() + 1);
  std::vector<std::pair<int, const Likely*>> have;
  have.reserve(supported.size());
  for (size_t i = 0; i < supported.size(); i++) {
    if (const Likely* s = Maximized(supported[i], spare)) have.emplace_back(int(i), s);
  }
  MatchResult best;
  if (have.empty()) return best;
  int bestScore = kNoParse;
  int rank = 0;
  for (const std::string& w : wanted) {
    if (spare.size() == spare.capacity()) spare.pop_back();  // the previous wanted tag's
    const Likely* dp = Maximized(w, spare);
    if (!dp) continue;
    const Likely& d = *dp;
    for (const auto& [index, sp] : have) {
      const Likely& s = *sp;
      int dist = LikelyDistance(d, s);
      int score = dist + kDemotion * rank;
      if (score < bestScore) {
        bestScore = score;
        best.Index = index;
        best.Distance = dist;
        best.Conf = ConfidenceOf(dist);
      }
    }
    rank++;
  }
  return best;
}

}  // namespace navo::l10n
