// Plural categories, language matching and first use of the compiled CLDR data, beside ICU.
#include <benchmark/benchmark.h>

#include <unicode/localematcher.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "navo/i18n/plural.h"
#include "navo/i18n/tags.h"
#include "navo/internal/l10n/data.h"
#include "navo/internal/l10n/records.h"

namespace {

const char* kLocales[] = {"en", "fr", "ru", "ar", "pl", "cy", "ja", "pt-BR"};

std::vector<std::string> Decimals() {
  std::mt19937 rng(7);
  std::vector<std::string> out;
  for (int i = 0; i < 1024; i++) {
    std::string s = std::to_string(rng() % 100000);
    if (rng() % 3 == 0) s += "." + std::to_string(rng() % 100);
    out.push_back(s);
  }
  return out;
}

void BM_PluralCategory(benchmark::State& state) {
  auto nums = Decimals();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = nums[i++ & 1023];
    auto o = navo::i18n::parseOperands(s);
    benchmark::DoNotOptimize(navo::i18n::PluralCategory(kLocales[i & 7], *o));
  }
}
BENCHMARK(BM_PluralCategory);

// ICU's PluralRules: one rules object per locale made beforehand, a formatted number per call
// (the same work: decimal text in, category out).
void BM_IcuPluralRules(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<std::unique_ptr<icu::PluralRules>> rules;
  for (const char* l : kLocales) rules.emplace_back(icu::PluralRules::forLocale(icu::Locale(l), status));
  auto nums = Decimals();
  std::vector<double> values;
  for (auto& s : nums) values.push_back(std::stod(s));
  size_t i = 0;
  for (auto _ : state) {
    double v = values[i++ & 1023];
    icu::UnicodeString r = rules[i & 7]->select(v);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_IcuPluralRules);

void BM_Match(benchmark::State& state) {
  std::vector<std::string> ui = {"en", "ja", "zh-Hans", "zh-Hant", "es"};
  const char* wanted[] = {"zh-TW", "pt-BR", "es-MX", "en-GB", "ja-JP", "fr"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(navo::i18n::Match({wanted[i++ % 6]}, ui));
}
BENCHMARK(BM_Match);

void BM_IcuLocaleMatcher(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<icu::Locale> ui = {icu::Locale("en"), icu::Locale("ja"), icu::Locale("zh-Hans"), icu::Locale("zh-Hant"),
                                 icu::Locale("es")};
  const char* wanted[] = {"zh-TW", "pt-BR", "es-MX", "en-GB", "ja-JP", "fr"};
  size_t i = 0;
  for (auto _ : state) {
    // Built per call, as Match builds its matcher per call.
    icu::LocaleMatcher m = icu::LocaleMatcher::Builder().setSupportedLocales(ui.begin(), ui.end()).build(status);
    icu::Locale want = icu::Locale::forLanguageTag(wanted[i++ % 6], status);
    benchmark::DoNotOptimize(m.getBestMatch(want, status));
  }
}
BENCHMARK(BM_IcuLocaleMatcher);

// The cost of first use: inflating both blocks (the loader also cuts sections and fills one
// record, which is small beside inflating).
void BM_InflateBothBlocks(benchmark::State& state) {
  using namespace navo::l10n::data;
  std::string out, err;
  for (auto _ : state) {
    Inflate(kTablesBlock, kTablesBlockSize, kTablesInflated, out, err);
    Inflate(kDatesBlock, kDatesBlockSize, kDatesInflated, out, err);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_InflateBothBlocks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
