// Plural categories, decimal numbers and a skeleton date, each beside ICU in the same run. The
// program first times the first use of the two data blocks (inflating and building one record)
// in this fresh process and prints it, then runs the benchmarks.
#include <benchmark/benchmark.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "navo/i18n/date_format.h"
#include "navo/i18n/number_format.h"
#include "navo/i18n/plural.h"
#include "navo/internal/l10n/records.h"

namespace {

using navo::i18n::DateOptions;
using navo::i18n::NumberOptions;

// Random decimal texts with 1 to 9 integer digits and 0 to 4 fraction digits, and their values.
struct Numbers {
  std::vector<std::string> text;
  std::vector<double> value;
  Numbers() {
    std::mt19937 rng(20261215);
    for (int i = 0; i < 1024; i++) {
      std::string s = std::to_string(rng() % 1000000000u);
      int frac = static_cast<int>(rng() % 5);
      if (frac > 0) {
        s += '.';
        for (int k = 0; k < frac; k++) s += static_cast<char>('0' + rng() % 10);
      }
      value.push_back(std::stod(s));
      text.push_back(std::move(s));
    }
  }
};
const Numbers& numbers() {
  static Numbers n;
  return n;
}

// Small counts as a message passes them: integers 0 to 199 and a few with fractions.
std::vector<std::string> counts() {
  std::vector<std::string> c;
  for (int i = 0; i < 200; i++) c.push_back(std::to_string(i));
  for (const char* s : {"1.5", "2.0", "0.1", "21.25"}) c.push_back(s);
  return c;
}

// The rules resolved once, as ICU's PluralRules object holds them: operands from the decimal
// text, then the compiled rule.
void BM_Plural_Navo(benchmark::State& state) {
  std::vector<std::string> c = counts();
  const int rule = navo::l10n::PluralRuleOf("ru");
  size_t i = 0;
  for (auto _ : state) {
    auto ops = navo::l10n::ParseOperands(c[i++ % c.size()]);
    benchmark::DoNotOptimize(navo::l10n::EvalCardinal(rule, *ops));
  }
}
BENCHMARK(BM_Plural_Navo);

// The public call that resolves the locale string on every call.
void BM_PluralByLocale_Navo(benchmark::State& state) {
  std::vector<std::string> c = counts();
  size_t i = 0;
  for (auto _ : state) {
    auto ops = navo::i18n::parseOperands(c[i++ % c.size()]);
    benchmark::DoNotOptimize(navo::i18n::PluralCategory("ru", *ops));
  }
}
BENCHMARK(BM_PluralByLocale_Navo);

void BM_Plural_ICU(benchmark::State& state) {
  std::vector<std::string> c = counts();
  std::vector<double> v;
  for (const auto& s : c) v.push_back(std::stod(s));
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale("ru"), err));
  size_t i = 0;
  for (auto _ : state) {
    icu::UnicodeString k = rules->select(v[i++ % v.size()]);
    benchmark::DoNotOptimize(k);
  }
}
BENCHMARK(BM_Plural_ICU);

