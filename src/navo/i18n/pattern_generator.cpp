// The date-time pattern generator after the CLDR matching rules (canonical field types, skeleton
// distances, appending of missing fields, width adjustment) and the date pattern tokenizer.
#include "navo/i18n/pattern_generator.h"

#include <algorithm>
#include <cstdlib>

namespace navo::i18n {

// --- Tokenizing --------------------------------------------------------------------------------

static bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<PatItem> parsePattern(std::string_view p) {
  std::vector<PatItem> items;
  PatItem lit;
  auto flush = [&] {
    if (!lit.raw.empty()) items.push_back(std::move(lit));
    lit = PatItem();
  };
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\'') {
      if (i + 1 < p.size() && p[i + 1] == '\'') {
        lit.text.push_back('\'');
        lit.raw.append("''");
        i += 2;
        continue;
      }
      // A quoted part: everything up to the next single apostrophe is literal.
      lit.raw.push_back('\'');
      i++;
      while (i < p.size()) {
        if (p[i] == '\'') {
          if (i + 1 < p.size() && p[i + 1] == '\'') {
            lit.text.push_back('\'');
            lit.raw.append("''");
            i += 2;
            continue;
          }
          break;
        }
        lit.text.push_back(p[i]);
        lit.raw.push_back(p[i]);
        i++;
      }
      lit.raw.push_back('\'');
      if (i < p.size()) i++;  // the closing apostrophe
      continue;
    }
    if (isAsciiLetter(c)) {
      flush();
      size_t j = i;
      while (j < p.size() && p[j] == c) j++;
      PatItem f;
      f.ch = c;
      f.n = static_cast<int>(j - i);
      f.raw = std::string(p.substr(i, j - i));
      items.push_back(std::move(f));
      i = j;
      continue;
    }
    lit.text.push_back(c);
    lit.raw.push_back(c);
    i++;
  }
  flush();
  return items;
}

// --- Canonical field table ---------------------------------------------------------------------

namespace {

// CLDR's and ICU's canonical table: numeric types are 256 plus 16 per variant (the count is added
// in a skeleton); textual types are -256 minus 16 per variant minus 1 narrow, 2 shorter, 3 short,
// 4 long.
constexpr CanonicalRow kRows[] = {
    {'G', 0, 1, -259}, {'G', 0, 4, -260}, {'G', 0, 5, -257},
    {'y', 1, 1, 256},  {'Y', 1, 1, 272},  {'u', 1, 1, 288},  {'r', 1, 1, 304},
    {'U', 1, 1, -259}, {'U', 1, 4, -260}, {'U', 1, 5, -257},
    {'Q', 2, 1, 256},  {'Q', 2, 3, -259}, {'Q', 2, 4, -260}, {'Q', 2, 5, -257},
    {'q', 2, 1, 272},  {'q', 2, 3, -275}, {'q', 2, 4, -276}, {'q', 2, 5, -273},
    {'M', 3, 1, 256},  {'M', 3, 3, -259}, {'M', 3, 4, -260}, {'M', 3, 5, -257},
    {'L', 3, 1, 272},  {'L', 3, 3, -275}, {'L', 3, 4, -276}, {'L', 3, 5, -273},
    {'l', 3, 1, 272},
    {'w', 4, 1, 256},  {'W', 5, 1, 256},
    {'E', 6, 1, -259}, {'E', 6, 4, -260}, {'E', 6, 5, -257}, {'E', 6, 6, -258},
    {'c', 6, 1, 288},  {'c', 6, 3, -291}, {'c', 6, 4, -292}, {'c', 6, 5, -289}, {'c', 6, 6, -290},
    {'e', 6, 1, 272},  {'e', 6, 3, -275}, {'e', 6, 4, -276}, {'e', 6, 5, -273}, {'e', 6, 6, -274},
    {'d', 9, 1, 256},  {'g', 9, 1, 272},  {'D', 7, 1, 256},  {'F', 8, 1, 256},
    {'a', 10, 1, -259}, {'a', 10, 4, -260}, {'a', 10, 5, -257},
    {'b', 10, 1, -275}, {'b', 10, 4, -276}, {'b', 10, 5, -273},
    {'B', 10, 1, -307}, {'B', 10, 4, -308}, {'B', 10, 5, -305},
    {'H', 11, 1, 416}, {'k', 11, 1, 432}, {'h', 11, 1, 256}, {'K', 11, 1, 272},
    {'J', 11, 1, 336}, {'j', 11, 1, 352}, {'C', 11, 1, 368},
    {'m', 12, 1, 256}, {'s', 13, 1, 256}, {'A', 13, 1, 272}, {'S', 14, 1, 256},
    {'v', 15, 1, -291}, {'v', 15, 4, -292},
    {'z', 15, 1, -259}, {'z', 15, 4, -260},
    {'Z', 15, 1, -273}, {'Z', 15, 4, -276}, {'Z', 15, 5, -275},
    {'O', 15, 1, -275}, {'O', 15, 4, -276},
    {'V', 15, 1, -275}, {'V', 15, 2, -276}, {'V', 15, 3, -277}, {'V', 15, 4, -278},
    {'X', 15, 1, -273}, {'X', 15, 2, -275}, {'X', 15, 4, -276},
    {'x', 15, 1, -273}, {'x', 15, 2, -275}, {'x', 15, 4, -276},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 86);

int bucketOf(std::string_view base) {
  if (base.empty()) return -1;
  char c = base[0];
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return 26 + (c - 'a');
  return -1;
}

}  // namespace

