// The compiled locale data against CLDR 48.2.0's JSON, fetched by scripts/install-deps.sh into
// $PELKO_CLDR_CACHE or ~/.cache/pelko-cldr/48.2.0: every slot of every carried record (after
// inheritance) equals the resolved JSON value, and every plural and ordinal sample of every
// language falls in its category.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "navo/i18n/plural.h"
#include "navo/internal/l10n/records.h"

namespace navo::l10n {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path CacheDir() {
  if (const char* c = std::getenv("PELKO_CLDR_CACHE"); c && *c) return c;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".cache" / "pelko-cldr" / "48.2.0";
}

json Load(const fs::path& p) {
  std::ifstream f(p);
  if (!f) {
    ADD_FAILURE() << "missing " << p << ": run scripts/install-deps.sh to fetch CLDR 48.2.0";
    return json::object();
  }
  return json::parse(f);
}

std::string Str(const json& j, std::initializer_list<const char*> path) {
  const json* p = &j;
  for (const char* k : path) {
    if (!p->is_object() || !p->contains(k)) return "";
    p = &(*p)[k];
  }
  if (p->is_string()) return p->get<std::string>();
  if (p->is_number_integer()) return std::to_string(p->get<long long>());
  return "";
}

// The 276 values of a locale read straight from the JSON, in slot order.
std::vector<std::string> Expected(const fs::path& root, const json& systems, std::string_view tag) {
  std::string loc = tag.empty() ? "und" : std::string(tag);
  std::vector<std::string> v(kSlotCount);
  json cal = Load(root / "cldr-dates-full" / "main" / loc / "ca-gregorian.json");
  const json& g = cal["main"][loc]["dates"]["calendars"]["gregorian"];
  int s = 0;
  for (const char* ctx : {"format", "stand-alone"}) {
    for (const char* w : {"abbreviated", "narrow", "wide"}) {
      for (int m = 1; m <= 12; m++) v[s++] = Str(g, {"months", ctx, w, std::to_string(m).c_str()});
    }
  }
  const char* days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  for (const char* ctx : {"format", "stand-alone"}) {
    for (const char* w : {"abbreviated", "narrow", "short", "wide"}) {
      for (const char* d : days) v[s++] = Str(g, {"days", ctx, w, d});
    }
  }
  const char* periods[] = {"am", "pm", "midnight", "noon", "morning1", "morning2", "afternoon1", "afternoon2",
                           "evening1", "evening2", "night1", "night2"};
  for (const char* w : {"abbreviated", "narrow", "wide"}) {
    for (const char* p : periods) v[s++] = Str(g, {"dayPeriods", "format", w, p});
  }
  for (const char* e : {"eraAbbr", "eraNarrow", "eraNames"}) {
    v[s++] = Str(g, {"eras", e, "0"});
    v[s++] = Str(g, {"eras", e, "1"});
  }
  const char* styles[] = {"full", "long", "medium", "short"};
  for (int i = 0; i < 4; i++) {
    v[kDateFormats + i] = Str(g, {"dateFormats", styles[i]});
    v[kTimeFormats + i] = Str(g, {"timeFormats", styles[i]});
    v[kDateTimeFormats + i] = Str(g, {"dateTimeFormats", styles[i]});
    v[kDateTimeAtFormats + i] = Str(g, {"dateTimeFormats-atTime", "standard", styles[i]});
  }
  json tz = Load(root / "cldr-dates-full" / "main" / loc / "timeZoneNames.json");
  const json& z = tz["main"][loc]["dates"]["timeZoneNames"];
  v[kGmtFormat] = Str(z, {"gmtFormat"});
  v[kGmtZeroFormat] = Str(z, {"gmtZeroFormat"});
  v[kHourFormat] = Str(z, {"hourFormat"});
  v[kUtcLong] = Str(z, {"zone", "Etc", "UTC", "long", "standard"});
  v[kUtcShort] = Str(z, {"zone", "Etc", "UTC", "short", "standard"});
  auto sk = Skeletons();
  for (size_t k = 0; k < sk.size(); k++) {
    v[kSkeletonPatterns + k] = Str(g, {"dateTimeFormats", "availableFormats", std::string(sk[k]).c_str()});
  }
  json num = Load(root / "cldr-numbers-full" / "main" / loc / "numbers.json");
  const json& n = num["main"][loc]["numbers"];
  auto system = [&](const std::string& ns, int at) {
    v[at] = Str(systems, {ns.c_str(), "_digits"});
    std::string sym = "symbols-numberSystem-" + ns;
    int i = at + 1;
    for (const char* k : {"decimal", "group", "minusSign", "plusSign", "percentSign", "exponential", "infinity", "nan"}) {
      v[i++] = Str(n, {sym.c_str(), k});
    }
    v[i++] = Str(n, {("decimalFormats-numberSystem-" + ns).c_str(), "standard"});
    v[i++] = Str(n, {("percentFormats-numberSystem-" + ns).c_str(), "standard"});
  };
  std::string def = Str(n, {"defaultNumberingSystem"});
  system(def, kDigits);
  if (def != "latn") system("latn", kLatnDigits);
  v[kMinGrouping] = Str(n, {"minimumGroupingDigits"});
  return v;
}

TEST(Fidelity, EverySlotOfEveryRecord) {
  fs::path root = CacheDir();
  ASSERT_TRUE(fs::exists(root / "cldr-core" / "package.json"))
      << root << " holds no CLDR 48.2.0: run scripts/install-deps.sh";
  json systems = Load(root / "cldr-core" / "supplemental" / "numberingSystems.json")["supplemental"]["numberingSystems"];
  auto tags = LocaleTags();
  ASSERT_EQ(tags.size(), size_t(kRecordCount));
  int compared = 0;
  for (int r = 0; r < kRecordCount; r++) {
    LocaleData& d = WithDates(DataAt(r));
    std::vector<std::string> want = Expected(root, systems, tags[r]);
    for (int s = 0; s < kSlotCount; s++) {
      EXPECT_EQ(d.V[s], want[s]) << "locale \"" << tags[r] << "\" slot " << s;
      compared++;
    }
  }
  EXPECT_EQ(compared, kRecordCount * kSlotCount);
}

// Decimal texts of one sample item: "7", "0.0~1.5" (every step of the last fraction digit),
// "1c6", "1.0000001c6"; "…" ends a list.
std::vector<std::string> Expand(std::string item) {
  size_t tilde = item.find('~');
  if (tilde == std::string::npos) return {item};
  std::string lo = item.substr(0, tilde), hi = item.substr(tilde + 1);
  if (lo.find_first_of("ce") != std::string::npos) return {lo, hi};
  size_t dot = lo.find('.');
  size_t frac = dot == std::string::npos ? 0 : lo.size() - dot - 1;
  auto scaled = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    return std::stoull(s);
  };
  std::vector<std::string> out;
  for (unsigned long long x = scaled(lo), end = scaled(hi); x <= end; x++) {
    std::string t = std::to_string(x);
    if (frac) {
      if (t.size() <= frac) t.insert(0, frac + 1 - t.size(), '0');
      t.insert(t.size() - frac, ".");
    }
    out.push_back(t);
  }
  return out;
}

