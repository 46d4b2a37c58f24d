// A plural message beside ICU's MessageFormat in the same run, both producing UTF-8 text:
// - cached: the message is parsed once and formatted for a count that changes every call;
// - not cached: every call parses the source and formats it;
// - catalog: a keyed lookup in a catalog with arguments (candidates cached, no text cache).
#include <benchmark/benchmark.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/unistr.h>

#include <string>

#include "navo/i18n/catalog.h"
#include "navo/i18n/message.h"

namespace {

constexpr const char* kSource = "{n, plural, one {# unmodified line} other {# unmodified lines}}";

void BM_Navo_PluralMessage_Cached(benchmark::State& state) {
  auto m = navo::i18n::ParseMessage(kSource);
  int64_t n = 0;
  for (auto _ : state) {
    std::string s = m->Format("en", {{"n", n}});
    benchmark::DoNotOptimize(s);
    n = (n + 7) % 5000;
  }
}
BENCHMARK(BM_Navo_PluralMessage_Cached);

void BM_ICU_PluralMessage_Cached(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat fmt(icu::UnicodeString::fromUTF8(kSource), icu::Locale("en"), status);
  if (U_FAILURE(status)) {
    state.SkipWithError("ICU MessageFormat");
    return;
  }
  const icu::UnicodeString names[] = {icu::UnicodeString("n")};
  int64_t n = 0;
  for (auto _ : state) {
    icu::Formattable args[] = {icu::Formattable(n)};
    icu::UnicodeString out;
    fmt.format(names, args, 1, out, status);
    std::string s;
    out.toUTF8String(s);
    benchmark::DoNotOptimize(s);
    n = (n + 7) % 5000;
  }
}
BENCHMARK(BM_ICU_PluralMessage_Cached);

void BM_Navo_PluralMessage_NotCached(benchmark::State& state) {
  int64_t n = 0;
  for (auto _ : state) {
    auto m = navo::i18n::ParseMessage(kSource);
    std::string s = m->Format("en", {{"n", n}});
    benchmark::DoNotOptimize(s);
    n = (n + 7) % 5000;
  }
}
BENCHMARK(BM_Navo_PluralMessage_NotCached);

void BM_ICU_PluralMessage_NotCached(benchmark::State& state) {
  const icu::UnicodeString names[] = {icu::UnicodeString("n")};
  int64_t n = 0;
  for (auto _ : state) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat fmt(icu::UnicodeString::fromUTF8(kSource), icu::Locale("en"), status);
    icu::Formattable args[] = {icu::Formattable(n)};
    icu::UnicodeString out;
    fmt.format(names, args, 1, out, status);
    std::string s;
    out.toUTF8String(s);
    benchmark::DoNotOptimize(s);
    n = (n + 7) % 5000;
  }
}
BENCHMARK(BM_ICU_PluralMessage_NotCached);

void BM_Navo_CatalogPlural(benchmark::State& state) {
  auto c = navo::i18n::NewCatalog(
      navo::i18n::MemoryTree({{"en.json", std::string(R"({"lines": ")") + kSource + "\"}"}, {"es.json", "{}"}}), "en");
  int64_t n = 0;
  for (auto _ : state) {
    std::string s = (*c)->Format("es-MX", "lines", {{"n", n}});
    benchmark::DoNotOptimize(s);
    n = (n + 7) % 5000;
  }
}
BENCHMARK(BM_Navo_CatalogPlural);

void BM_Navo_CatalogCaption(benchmark::State& state) {
  auto c = navo::i18n::NewCatalog(navo::i18n::MemoryTree({{"en.json", R"({"undo": "Undo"})"}}), "en");
  for (auto _ : state) {
    std::string s = (*c)->Format("en-GB", "undo");
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Navo_CatalogCaption);

}  // namespace

BENCHMARK_MAIN();