namespace {

// For each ASCII letter, its first row and number of rows (the rows of a letter are adjacent).
struct LetterRows {
  std::array<uint8_t, 128> first{}, count{};
};
constexpr LetterRows kLetterRows = [] {
  LetterRows r;
  for (int i = static_cast<int>(std::size(kRows)) - 1; i >= 0; i--) {
    auto c = static_cast<unsigned char>(kRows[i].letter);
    r.first[c] = static_cast<uint8_t>(i);
    r.count[c]++;
  }
  return r;
}();

}  // namespace

int canonicalIndex(char letter, int count) {
  auto c = static_cast<unsigned char>(letter);
  if (c >= 128) return -1;
  int best = -1;
  for (int i = kLetterRows.first[c], end = i + kLetterRows.count[c]; i < end; i++) {
    if (kRows[i].minCount <= count) best = i;
  }
  return best;
}

const CanonicalRow& canonicalRow(int index) { return kRows[index]; }

// --- Skeletons ---------------------------------------------------------------------------------

std::string Skeleton::baseString() const {
  std::string s;
  for (const auto& b : base) s.append(b.count, b.letter);
  return s;
}

std::string Skeleton::originalString() const {
  std::string s;
  for (const auto& o : original) s.append(o.count, o.letter);
  return s;
}

unsigned Skeleton::fieldMask() const {
  unsigned m = 0;
  for (int i = 0; i < kFieldCount; i++) {
    if (typ[i] != 0) m |= 1u << i;
  }
  return m;
}

int Skeleton::distance(const Skeleton& other, unsigned mask, unsigned& missing) const {
  int d = 0;
  missing = 0;
  for (int i = 0; i < kFieldCount; i++) {
    int r = (mask >> i) & 1 ? typ[i] : 0;
    int t = other.typ[i];
    if (r == t) continue;
    if (r == 0) {
      d += 0x10000;
    } else if (t == 0) {
      d += 0x1000;
      missing |= 1u << i;
    } else {
      d += std::abs(r - t);
    }
  }
  return d;
}

// Calls f(letter, count) for each field of a pattern, skipping literal and quoted text as
// parsePattern does, without building the items.
template <class F>
static void forEachField(std::string_view p, F f) {
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    if (c == '\'') {
      if (i + 1 < p.size() && p[i + 1] == '\'') {
        i += 2;
        continue;
      }
      i++;
      while (i < p.size()) {
        if (p[i] == '\'') {
          if (i + 1 < p.size() && p[i + 1] == '\'') {
            i += 2;
            continue;
          }
          break;
        }
        i++;
      }
      if (i < p.size()) i++;
      continue;
    }
    if (isAsciiLetter(c)) {
      size_t j = i;
      while (j < p.size() && p[j] == c) j++;
      f(c, static_cast<int>(j - i));
      i = j;
      continue;
    }
    i++;
  }
}