std::vector<std::string> Samples(const std::string& rule) {
  std::vector<std::string> out;
  size_t at = rule.find('@');
  while (at != std::string::npos) {
    size_t next = rule.find('@', at + 1);
    std::string part = rule.substr(at, next == std::string::npos ? std::string::npos : next - at);
    size_t sp = part.find(' ');
    part = sp == std::string::npos ? "" : part.substr(sp + 1);
    size_t start = 0;
    while (start < part.size()) {
      size_t comma = part.find(',', start);
      std::string item = part.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      item.erase(0, item.find_first_not_of(' '));
      item.erase(item.find_last_not_of(' ') + 1);
      if (!item.empty() && item != "…") {
        for (auto& s : Expand(item)) out.push_back(s);
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    at = next;
  }
  return out;
}

void CheckSamples(const char* file, const char* kind, bool ordinal) {
  fs::path root = CacheDir();
  json j = Load(root / "cldr-core" / "supplemental" / file);
  const json& langs = j["supplemental"][kind];
  ASSERT_FALSE(langs.empty()) << file;
  int checked = 0;
  for (auto& [lang, rules] : langs.items()) {
    for (auto& [key, text] : rules.items()) {
      std::string name = key.substr(key.rfind('-') + 1);
      i18n::Plural want{};
      ASSERT_TRUE(i18n::ParsePlural(name, want)) << key;
      for (const std::string& s : Samples(text.get<std::string>())) {
        auto o = i18n::parseOperands(s);
        ASSERT_TRUE(o.has_value()) << lang << " " << s;
        i18n::Plural got = ordinal ? i18n::OrdinalCategory(lang, *o) : i18n::PluralCategory(lang, *o);
        EXPECT_EQ(i18n::String(got), name) << kind << " " << lang << " " << s;
        checked++;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(Fidelity, EveryCardinalSample) { CheckSamples("plurals.json", "plurals-type-cardinal", false); }
TEST(Fidelity, EveryOrdinalSample) { CheckSamples("ordinals.json", "plurals-type-ordinal", true); }

}  // namespace
}  // namespace navo::l10n
