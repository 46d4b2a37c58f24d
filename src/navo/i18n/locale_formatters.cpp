// The shared number and date formatters of a locale: resolving the locale to its record, the
// record's number systems and pattern generator (each built once), the date pattern of options,
// and the two formatter caches.
#include <map>
#include <mutex>
#include <shared_mutex>
#include <tuple>

#include "navo/i18n/date_format.h"
#include "navo/i18n/number_format.h"
#include "navo/i18n/pattern_generator.h"
#include "navo/internal/l10n/records.h"

namespace navo::l10n {

// The two number systems of a record: the default one and the Latin one (the same system when
// the record has no Latin set of its own).
struct NumberSystems {
  std::shared_ptr<const i18n::NumberSystem> sys[2];
};

struct PatternGenerator {
  i18n::PatternGenerator g;
};

}  // namespace navo::l10n

namespace navo::i18n {

struct DateFormatterAccess {
  static std::shared_ptr<const DateFormatter> make(std::string_view locale, const DateOptions& options);
};

namespace {

std::shared_ptr<const NumberSystem> numbers(l10n::LocaleData& d, bool latn) {
  std::call_once(d.NumOnce, [&d] {
    auto* ns = new l10n::NumberSystems;
    ns->sys[0] = buildNumberSystem(d.V, l10n::kDigits);
    if (!ns->sys[0]) {
      // Only a damaged record lacks digits: write Latin digits with the root's symbols.
      std::array<std::string_view, l10n::kSlotCount> v{};
      v[l10n::kDigits] = "0123456789";
      v[l10n::kDecimalSep] = ".";
      v[l10n::kGroupSep] = ",";
      v[l10n::kMinusSign] = "-";
      v[l10n::kPlusSign] = "+";
      v[l10n::kPercentSign] = "%";
      v[l10n::kDecimalPattern] = "#,##0.###";
      v[l10n::kPercentPattern] = "#,##0%";
      v[l10n::kMinGrouping] = "1";
      ns->sys[0] = buildNumberSystem(v, l10n::kDigits);
    }
    ns->sys[1] = buildNumberSystem(d.V, l10n::kLatnDigits);
    if (!ns->sys[1]) ns->sys[1] = ns->sys[0];
    d.Num = ns;
  });
  return d.Num->sys[latn ? 1 : 0];
}

const PatternGenerator& generator(l10n::LocaleData& d) {
  std::call_once(d.DtpgOnce, [&d] {
    auto* g = new l10n::PatternGenerator;
    g->g = buildGenerator(l10n::WithDates(d).V, l10n::Skeletons());
    d.Dtpg = g;
  });
  return d.Dtpg->g;
}

// Languages with flexible day-period rules and their rule texts.
struct PeriodRuleText {
  std::string_view lang, rules;
};
constexpr PeriodRuleText kPeriodRules[] = {
    {"zh", "6:720-780 7:780-1140 8:1140-1440 2@0 4:300-480 5:480-720 10:0-300"},
};

const DayPeriodRules* periodRules(std::string_view lang, std::string_view tag) {
  static const auto parsed = [] {
    std::array<DayPeriodRules, std::size(kPeriodRules)> a;
    for (size_t i = 0; i < a.size(); i++) a[i] = parsePeriodRules(kPeriodRules[i].rules);
    return a;
  }();
  for (std::string_view want : {tag, lang}) {
    for (size_t i = 0; i < std::size(kPeriodRules); i++) {
      if (kPeriodRules[i].lang == want) return &parsed[i];
    }
  }
  return nullptr;
}

bool isHour(char c) { return c == 'h' || c == 'H' || c == 'k' || c == 'K'; }

// Every hour letter outside quotes becomes `letter`.
std::string replaceHours(std::string_view text, char letter) {
  std::string out(text);
  bool quoted = false;
  for (char& c : out) {
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && isHour(c)) {
      c = letter;
    }
  }
  return out;
}

std::string datePattern(const l10n::LocaleKey& key, l10n::LocaleData& d, const DateOptions& o) {
  PatternGenerator gen = generator(d);  // a copy sharing the entries, with its own default hour
  gen.defaultHour = l10n::DefaultHour(key);
  char wanted = o.HourCycle == 12 ? 'h' : o.HourCycle == 24 ? 'H' : key.HourCycle;
  const auto& v = d.V;

  if (o.Date != Style::None || o.Time != Style::None) {
    const int di = 4 - static_cast<int>(o.Date), ti = 4 - static_cast<int>(o.Time);
    std::string pattern;
    if (o.Time == Style::None) {
      pattern = v[l10n::kDateFormats + di];
    } else if (o.Date == Style::None) {
      pattern = v[l10n::kTimeFormats + ti];
    } else {
      std::string_view combine = v[l10n::kDateTimeAtFormats + di];
      if (combine.empty()) combine = v[l10n::kDateTimeFormats + di];
      pattern = joinDateTime(combine, v[l10n::kDateFormats + di], v[l10n::kTimeFormats + ti]);
    }
    if (o.Time != Style::None && wanted != 0) {
      char first = 0;
      for (const PatItem& it : parsePattern(pattern)) {
        if (isHour(it.ch)) {
          first = it.ch;
          break;
        }
      }
      if (first != wanted) {
        std::string skel = replaceHours(patternSkeleton(pattern), wanted);
        pattern = replaceHours(gen.bestPattern(skel), wanted);
      }
    }
    return pattern;
  }

  std::string skel = o.Skeleton.empty() ? std::string("yMd") : o.Skeleton;
  if (o.HourCycle == 0) {
    size_t h = skel.find_first_of("hHkK");
    if (h != std::string::npos) wanted = skel[h];
  }
  if (wanted != 0) {
    for (char& c : skel) {
      if (c == 'j') c = 'h';
    }
    skel = replaceHours(skel, wanted);
  }
  std::string pattern = gen.bestPattern(skel);
  if (wanted != 0) pattern = replaceHours(pattern, wanted);
  return pattern;
}

bool optionsLess(const NumberOptions& a, const NumberOptions& b) {
  auto t = [](const NumberOptions& o) {
    return std::tie(o.Percent, o.Integer, o.MinFractionDigits, o.MaxFractionDigits, o.MinIntegerDigits,
                    o.NoGrouping, o.HalfEven);
  };
  return t(a) < t(b);
}

bool optionsLess(const DateOptions& a, const DateOptions& b) {
  auto t = [](const DateOptions& o) { return std::tie(o.Date, o.Time, o.Skeleton, o.HourCycle); };
  return t(a) < t(b);
}

// A cache of shared formatters keyed by the locale string as given and the options; emptied when
// it has grown past 512 entries at an insertion.
template <class Options, class Formatter>
class FormatterCache {
 public:
  template <class Make>
  std::shared_ptr<const Formatter> get(std::string_view locale, const Options& o, Make make) {
    {
      std::shared_lock lock(mu_);
      auto it = map_.find(Key{locale, o});
      if (it != map_.end()) return it->second;
    }
    std::shared_ptr<const Formatter> f = make();
    std::unique_lock lock(mu_);
    if (map_.size() > 512) map_.clear();
    map_.insert_or_assign(OwnedKey{std::string(locale), o}, f);
    return f;
  }