Skeleton newSkeleton(std::string_view text) {
  Skeleton s;
  forEachField(text, [&s](char ch, int n) {
    int ri = canonicalIndex(ch, n);
    if (ri < 0) return;
    const CanonicalRow& row = kRows[ri];
    s.original[row.field] = FieldLetters{ch, static_cast<uint8_t>(std::min(n, 255))};
    s.base[row.field] = FieldLetters{row.letter, static_cast<uint8_t>(row.minCount)};
    s.typ[row.field] = row.type > 0 ? row.type + n : row.type;
  });
  if (s.typ[kHour] != 0 && !s.original[kHour].empty()) {
    char h = s.original[kHour].letter;
    if (h == 'h' || h == 'K') {
      if (s.typ[kDayPeriod] == 0) {
        s.original[kDayPeriod] = FieldLetters{'a', 1};
        s.base[kDayPeriod] = FieldLetters{'a', 1};
        s.typ[kDayPeriod] = -259;
        s.addedDayPeriod = true;
      }
    } else {
      s.original[kDayPeriod] = FieldLetters{};
      s.base[kDayPeriod] = FieldLetters{};
      s.typ[kDayPeriod] = 0;
    }
  }
  return s;
}

std::string patternSkeleton(std::string_view pattern) {
  Skeleton s = newSkeleton(pattern);
  std::string text = s.originalString();
  if (s.addedDayPeriod) {
    size_t a = text.find('a');
    if (a != std::string::npos) text.erase(a, 1);
  }
  return text;
}

// --- Recording patterns ------------------------------------------------------------------------

// Equal original strings: the same runs in field order, absent fields skipped.
static bool sameOriginal(const Skeleton& a, const Skeleton& b) {
  int i = 0, j = 0;
  for (;;) {
    while (i < kFieldCount && a.original[i].empty()) i++;
    while (j < kFieldCount && b.original[j].empty()) j++;
    if (i == kFieldCount || j == kFieldCount) return i == kFieldCount && j == kFieldCount;
    if (!(a.original[i] == b.original[j])) return false;
    i++;
    j++;
  }
}

void PatternGenerator::add(std::string_view pattern, std::string_view skeletonText, bool override) {
  const bool explicitSkeleton = !skeletonText.empty();
  Skeleton skel = newSkeleton(explicitSkeleton ? skeletonText : pattern);
  std::string base = skel.baseString();
  int b = bucketOf(base);
  if (b < 0) return;
  auto& bucket = (*buckets)[b];
  for (const DtpEntry& e : bucket) {
    if (e.base == base) {
      if (!(override || (e.specified && !explicitSkeleton))) return;
      break;
    }
  }
  for (const DtpEntry& e : bucket) {
    if (sameOriginal(e.skel, skel)) {
      if (!(override && !(explicitSkeleton && e.specified))) return;
      break;
    }
  }
  for (DtpEntry& e : bucket) {
    if (e.base == base && e.skel.typ == skel.typ) {
      e.pattern = std::string(pattern);
      e.specified = explicitSkeleton;
      return;
    }
  }
  bucket.push_back(DtpEntry{std::string(pattern), std::move(skel), std::move(base), explicitSkeleton});
}

PatternGenerator buildGenerator(std::span<const std::string_view> v, std::span<const std::string_view> skeletons) {
  PatternGenerator g;
  for (const char* c : {"G", "y", "Q", "M", "w", "W", "E", "D", "F", "d", "a", "H", "m", "s", "S", "v"}) {
    g.add(c, "", false);
  }
  for (int i = 0; i < 4; i++) {
    g.add(v[170 + i], "", false);
    g.add(v[174 + i], "", false);
  }
  for (size_t k = 0; k < skeletons.size() && 214 + k < v.size(); k++) {
    if (!v[214 + k].empty()) g.add(v[214 + k], skeletons[k], true);
  }
  for (int i = 0; i < 4; i++) g.dateTime[i] = std::string(!v[182 + i].empty() ? v[182 + i] : v[178 + i]);
  return g;
}

std::string joinDateTime(std::string_view combine, std::string_view date, std::string_view time) {
  std::string out;
  out.reserve(combine.size() + date.size() + time.size());
  for (size_t i = 0; i < combine.size(); i++) {
    if (combine.compare(i, 3, "{1}") == 0) {
      out += date;
      i += 2;
    } else if (combine.compare(i, 3, "{0}") == 0) {
      out += time;
      i += 2;
    } else {
      out.push_back(combine[i]);
    }
  }
  return out;
}

// --- Matching ----------------------------------------------------------------------------------

const DtpEntry* PatternGenerator::bestRawDist(const Skeleton& req, unsigned mask, int& dist,
                                              unsigned& missing) const {
  const DtpEntry* best = nullptr;
  int bestDist = 0;
  unsigned bestMissing = 0;
  for (const auto& bucket : *buckets) {
    for (const DtpEntry& e : bucket) {
      unsigned m = 0;
      int d = req.distance(e.skel, mask, m);
      if (d == 0) {
        dist = 0;
        missing = m;
        return &e;
      }
      if (!best || d < bestDist || (d == bestDist && m > bestMissing)) {
        best = &e;
        bestDist = d;
        bestMissing = m;
      }
    }
  }
  dist = bestDist;
  missing = bestMissing;
  return best;
}

