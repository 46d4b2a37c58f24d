// Parsing, canonical forms, likely subtags and parent locales of language tags.
#include "navo/internal/l10n/tag.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "navo/internal/l10n/data.h"

namespace navo::l10n {

namespace data {

const Pair* Find(const Pair* table, size_t count, std::string_view key) {
  const Pair* end = table + count;
  const Pair* it = std::lower_bound(table, end, key, [](const Pair& p, std::string_view k) { return p.Key < k; });
  return it != end && it->Key == key ? it : nullptr;
}

}  // namespace data

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool AllAlpha(std::string_view s) { return std::all_of(s.begin(), s.end(), IsAlpha); }
bool AllDigit(std::string_view s) { return std::all_of(s.begin(), s.end(), IsDigit); }
bool AllAlnum(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return IsAlpha(c) || IsDigit(c); });
}
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
  return r;
}
std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  return r;
}
std::string Title(std::string_view s) {
  std::string r = Lower(s);
  if (!r.empty() && r[0] >= 'a' && r[0] <= 'z') r[0] = char(r[0] - 32);
  return r;
}

std::vector<std::string> Split(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.emplace_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

std::string Join(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string r;
  for (size_t i = from; i < to; i++) {
    if (!r.empty()) r += '-';
    r += parts[i];
  }
  return r;
}

// Replaces a deprecated region; a region that split into several takes the one the language most
// likely uses when it is among them, else the first.
std::string CanonicalRegion(const std::string& lang, const std::string& script, const std::string& region) {
  const data::Pair* a = data::Find(data::kRegionAlias, data::kRegionAliasCount, region);
  if (!a) return region;
  std::vector<std::string> options = Split(a->Value, ' ');
  if (options.size() > 1) {
    Tag probe{lang, script, "", {}, ""};
    Likely l = Maximize(probe);
    for (const std::string& o : options) {
      if (o == l.Region) return o;
    }
  }
  return options[0];
}

// Parses a BCP 47 tag ("-" separated, any case) and canonicalises it.
std::optional<Tag> ParseBcp47(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<std::string> parts = Split(text, '-');
  for (auto& p : parts) {
    if (p.empty() || p.size() > 8 || !AllAlnum(p)) return std::nullopt;
    p = Lower(p);
  }
  // Legacy and deprecated multi-subtag forms (i-klingon, zh-min-nan, no-bok, sgn-BR, ...).
  for (size_t k = std::min<size_t>(3, parts.size()); k >= 2; k--) {
    std::string key = Join(parts, 0, k);
    const data::Pair* a = data::Find(data::kLanguageAlias, data::kLanguageAliasCount, key);
    if (a && parts[0] != "und") {
      std::vector<std::string> rep = Split(a->Value, '-');
      for (auto& r : rep) r = Lower(r);
      parts.erase(parts.begin(), parts.begin() + k);
      parts.insert(parts.begin(), rep.begin(), rep.end());
      break;
    }
  }
  Tag t;
  size_t i = 0;
  const std::string& first = parts[0];
  if (!AllAlpha(first) || first.size() == 4 || first.size() == 1 || first.size() > 8) return std::nullopt;
  t.Language = first;
  i = 1;
  // One extended-language subtag names the language itself (zh-yue is yue).
  if (first.size() <= 3 && i < parts.size() && parts[i].size() == 3 && AllAlpha(parts[i])) {
    t.Language = parts[i];
    i++;
    if (i < parts.size() && parts[i].size() == 3 && AllAlpha(parts[i])) return std::nullopt;
  }
  if (i < parts.size() && parts[i].size() == 4 && AllAlpha(parts[i])) t.Script = Title(parts[i++]);
  if (i < parts.size() && ((parts[i].size() == 2 && AllAlpha(parts[i])) || (parts[i].size() == 3 && AllDigit(parts[i])))) {
    t.Region = Upper(parts[i++]);
  }
  while (i < parts.size() && ((parts[i].size() >= 5) || (parts[i].size() == 4 && IsDigit(parts[i][0])))) {
    if (std::find(t.Variants.begin(), t.Variants.end(), parts[i]) != t.Variants.end()) return std::nullopt;
    t.Variants.push_back(parts[i++]);
  }
  // Extensions (a singleton and at least one subtag of 2 to 8) and private use ("x" and subtags of 1 to 8).
  std::string seen;
  std::vector<std::string> ext;
  while (i < parts.size()) {
    const std::string& s = parts[i];
    if (s.size() != 1) return std::nullopt;
    if (s == "x") {
      if (i + 1 >= parts.size()) return std::nullopt;
      ext.push_back(Join(parts, i, parts.size()));
      i = parts.size();
      break;
    }
    if (seen.find(s[0]) != std::string::npos) return std::nullopt;
    seen += s[0];
    size_t j = i + 1;
    while (j < parts.size() && parts[j].size() >= 2) j++;
    if (j == i + 1) return std::nullopt;
    ext.push_back(Join(parts, i, j));
    i = j;
  }
  for (size_t k = 0; k < ext.size(); k++) {
    if (!t.Extensions.empty()) t.Extensions += '-';
    t.Extensions += ext[k];
  }

  // A language named by an extended-language subtag can form a legacy pair with the region that
  // follows (zh-sgn-GB is sgn-GB, which is bfi): look the pair up as the leading subtags were, so
  // that a normalised tag normalises to itself.
  if (t.Script.empty() && !t.Region.empty()) {
    std::string key = t.Language + "-" + Lower(t.Region);
    if (const data::Pair* a = data::Find(data::kLanguageAlias, data::kLanguageAliasCount, key)) {
      std::vector<std::string> rep = Split(a->Value, '-');
      t.Language = Lower(rep[0]);
      t.Region.clear();
      for (size_t k = 1; k < rep.size(); k++) {
        if (rep[k].size() == 4 && t.Script.empty()) t.Script = Title(rep[k]);
        else if ((rep[k].size() == 2 || rep[k].size() == 3) && t.Region.empty()) t.Region = Upper(rep[k]);
      }
    }
  }
  // Deprecated, overlong and legacy subtags by their preferred forms.
  if (const data::Pair* a = data::Find(data::kLanguageAlias, data::kLanguageAliasCount, t.Language)) {
    std::vector<std::string> rep = Split(a->Value, '-');
    t.Language = Lower(rep[0]);
    for (size_t k = 1; k < rep.size(); k++) {
      if (rep[k].size() == 4 && t.Script.empty()) t.Script = Title(rep[k]);
      else if ((rep[k].size() == 2 || rep[k].size() == 3) && t.Region.empty()) t.Region = Upper(rep[k]);
    }
  }
  if (!t.Script.empty()) {
    if (const data::Pair* a = data::Find(data::kScriptAlias, data::kScriptAliasCount, t.Script)) t.Script = std::string(a->Value);
  }
  if (!t.Region.empty()) t.Region = CanonicalRegion(t.Language, t.Script, t.Region);
  for (auto& v : t.Variants) {
    if (const data::Pair* a = data::Find(data::kVariantAlias, data::kVariantAliasCount, v)) v = std::string(a->Value);
  }
  if (t.Language == "und" && t.Script.empty() && t.Region.empty() && t.Variants.empty()) return std::nullopt;
  return t;
}

struct Modifier {
  std::string_view Name, Script;
};
constexpr Modifier kModifiers[] = {
    {"latin", "Latn"}, {"cyrillic", "Cyrl"}, {"arabic", "Arab"}, {"devanagari", "Deva"}, {"hebrew", "Hebr"},
};

constexpr std::array<std::string_view, 36> kRtlScripts = {
    "Adlm", "Arab", "Aran", "Armi", "Avst", "Chrs", "Cprt", "Elym", "Hatr", "Hebr", "Hung", "Khar",
    "Lydi", "Mand", "Mani", "Mend", "Merc", "Mero", "Narb", "Nbat", "Nkoo", "Orkh", "Ougr", "Palm",
    "Phli", "Phlp", "Phnx", "Prti", "Rohg", "Samr", "Sarb", "Sogd", "Sogo", "Syrc", "Thaa", "Yezi",
};

const data::Pair* LikelyEntry(std::string_view key) { return data::Find(data::kLikely, data::kLikelyCount, key); }

}  // namespace