void BM_Decimal_Navo(benchmark::State& state) {
  auto f = navo::i18n::NewNumberFormatter("de", NumberOptions{.MaxFractionDigits = 2});
  const auto& n = numbers();
  size_t i = 0;
  for (auto _ : state) {
    std::string s = f->formatDecimal(n.text[i++ & 1023]);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Decimal_Navo);

void BM_Decimal_ICU(benchmark::State& state) {
  using namespace icu::number;
  LocalizedNumberFormatter f =
      NumberFormatter::withLocale(icu::Locale("de")).precision(Precision::minMaxFraction(0, 2));
  const auto& n = numbers();
  size_t i = 0;
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    std::string s;
    f.formatDecimal(n.text[i++ & 1023], err).toString(err).toUTF8String(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Decimal_ICU);

// Seconds of instants spread over several years.
std::vector<int64_t> instants() {
  std::vector<int64_t> t;
  std::mt19937 rng(7);
  for (int i = 0; i < 1024; i++) t.push_back(1600000000 + static_cast<int64_t>(rng() % 200000000));
  return t;
}

constexpr const char* kSkeleton = "yMMMdjm";

void BM_SkeletonDate_Navo(benchmark::State& state) {
  auto f = navo::i18n::NewDateFormatter("en-GB", DateOptions{.Skeleton = kSkeleton});
  std::vector<int64_t> t = instants();
  size_t i = 0;
  for (auto _ : state) {
    std::string s = f->Format(navo::i18n::Time::Utc(t[i++ & 1023]));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SkeletonDate_Navo);

// The same through the formatter cache on every call, as a message formats a date argument.
void BM_SkeletonDateCached_Navo(benchmark::State& state) {
  std::vector<int64_t> t = instants();
  DateOptions o{.Skeleton = kSkeleton};
  size_t i = 0;
  for (auto _ : state) {
    std::string s = navo::i18n::FormatDate("en-GB", navo::i18n::Time::Utc(t[i++ & 1023]), o);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SkeletonDateCached_Navo);

void BM_SkeletonDate_ICU(benchmark::State& state) {
  UErrorCode err = U_ZERO_ERROR;
  icu::Locale loc("en-GB");
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(loc, err));
  icu::UnicodeString pattern = gen->getBestPattern(icu::UnicodeString(kSkeleton), err);
  icu::SimpleDateFormat f(pattern, loc, err);
  f.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
  std::vector<int64_t> t = instants();
  size_t i = 0;
  for (auto _ : state) {
    icu::UnicodeString u;
    f.format(static_cast<UDate>(t[i++ & 1023]) * 1000.0, u);
    std::string s;
    u.toUTF8String(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SkeletonDate_ICU);

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of this thread in milliseconds: the machine may be shared, and wall time then counts
// the waits for a processor too.
double cpuMillis() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Page faults of this process so far: on a virtual machine each costs microseconds, and first use
// is mostly made of them.
long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

struct Lap {
  std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
  double cpu = cpuMillis();
  long faults = minorFaults();
  void print(const char* what) {
    std::printf("  %-52s %7.3f ms wall, %7.3f ms cpu, %4ld page faults\n", what, millisSince(wall),
                cpuMillis() - cpu, minorFaults() - faults);
    wall = std::chrono::steady_clock::now();
    cpu = cpuMillis();
    faults = minorFaults();
  }
};

}  // namespace

int main(int argc, char** argv) {
  // First use in this process, step by step: the tables block with one record, the number
  // formatter, the dates block with that record's date slots, the record's pattern generator with
  // a date formatter; then the same first uses of ICU.
  std::printf("first use in a fresh process:\n");
  Lap lap;
  const navo::l10n::LocaleKey& key = navo::l10n::KeyOf("de");
  navo::l10n::DataAt(key.Data);
  lap.print("tables block: inflate, locale key, one record");
  std::string n = navo::i18n::FormatNumber("de", "1234.5");
  lap.print("number formatter and first number");
  navo::l10n::Dates(key);
  lap.print("dates block: inflate, date slots of the record");
  std::string d = navo::i18n::FormatDate("de", navo::i18n::Time::Utc(1700000000), DateOptions{.Skeleton = kSkeleton});
  lap.print("pattern generator, date formatter and first date");
  UErrorCode err = U_ZERO_ERROR;
  std::string icuNumber;
  icu::number::NumberFormatter::withLocale(icu::Locale("de")).formatDecimal("1234.5", err).toString(err).toUTF8String(icuNumber);
  lap.print("ICU: number formatter and first number");
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(icu::Locale("de"), err));
  icu::SimpleDateFormat f(gen->getBestPattern(icu::UnicodeString(kSkeleton), err), icu::Locale("de"), err);
  icu::UnicodeString u;
  f.format(1700000000000.0, u);
  lap.print("ICU: pattern generator, date format and first date");
  std::printf("  (%s, %s)\n", n.c_str(), d.c_str());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
