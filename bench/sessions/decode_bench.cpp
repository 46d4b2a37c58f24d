// Reading sessions.json in memory, in MB/s of JSON text: the store's decoder (decoding every file,
// or keeping the text and checking it, as opening the store does) beside
// nlohmann::json's DOM parser on the same text, and the Base64 codec that carries file contents
// beside libsodium's constant-time one.
// Two sessions of 60 files of 1 MiB (about 170 MB of text); the reader's speed does not depend on
// the number of sessions.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include "base/base64.h"
#include "workspace/store.h"

namespace {

const std::string& sessionsText() {
  static const std::string text = [] {
    std::vector<std::shared_ptr<workspace::Session>> list;
    for (int s = 0; s < 2; ++s) {
      auto ses = std::make_shared<workspace::Session>();
      ses->ID = workspace::ID();
      ses->Name = "session";
      ses->Project = "/p";
      ses->Dir = "/state/worktrees/" + ses->ID;
      for (int f = 0; f < 60; ++f) {
        std::string data(1 << 20, 'a' + f % 26);
        for (size_t k = 0; k < data.size(); k += 97) data[k] = static_cast<char>(k * 31 + f);
        ses->Base.Files[fmt::format("dir/file{:02}.bin", f)] = {std::move(data), 0644};
      }
      list.push_back(std::move(ses));
    }
    return workspace::encodeSessions(list);
  }();
  return text;
}

std::string sampleData() {
  std::string data(64 << 20, 'x');
  for (size_t k = 0; k < data.size(); k += 7) data[k] = static_cast<char>(k);
  return data;
}

void BM_DecodeSessions(benchmark::State& state) {
  const std::string& text = sessionsText();
  for (auto _ : state) {
    auto list = workspace::decodeSessions(text);
    if (!list) state.SkipWithError(list.error().Message().c_str());
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The store's own reading: the text stays in memory and file contents are only checked, to be
// decoded when first used.
void BM_DecodeSessionsKept(benchmark::State& state) {
  auto text = std::make_shared<const std::string>(sessionsText());
  for (auto _ : state) {
    auto list = workspace::decodeSessions(*text, text);
    if (!list) state.SkipWithError(list.error().Message().c_str());
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

// The peer: a general DOM parse of the same text (strings copied, Base64 left undecoded).
void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = sessionsText();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_EncodeSessions(benchmark::State& state) {
  auto list = *workspace::decodeSessions(sessionsText());
  for (auto _ : state) {
    std::string text = workspace::encodeSessions(list);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sessionsText().size()));
}

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = base::Base64Encode(sampleData());
  for (auto _ : state) {
    auto out = base::Base64Decode(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string data = sampleData();
  for (auto _ : state) {
    std::string text = base::Base64Encode(data);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_SodiumBase642Bin(benchmark::State& state) {
  const std::string text = base::Base64Encode(sampleData());
  for (auto _ : state) {
    std::string out(text.size() / 4 * 3, '\0');  // a fresh result each time, as Base64Decode makes
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
      state.SkipWithError("sodium_base642bin failed");
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SodiumBin2Base64(benchmark::State& state) {
  const std::string data = sampleData();
  for (auto _ : state) {
    std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

}  // namespace

// The CPU column counts every thread of the process: file contents are decoded on several.
BENCHMARK(BM_DecodeSessions)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_DecodeSessionsKept)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_EncodeSessions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SodiumBase642Bin)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SodiumBin2Base64)->Unit(benchmark::kMillisecond)->Iterations(3);