std::string Tag::Base() const {
  std::string r = Language;
  if (!Script.empty()) r += "-" + Script;
  if (!Region.empty()) r += "-" + Region;
  for (const auto& v : Variants) r += "-" + v;
  return r;
}

std::string Tag::String() const {
  std::string r = Base();
  if (!Extensions.empty()) r += "-" + Extensions;
  return r;
}

std::string Tag::UnicodeExtension() const {
  std::vector<std::string> parts = Split(Extensions, '-');
  for (size_t i = 0; i < parts.size(); i++) {
    if (parts[i] == "x") break;
    if (parts[i] == "u") {
      size_t j = i + 1;
      while (j < parts.size() && parts[j].size() >= 2) j++;
      return Join(parts, i + 1, j);
    }
  }
  return "";
}

std::optional<Tag> Parse(std::string_view locale) {
  std::string_view s = base::TrimSpace(locale);
  std::string modifier;
  if (size_t at = s.find('@'); at != std::string_view::npos) {
    modifier = Lower(s.substr(at + 1));
    s = s.substr(0, at);
  }
  if (size_t dot = s.find('.'); dot != std::string_view::npos) s = s.substr(0, dot);
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  std::string text(s);
  std::replace(text.begin(), text.end(), '_', '-');
  std::optional<Tag> t = ParseBcp47(text);
  if (!t) return std::nullopt;
  if (!modifier.empty() && t->Language != "und") {
    for (const Modifier& m : kModifiers) {
      if (modifier == m.Name) {
        Tag c{t->Language, std::string(m.Script), t->Region, {}, ""};
        return c;
      }
    }
  }
  return t;
}

