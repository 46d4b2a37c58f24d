// The Linux text engine beside its peers: laying out a 10,000-line source file (one Params per
// line, DejaVu Sans Mono 13 px, uncached), with and without a bold run in each line, against
// pango and raw HarfBuzz shaping of the same lines; one long paragraph (up to 1 MiB in one line,
// wrapped at 400 px) against raw HarfBuzz shaping it; and a warm glyph-cache frame of a 1080p
// editor screen (~10,000 glyphs) against FreeType's small-bitmap cache on the same glyphs, with
// allocations and engine calls counted.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include <hb.h>
#include <malloc.h>
#include <pango/pangoft2.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "navo/internal/text/ftengine.h"
#include "navo/internal/text/system.h"

// Every allocation of the process is counted, so a frame can show that it makes none. The
// replaced operators pair malloc with free; GCC cannot see that through the replacement.
// While gTrackBytes is set, the bytes held are counted too, with their peak.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<int64_t> gAllocs{0};
static std::atomic<bool> gTrackBytes{false};
static std::atomic<int64_t> gBytes{0}, gPeakBytes{0};
void* operator new(std::size_t n) {
  gAllocs.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (gTrackBytes.load(std::memory_order_relaxed)) {
    int64_t now = gBytes.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                  int64_t(malloc_usable_size(p));
    int64_t peak = gPeakBytes.load(std::memory_order_relaxed);
    while (now > peak && !gPeakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  return p;
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete(void* p) noexcept {
  if (p && gTrackBytes.load(std::memory_order_relaxed))
    gBytes.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

using namespace navo::text;

const char* kMonoFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const char* kSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// 10,000 lines of this repository's sources, in path order, tabs kept.
const std::vector<std::string>& SourceLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    std::filesystem::path root = std::filesystem::path(NAVO_SOURCE_DIR) / "src";
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".h"))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    while (out.size() < 10000) {
      for (const auto& f : files) {
        std::ifstream in(f);
        std::string line;
        while (out.size() < 10000 && std::getline(in, line)) out.push_back(line);
      }
      if (files.empty()) out.push_back("int main() { return 0; }");
    }
    return out;
  }();
  return lines;
}

Params LineParams(const std::string& text) {
  Params p;
  p.Text = text;
  p.Style.Family = "DejaVu Sans Mono";
  p.Style.Size = 13;
  p.NoWrap = true;
  return p;
}

// Counts the engine's calls and hands them on.
class CountingEngine : public Engine {
 public:
  explicit CountingEngine(std::unique_ptr<Engine> e) : inner(std::move(e)) {}
  std::unique_ptr<Engine> inner;
  int64_t calls = 0;
  std::vector<FontFamily> appFamilies() override { return ++calls, inner->appFamilies(); }
  float baseline(float y) override { return ++calls, inner->baseline(y); }
  std::vector<Stroke> decorate(const decoRange& r) override { return ++calls, inner->decorate(r); }
  FontRef font(const Style& s) override { return ++calls, inner->font(s); }
  bitmap glyph(const FontRef& f, uint32_t id, float scale, float sub, Shade shade, bool sp) override {
    return ++calls, inner->glyph(f, id, scale, sub, shade, sp);
  }
  bool join() override { return ++calls, inner->join(); }
  std::pair<int, bool> positions(const FontRef& f, float scale, bool sp) override {
    return ++calls, inner->positions(f, scale, sp);
  }
  base::Status registerFont(std::string_view d, std::string_view n) override {
    return inner->registerFont(d, n);
  }
  void resetScratch() override { inner->resetScratch(); }
  void recycle(std::vector<shapedLine>&& l) override { inner->recycle(std::move(l)); }
  std::vector<shapedLine> shape(std::span<const char32_t> t, const Style& b, std::span<const Span> r, float w,
                                bool rtl, bool ww) override {
    return ++calls, inner->shape(t, b, r, w, rtl, ww);
  }
  std::function<std::vector<FontFamily>()> systemFamilies() override { return inner->systemFamilies(); }
  std::pair<navo::scene::TextParams, bool> textParams() override { return ++calls, inner->textParams(); }
};

