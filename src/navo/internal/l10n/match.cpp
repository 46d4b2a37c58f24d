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
#include <string>
#include <unordered_map>
#include <vector>

#include "navo/internal/l10n/data.h"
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

bool RegionFits(std::string_view pattern, std::string_view region) {
  if (pattern == "*") return true;
  if (pattern.empty() || pattern[0] != '$') return pattern == region;
  bool negate = pattern.size() > 1 && pattern[1] == '!';
  std::string name = "$" + std::string(pattern.substr(negate ? 2 : 1));
  const data::Pair* v = data::Find(data::kMatchVariable, data::kMatchVariableCount, name);
  bool in = false;
  if (v) {
    std::string_view list = v->Value;
    size_t start = 0;
    while (start <= list.size()) {
      size_t sp = list.find(' ', start);
      std::string_view item = list.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
      if (item == region) {
        in = true;
        break;
      }
      if (sp == std::string_view::npos) break;
      start = sp + 1;
    }
  }
  return negate ? !in : in;
}

bool Fits(std::string_view pattern, std::string_view value) { return pattern == "*" || pattern == value; }

bool SideFits(const Parts& p, const Likely& t, int level) {
  if (!Fits(p.L, t.Language)) return false;
  if (level >= 2 && !Fits(p.S, t.Script)) return false;
  if (level >= 3 && !RegionFits(p.R, t.Region)) return false;
  return true;
}

// The rules cut into their subtags once, grouped by level, in CLDR's order.
struct Rule {
  Parts Desired, Supported;
  int Distance;
  bool Oneway;
};

const std::vector<Rule>& RulesOf(int level) {
  static const std::vector<Rule>* rules = [] {
    auto* r = new std::vector<Rule>[3];
    for (size_t i = 0; i < data::kMatchRuleCount; i++) {
      const data::MatchRow& m = data::kMatchRules[i];
      int l = Levels(m.Desired);
      if (l >= 1 && l <= 3) r[l - 1].push_back(Rule{SplitRule(m.Desired), SplitRule(m.Supported), m.Distance, m.Oneway});
    }
    return r;
  }();
  return rules[level - 1];
}

// Language-level rules name two languages (or "*" for the default): a map of "desired|supported"
// to the first rule's distance answers them without a scan.
const std::unordered_map<std::string, int>& LanguagePairs() {
  static const auto* pairs = [] {
    auto* m = new std::unordered_map<std::string, int>;
    for (const Rule& r : RulesOf(1)) {
      if (r.Desired.L == "*" || r.Supported.L == "*") continue;
      m->emplace(std::string(r.Desired.L) + "|" + std::string(r.Supported.L), r.Distance);
      if (!r.Oneway) m->emplace(std::string(r.Supported.L) + "|" + std::string(r.Desired.L), r.Distance);
    }
    return m;
  }();
  return *pairs;
}

int LevelDistance(const Likely& d, const Likely& s, int level) {
  if (level == 1) {
    const auto& pairs = LanguagePairs();
    auto it = pairs.find(d.Language + "|" + s.Language);
    return it != pairs.end() ? it->second : 80;
  }
  for (const Rule& r : RulesOf(level)) {
    if (SideFits(r.Desired, d, level) && SideFits(r.Supported, s, level)) return r.Distance;
    if (!r.Oneway && SideFits(r.Desired, s, level) && SideFits(r.Supported, d, level)) return r.Distance;
  }
  return level == 1 ? 80 : level == 2 ? 50 : 4;
}

int LikelyDistance(const Likely& d, const Likely& s) {
  int dist = 0;
  if (d.Language != s.Language) dist += LevelDistance(d, s, 1);
  if (d.Script != s.Script) dist += LevelDistance(d, s, 2);
  if (d.Region != s.Region) dist += LevelDistance(d, s, 3);
  return dist;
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
  std::vector<std::pair<int, Likely>> have;
  for (size_t i = 0; i < supported.size(); i++) {
    if (std::optional<Tag> t = Parse(supported[i])) have.emplace_back(int(i), Maximize(*t));
  }
  MatchResult best;
  if (have.empty()) return best;
  int bestScore = kNoParse;
  int rank = 0;
  for (const std::string& w : wanted) {
    std::optional<Tag> t = Parse(w);
    if (!t) continue;
    Likely d = Maximize(*t);
    for (const auto& [index, s] : have) {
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