std::string NormalizeTag(std::string_view locale) {
  std::optional<Tag> t = Parse(locale);
  return t ? t->String() : std::string();
}

std::string StripExtensions(std::string_view tag) {
  std::vector<std::string> parts = Split(tag, '-');
  for (size_t i = 1; i < parts.size(); i++) {
    if (parts[i].size() == 1) return Join(parts, 0, i);
  }
  return std::string(tag);
}

Likely Maximize(const Tag& tag) {
  Likely r;
  r.Language = tag.Language;
  r.Script = tag.Script;
  r.Region = tag.Region;
  r.LanguageExplicit = tag.Language != "und";
  r.ScriptExplicit = !tag.Script.empty();
  r.RegionExplicit = !tag.Region.empty();
  auto apply = [&](const data::Pair* p) {
    std::vector<std::string> v = Split(p->Value, '-');
    if (r.Language == "und" && !v.empty()) r.Language = v[0];
    if (r.Script.empty() && v.size() > 1) r.Script = v[1];
    if (r.Region.empty() && v.size() > 2) r.Region = v[2];
    r.Found = true;
  };
  std::vector<std::string> keys;
  const std::string& l = tag.Language;
  if (!tag.Script.empty() && !tag.Region.empty()) keys.push_back(l + "-" + tag.Script + "-" + tag.Region);
  if (!tag.Region.empty()) keys.push_back(l + "-" + tag.Region);
  if (!tag.Script.empty()) keys.push_back(l + "-" + tag.Script);
  keys.push_back(l);
  if (l != "und") {
    if (!tag.Script.empty() && !tag.Region.empty()) keys.push_back("und-" + tag.Script + "-" + tag.Region);
    if (!tag.Region.empty()) keys.push_back("und-" + tag.Region);
    if (!tag.Script.empty()) keys.push_back("und-" + tag.Script);
  }
  for (const std::string& k : keys) {
    if (const data::Pair* p = LikelyEntry(k)) {
      // A hit on "und" alone says nothing about a known language.
      if (k == "und" && l != "und") continue;
      apply(p);
      break;
    }
  }
  return r;
}

std::string LikelyScript(std::string_view language) {
  const data::Pair* p = LikelyEntry(language);
  if (!p || language == "und") return "";
  std::vector<std::string> v = Split(p->Value, '-');
  return v.size() > 1 ? v[1] : "";
}

std::string ParentOf(std::string_view locale) {
  std::string t = StripExtensions(NormalizeTag(locale));
  if (t.empty()) return "";
  if (const data::Pair* p = data::Find(data::kParentLocale, data::kParentLocaleCount, t)) return std::string(p->Value);
  size_t dash = t.find('-');
  if (dash == std::string::npos) return "";
  std::string_view rest = std::string_view(t).substr(dash + 1);
  if (rest.size() == 4 && AllAlpha(rest)) {
    std::string usual = LikelyScript(std::string_view(t).substr(0, dash));
    if (!usual.empty() && usual != rest) return "";
  }
  return t.substr(0, t.rfind('-'));
}

std::vector<std::string> Chain(std::string_view locale) {
  std::vector<std::string> out;
  std::string t = StripExtensions(NormalizeTag(locale));
  while (!t.empty() && out.size() < 8) {
    out.push_back(t);
    t = ParentOf(t);
  }
  return out;
}

bool RightToLeft(std::string_view locale) {
  std::optional<Tag> t = Parse(locale);
  if (!t) return false;
  std::string script = t->Script;
  if (script.empty()) {
    Likely l = Maximize(*t);
    script = l.Script.empty() ? "Zzzz" : l.Script;
  }
  return std::find(kRtlScripts.begin(), kRtlScripts.end(), script) != kRtlScripts.end();
}

bool IsPseudoTag(std::string_view locale) {
  std::string t = StripExtensions(NormalizeTag(locale));
  return t == "en-XA" || t == "ar-XB";
}

}  // namespace navo::l10n