std::unique_ptr<Engine> LinuxEngine() {
  auto e = newFontconfigEngine("");
  if (!e) std::abort();
  return std::move(*e);
}

void BM_Layout10kLines_Navo(benchmark::State& state) {
  System sys(LinuxEngine());
  const auto& lines = SourceLines();
  std::vector<Params> ps;
  for (const auto& l : lines) ps.push_back(LineParams(l));
  int64_t allocs0 = gAllocs.load();
  for (auto _ : state)
    for (const Params& p : ps) benchmark::DoNotOptimize(sys.Shape(p));
  state.counters["allocs/line"] =
      double(gAllocs.load() - allocs0) / (double(state.iterations()) * double(lines.size()));
  state.counters["lines/s"] =
      benchmark::Counter(double(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Layout10kLines_Navo)->Unit(benchmark::kMillisecond);

// The same 10,000 lines as a review list's changed lines: the middle third of each line's runes
// (its changed words) in bold, the rest in the base style, so every line has a style run that
// changes its font. Beside BM_Layout10kLines_Navo (the lines without runs) and
// BM_Layout10kLines_RawHarfBuzz (shaping alone), it shows what the runs cost a line.
void BM_Layout10kLines_NavoBoldRuns(benchmark::State& state) {
  System sys(LinuxEngine());
  const auto& lines = SourceLines();
  std::vector<Params> ps;
  int64_t runs = 0;
  for (const auto& l : lines) {
    Params p = LineParams(l);
    const int64_t n = int64_t(l.size());  // ASCII for the most part: bytes stand in for runes
    if (n >= 3) {
      std::vector<Span> spans(3);
      spans[0].End = n / 3;
      spans[1].End = n / 2;
      spans[1].Weight = 700;
      spans[2].End = n;
      p.Spans = EncodeSpans(spans);
      runs++;
    }
    ps.push_back(std::move(p));
  }
  int64_t allocs0 = gAllocs.load();
  for (auto _ : state)
    for (const Params& p : ps) benchmark::DoNotOptimize(sys.Shape(p));
  state.counters["bold lines"] = double(runs);
  state.counters["allocs/line"] =
      double(gAllocs.load() - allocs0) / (double(state.iterations()) * double(lines.size()));
  state.counters["lines/s"] =
      benchmark::Counter(double(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Layout10kLines_NavoBoldRuns)->Unit(benchmark::kMillisecond);

void BM_Layout10kLines_Pango(benchmark::State& state) {
  PangoFontMap* map = pango_ft2_font_map_new();
  PangoContext* ctx = pango_font_map_create_context(map);
  PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans Mono");
  pango_font_description_set_absolute_size(desc, 13 * PANGO_SCALE);
  pango_context_set_font_description(ctx, desc);
  PangoLayout* layout = pango_layout_new(ctx);
  const auto& lines = SourceLines();
  for (auto _ : state) {
    for (const auto& l : lines) {
      pango_layout_set_text(layout, l.data(), int(l.size()));
      PangoRectangle ink, logical;
      pango_layout_get_extents(layout, &ink, &logical);
      benchmark::DoNotOptimize(logical);
    }
  }
  state.counters["lines/s"] =
      benchmark::Counter(double(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
  g_object_unref(layout);
  pango_font_description_free(desc);
  g_object_unref(ctx);
  g_object_unref(map);
}
BENCHMARK(BM_Layout10kLines_Pango)->Unit(benchmark::kMillisecond);

// A HarfBuzz font of a file at 13 px, and a buffer, for the raw HarfBuzz peers.
struct RawHarfBuzz {
  hb_blob_t* blob;
  hb_face_t* face;
  hb_font_t* font;
  hb_buffer_t* buf = hb_buffer_create();
  explicit RawHarfBuzz(const char* file)
      : blob(hb_blob_create_from_file(file)), face(hb_face_create(blob, 0)), font(hb_font_create(face)) {
    hb_font_set_scale(font, 13 * 64, 13 * 64);
  }
  ~RawHarfBuzz() {
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  void Shape(const std::string& text) {
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    benchmark::DoNotOptimize(hb_buffer_get_glyph_positions(buf, &n));
  }
};

void BM_Layout10kLines_RawHarfBuzz(benchmark::State& state) {
  RawHarfBuzz hb(kMonoFile);
  const auto& lines = SourceLines();
  for (auto _ : state)
    for (const auto& l : lines) hb.Shape(l);
  state.counters["lines/s"] =
      benchmark::Counter(double(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Layout10kLines_RawHarfBuzz)->Unit(benchmark::kMillisecond);

// One paragraph of `bytes` bytes: this repository's sources with their line breaks and tabs as
// spaces, so that it wraps at its words.
std::string Paragraph(size_t bytes) {
  std::string out;
  while (out.size() < bytes) {
    for (const std::string& l : SourceLines()) {
      for (char c : l) out.push_back(c == '\t' ? ' ' : c);
      out.push_back(' ');
      if (out.size() >= bytes) break;
    }
  }
  out.resize(bytes);
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
    out.pop_back();  // whole UTF-8
  return out;
}

// Laying out one long paragraph wrapped at 400 px (DejaVu Sans 13 px, uncached), with the peak of
// the heap bytes the layout holds per input byte.
void BM_LayoutParagraph_Navo(benchmark::State& state) {
  System sys(LinuxEngine());
  Params p;
  p.Text = Paragraph(size_t(state.range(0)));
  p.Style.Family = "DejaVu Sans";
  p.Style.Size = 13;
  p.Width = 400;
  benchmark::DoNotOptimize(sys.Shape(p));  // fonts and fallback lists made once
  int64_t lines = 0;
  for (auto _ : state) {
    auto l = sys.Shape(p);
    lines = int64_t(l->Lines.size());
    benchmark::DoNotOptimize(l);
  }
  // The heap measured from a start without the engine's scratch of the last paragraph (a short
  // paragraph lets it go): the peak, and what the finished layout keeps (20-byte glyph records,
  // 4-byte runes, the lines); the rest of the peak is the shaping's working memory.
  Params small = p;
  small.Text = "a";
  sys.Shape(small);
  gBytes = 0, gPeakBytes = 0;
  gTrackBytes = true;
  int64_t kept = 0;
  {
    auto l = sys.Shape(p);
    sys.Shape(small);  // lets the scratch go; the long layout stays
    kept = gBytes.load();
    benchmark::DoNotOptimize(l);
  }
  gTrackBytes = false;
  state.counters["lines"] = double(lines);
  state.counters["peak bytes/byte"] = double(gPeakBytes.load()) / double(p.Text.size());
  state.counters["kept bytes/byte"] = double(kept) / double(p.Text.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.Text.size()));
}
BENCHMARK(BM_LayoutParagraph_Navo)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// HarfBuzz shaping the same paragraph as one buffer: no fallback, line breaking or lines.
void BM_LayoutParagraph_RawHarfBuzz(benchmark::State& state) {
  RawHarfBuzz hb(kSansFile);
  const std::string text = Paragraph(size_t(state.range(0)));
  for (auto _ : state) hb.Shape(text);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LayoutParagraph_RawHarfBuzz)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

// A 1080p editor screen: 64 lines of up to 160 columns at 13 px, ~10,000 glyphs.
struct ScreenGlyph {
  FontRef font;
  uint32_t id;
  float x;
  size_t line;
};
std::vector<ScreenGlyph> Screen(System& sys) {
  std::vector<ScreenGlyph> out;
  const auto& lines = SourceLines();
  for (size_t i = 0; out.size() < 10000 && i < lines.size(); i++) {
    std::string text = lines[i].substr(0, 160);
    text.resize(160, text.empty() ? 'x' : text.back() == ' ' ? '.' : text.back());
    auto l = sys.Layout(LineParams(text));
    for (const Line& line : l->Lines)
      for (const Glyph& g : line.Glyphs)
        if (!g.Object && out.size() < 10000) out.push_back({g.Font, g.ID, g.X + 40.0f, i});
  }
  return out;
}

// A warm glyph-cache frame over the screen: paint (one request per glyph, or one per run of one
// font when byRuns), MakeRoom when full, EndFrame; allocations and engine calls counted.
void CacheFrame(benchmark::State& state, bool byRuns) {
  auto counting = std::make_unique<CountingEngine>(LinuxEngine());
  CountingEngine* eng = counting.get();
  System sys(std::move(counting));
  std::vector<ScreenGlyph> screen = Screen(sys);
  struct run {
    FontRef font;
    std::vector<uint32_t> ids;
    std::vector<float> xs;
  };
  std::vector<run> runs;
  for (size_t i = 0; i < screen.size(); i++) {
    if (i == 0 || screen[i].line != screen[i - 1].line || screen[i].font != screen[i - 1].font)
      runs.push_back({screen[i].font, {}, {}});
    runs.back().ids.push_back(screen[i].id);
    runs.back().xs.push_back(screen[i].x);
  }
  std::vector<GlyphImage> images(screen.size());
  auto paint = [&] {
    if (!byRuns) {
      for (const ScreenGlyph& g : screen) benchmark::DoNotOptimize(sys.Glyph(g.font, g.id, 1, g.x, 0, false));
      return;
    }
    for (const run& r : runs) {
      sys.Glyphs(r.font, r.ids, r.xs, 1, 0, false, std::span(images).first(r.ids.size()));
      benchmark::DoNotOptimize(images.data());
    }
  };
  auto frame = [&] {
    sys.BeginFrame();
    paint();
    if (sys.Full()) sys.MakeRoom();
    sys.EndFrame();
  };
  frame();
  frame();  // warm
  int64_t allocs0 = gAllocs.load(), calls0 = eng->calls;
  for (auto _ : state) frame();
  double frames = double(state.iterations());
  state.counters["glyphs"] = double(screen.size());
  if (byRuns) state.counters["runs"] = double(runs.size());
  state.counters["allocs/frame"] = double(gAllocs.load() - allocs0) / frames;
  state.counters["engine calls/frame"] = double(eng->calls - calls0) / frames;
  state.counters["ns/glyph"] =
      benchmark::Counter(double(screen.size()) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GlyphCacheFrame_Navo(benchmark::State& state) { CacheFrame(state, false); }
BENCHMARK(BM_GlyphCacheFrame_Navo)->Unit(benchmark::kMicrosecond);

// The same frame as the painter draws a text line: one Glyphs request per run of one font.
void BM_GlyphCacheFrame_NavoRuns(benchmark::State& state) { CacheFrame(state, true); }
BENCHMARK(BM_GlyphCacheFrame_NavoRuns)->Unit(benchmark::kMicrosecond);

FT_Error Requester(FTC_FaceID, FT_Library lib, FT_Pointer, FT_Face* face) {
  return FT_New_Face(lib, kMonoFile, 0, face);
}

void BM_GlyphCacheFrame_FTCSBit(benchmark::State& state) {
  System sys(LinuxEngine());
  std::vector<ScreenGlyph> screen = Screen(sys);
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FTC_Manager manager;
  FTC_Manager_New(lib, 0, 0, 0, Requester, nullptr, &manager);
  FTC_SBitCache cache;
  FTC_SBitCache_New(manager, &cache);
  FTC_ImageTypeRec type{};
  type.face_id = reinterpret_cast<FTC_FaceID>(1);
  type.width = 0;
  type.height = 13;
  type.flags = FT_LOAD_DEFAULT | FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT;
  int64_t failed = 0;
  auto frame = [&] {
    for (const ScreenGlyph& g : screen) {
      FTC_SBit sbit;
      if (FTC_SBitCache_Lookup(cache, &type, g.id, &sbit, nullptr) != 0) ++failed;
      benchmark::DoNotOptimize(sbit);
    }
  };
  frame();
  int64_t allocs0 = gAllocs.load();
  for (auto _ : state) frame();
  state.counters["glyphs"] = double(screen.size());
  state.counters["allocs/frame"] = double(gAllocs.load() - allocs0) / double(state.iterations());
  state.counters["failed"] = double(failed);
  state.counters["ns/glyph"] =
      benchmark::Counter(double(screen.size()) * 1e-9,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  FTC_Manager_Done(manager);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_GlyphCacheFrame_FTCSBit)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