std::string PatternGenerator::mapHourMetacharacters(std::string_view text) const {
  if (text.find_first_of("jJC") == std::string_view::npos) return std::string(text);
  const char dh = defaultHour ? defaultHour : 'H';
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == 'J') {
      out.push_back('H');
      i++;
      continue;
    }
    if (c != 'j' && c != 'C') {
      out.push_back(c);
      i++;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] == c) j++;
    int extra = static_cast<int>(j - i) - 1;
    char hour = c == 'j' ? dh : ((dh == 'H' || dh == 'k') ? dh : 'h');
    if (hour != 'H' && hour != 'k') {
      int periods = extra <= 1 ? 1 : 3 + extra / 2;
      out.append(periods, 'a');
    }
    out.append((extra & 1) ? 2 : 1, hour);
    i = j;
  }
  return out;
}

std::string PatternGenerator::adjustFieldTypes(std::string_view pattern, const DtpEntry& entry,
                                               const Skeleton& req) const {
  std::string out;
  for (const PatItem& it : parsePattern(pattern)) {
    if (it.ch == 0) {
      out += it.raw;
      continue;
    }
    int ri = canonicalIndex(it.ch, it.n);
    if (ri < 0) {
      out += it.raw;
      continue;
    }
    const int field = kRows[ri].field;
    const FieldLetters& wanted = req.original[field];
    if (req.typ[field] == 0 || wanted.empty()) {
      out += it.raw;
      continue;
    }
    char q = wanted.letter;
    int n = wanted.count;
    if (q == 'E' && n < 3) n = 3;
    int count = n;
    if (field == kMinute || field == kSecond) {
      count = it.n;
    } else if (entry.specified && q != 'c' && q != 'e') {
      int skelLen = static_cast<int>(entry.skel.original[field].size());
      bool patNumeric = kRows[ri].type > 0;
      bool skelNumeric = entry.skel.typ[field] > 0;
      if (!(n != skelLen && patNumeric == skelNumeric)) count = it.n;
    }
    char letter = q;
    if (field == kHour || field == kMonth || field == kWeekday || (field == kYear && q != 'Y')) letter = it.ch;
    if (field == kHour && defaultHour != 0) {
      char d = defaultHour;
      if (q == d || (q == 'h' && d == 'K') || (q == 'H' && d == 'k') || (q == 'k' && d == 'H') ||
          (q == 'K' && d == 'h')) {
        letter = d;
      }
    }
    out.append(count, letter);
  }
  return out;
}

std::string PatternGenerator::bestAppending(const Skeleton& req, unsigned mask) const {
  if (mask == 0) return {};
  int dist = 0;
  unsigned missing = 0;
  const DtpEntry* e = bestRawDist(req, mask, dist, missing);
  if (!e) return {};
  std::string out = adjustFieldTypes(e->pattern, *e, req);
  unsigned prev = mask;
  while (missing != 0 && missing != prev) {
    unsigned m2 = 0;
    int d2 = 0;
    const DtpEntry* e2 = bestRawDist(req, missing, d2, m2);
    if (!e2 || (e2->skel.fieldMask() & missing) == 0) break;
    out += ' ';
    out += adjustFieldTypes(e2->pattern, *e2, req);
    prev = missing;
    missing = m2;
  }
  return out;
}

std::string PatternGenerator::bestPattern(std::string_view skeletonText) const {
  Skeleton req = newSkeleton(mapHourMetacharacters(skeletonText));
  int dist = 0;
  unsigned missing = 0;
  const DtpEntry* e = bestRawDist(req, 0xFFFF, dist, missing);
  if (!e) return {};
  if (missing == 0 && dist < 0x10000) return adjustFieldTypes(e->pattern, *e, req);
  unsigned mask = req.fieldMask();
  std::string date = bestAppending(req, mask & kDateFields);
  std::string time = bestAppending(req, mask & kTimeFields);
  if (date.empty()) return time;
  if (time.empty()) return date;
  size_t monthLen = req.base[kMonth].size();
  int style = 3;
  if (monthLen == 4) {
    style = req.typ[kWeekday] != 0 ? 0 : 1;
  } else if (monthLen == 3) {
    style = 2;
  }
  return joinDateTime(dateTime[style], date, time);
}

}  // namespace navo::i18n