 private:
  struct Key {
    std::string_view locale;
    const Options& o;
  };
  struct OwnedKey {
    std::string locale;
    Options o;
  };
  struct Less {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      int c = std::string_view(a.locale).compare(std::string_view(b.locale));
      if (c != 0) return c < 0;
      return optionsLess(a.o, b.o);
    }
  };
  std::shared_mutex mu_;
  std::map<OwnedKey, std::shared_ptr<const Formatter>, Less> map_;
};

}  // namespace

std::shared_ptr<const NumberFormatter> NewNumberFormatter(std::string_view locale, const NumberOptions& options) {
  static FormatterCache<NumberOptions, NumberFormatter> cache;
  return cache.get(locale, options, [&] {
    const l10n::LocaleKey& key = l10n::KeyOf(locale);
    return std::make_shared<const NumberFormatter>(numbers(l10n::DataAt(key.Data), key.Latn), options);
  });
}

std::string FormatNumber(std::string_view locale, std::string_view decimal, const NumberOptions& options) {
  return NewNumberFormatter(locale, options)->formatDecimal(decimal);
}

std::shared_ptr<const DateFormatter> NewDateFormatter(std::string_view locale, const DateOptions& options) {
  static FormatterCache<DateOptions, DateFormatter> cache;
  return cache.get(locale, options, [&] { return DateFormatterAccess::make(locale, options); });
}

std::shared_ptr<const DateFormatter> DateFormatterAccess::make(std::string_view locale, const DateOptions& options) {
  {
    const l10n::LocaleKey& key = l10n::KeyOf(locale);
    l10n::LocaleData& d = l10n::Dates(key);
    auto f = std::make_shared<DateFormatter>();
    f->v_ = d.V;
    f->sys_ = numbers(d, key.Latn);
    f->pattern_ = datePattern(key, d, options);
    f->items_ = parsePattern(f->pattern_);
    for (const PatItem& it : f->items_) {
      if (it.ch == 'm') f->hasMin_ = true;
      if (it.ch == 's') f->hasSec_ = true;
    }
    l10n::Week week = l10n::WeekData(key.RegionOrLikely());
    f->firstDay_ = key.FirstDay >= 0 ? key.FirstDay : week.FirstDay;
    f->minDays_ = week.MinDays;
    f->rules_ = periodRules(key.Lang, d.Tag);
    return std::shared_ptr<const DateFormatter>(std::move(f));
  }
}

std::string FormatDate(std::string_view locale, const Time& t, const DateOptions& options) {
  return NewDateFormatter(locale, options)->Format(t);
}

}  // namespace navo::i18n
