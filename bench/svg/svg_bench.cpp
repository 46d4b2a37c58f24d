// SVG engine speed beside librsvg on the same bytes and sizes: every Lucide sprite icon parsed,
// and drawn at 16, 24 and 32 pixels; a grid document using every symbol drawn at 2000 x 2000.
// Compare the Navo and Rsvg rows of each pair; the goal is at most half of librsvg's time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fstream>
#include <map>
#include <sstream>

#include "corpus.h"
#include "navo/internal/svg/svg.h"

// Every allocation of the process is counted, so warm draws can show that they allocate nothing.
static std::atomic<int64_t> g_allocs{0};
void* operator new(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace svgbench {

namespace {
std::string ReadSprite() {
  std::ifstream f(std::string(PELKO_SOURCE_DIR) + "/tests/data/svg/lucide_sprite.svg");
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

const char* kRoot =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)";
}  // namespace

const std::vector<std::string>& Icons() {
  static const std::vector<std::string> icons = [] {
    std::string s = ReadSprite();
    std::vector<std::pair<std::string, std::string>> syms;
    size_t i = 0;
    while ((i = s.find("<symbol id=\"", i)) != std::string::npos) {
      size_t idEnd = s.find('"', i + 12), open = s.find('>', idEnd), close = s.find("</symbol>", open);
      syms.emplace_back(s.substr(i + 12, idEnd - i - 12), s.substr(open + 1, close - open - 1));
      i = close;
    }
    std::map<std::string, std::string> byID(syms.begin(), syms.end());
    std::vector<std::string> out;
    for (auto& [id, body] : syms) {
      std::string full = body;
      if (size_t u = full.find("<use href=\"#"); u != std::string::npos) {
        std::string t = full.substr(u + 12, full.find('"', u + 12) - u - 12);
        full += "<defs><symbol id=\"" + t + "\" viewBox=\"0 0 24 24\">" + byID[t] + "</symbol></defs>";
      }
      out.push_back(kRoot + full + "</svg>");
    }
    return out;
  }();
  return icons;
}

const std::string& Grid() {
  static const std::string grid = [] {
    std::string s = ReadSprite();
    size_t d0 = s.find("<defs>"), d1 = s.find("</defs>");
    std::vector<std::string> ids;
    size_t i = 0;
    while ((i = s.find("<symbol id=\"", i)) != std::string::npos) {
      size_t e = s.find('"', i + 12);
      ids.push_back(s.substr(i + 12, e - i - 12));
      i = e;
    }
    int cols = 1;
    while (cols * cols < int(ids.size())) cols++;
    double cell = 2000.0 / cols;
    std::string doc =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000" viewBox="0 0 2000 2000" fill="none" stroke="#123" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)" +
        s.substr(d0, d1 + 7 - d0);
    for (size_t k = 0; k < ids.size(); k++) {
      doc += "<use href=\"#" + ids[k] + "\" x=\"" + std::to_string((k % size_t(cols)) * cell) + "\" y=\"" +
             std::to_string((k / size_t(cols)) * cell) + "\" width=\"" + std::to_string(cell) +
             "\" height=\"" + std::to_string(cell) + "\"/>";
    }
    return doc + "</svg>";
  }();
  return grid;
}

namespace {

void BM_Navo_ParseIcons(benchmark::State& state) {
  const auto& icons = Icons();
  for (auto _ : state)
    for (const auto& t : icons) benchmark::DoNotOptimize(navo::svg::Parse(t));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(icons.size()));
}
BENCHMARK(BM_Navo_ParseIcons)->Unit(benchmark::kMillisecond);

void BM_Navo_DrawIcons(benchmark::State& state) {
  int px = int(state.range(0));
  std::vector<navo::svg::Doc> docs;
  for (const auto& t : Icons()) docs.push_back(*navo::svg::Parse(t));
  std::vector<uint8_t> pix(size_t(px) * size_t(px) * 4);
  navo::svg::Target t{pix.data(), int64_t(px) * 4, 0, 0, px, px};
  for (const auto& d : docs) d.Draw(t, {0, 0, 0, 255}, false);  // warm the renderer pool
  int64_t before = g_allocs.load();
  for (auto _ : state) {
    for (const auto& d : docs) {
      std::memset(pix.data(), 0, pix.size());
      d.Draw(t, {0, 0, 0, 255}, false);
    }
    benchmark::DoNotOptimize(pix.data());
  }
  state.counters["allocs_per_draw"] =
      double(g_allocs.load() - before) / double(int64_t(state.iterations()) * int64_t(docs.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(docs.size()));
}
BENCHMARK(BM_Navo_DrawIcons)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_Navo_Grid(benchmark::State& state) {
  auto doc = *navo::svg::Parse(Grid());
  std::vector<uint8_t> pix(size_t(2000) * 2000 * 4);
  navo::svg::Target t{pix.data(), 2000 * 4, 0, 0, 2000, 2000};
  for (auto _ : state) {
    std::memset(pix.data(), 0, pix.size());
    doc.Draw(t, {0, 0, 0, 255}, false);
    benchmark::DoNotOptimize(pix.data());
  }
}
BENCHMARK(BM_Navo_Grid)->Unit(benchmark::kMillisecond);

void BM_Navo_GridParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(navo::svg::Parse(Grid()));
}
BENCHMARK(BM_Navo_GridParse)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace svgbench

BENCHMARK_MAIN();
