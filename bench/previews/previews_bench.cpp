// The editor's previews against their peers on the same input, in one run.
//
//   markdown/parse/1MB, /10MB       Parse of a document of 200 fences in five languages and 100
//   cmark_gfm/parse/1MB, /10MB      tables per MB, beside libcmark-gfm's own parse with the same
//                                   extensions (goal: at most 1.3x)
//                                   (and the kept preview's heap per text byte: goal at most 3)
//   markdown/reparse/1MB            Parse again after a one-character edit, caches warm (goal:
//                                   at most 1.1x the peer)
//   image/load/4096x4096            LoadBytes of a 16 MP PNG (header probe, checks, decode) beside
//   image/decode/4096x4096          the decoder alone (goal: at most 1.1x)
//   image/refuse/oversized          an oversized header refused (goal: at most 100 us)
//   markdown/parse/2MiB             Parse of the largest document the preview takes, beside the
//   program/cmark/2MiB              cmark program turning the same file into HTML (goal: at most 2x)
//   svg/preview/2000                an SVG preview's document parsed and drawn at its 2000 x 2000,
//   program/rsvg-convert/2000       beside the rsvg-convert program on the same file (goal: 1.0x)
//   program/pngtopam/4000x4000      the pngtopam program on the PNG that image/load reads (goal:
//                                   image/load at most 1.2x; 4096 x 4096 is over the 16 MP limit)
//   symbols/find/200000             the outline of a 200,000-line source file (the most Find reads),
//   program/grep/200000             beside grep -nE with the declaration pattern on the same file,
//                                   its lines written to a file, in the C locale
//                                   (goal: at most 1.0x)
//   image/load/jpeg6/4000x3000      LoadBytes of an orientation-6 JPEG (decoded and turned) beside
//   libjpeg/decode/4000x3000        a plain libjpeg-turbo decode of it to RGBA (goal: at most 1.1x),
//   libjpeg/decode/4000x3000/fresh  into a reused buffer, and into a new one each time as a load
//                                   does; all in wall time, the load's CPU time that of the
//                                   whole process (another thread turns its rows)
//   image/load/jpeg1/4000x3000      LoadBytes of the same JPEG upright (orientation 1), beside the
//                                   same peers (goal: at most 1.1x)
//   libpng/decode/4000x4000         a plain libpng decode to RGBA of image/load's PNG (goal: image/load
//                                   at most 1.1x)
//   image/load/webp/4000x3000       LoadBytes of a lossy WebP, a GIF and a 24-bit BMP of the same
//   image/load/gif/4000x3000        photo-like picture, beside their plain decodes to RGBA into a
//   image/load/bmp/4000x3000        reused buffer: libwebp's WebPDecodeRGBAInto, giflib's DGifSlurp
//   libwebp/decode/4000x3000        with the colour table applied, and the BMP's rows read bottom
//   giflib/decode/4000x3000         up from BGR (goal: at most 1.1x each)
//   plain/bmp/decode/4000x3000
//   program/convert/<format>        ImageMagick's `convert FILE rgba:-` on each of the five files
//                                   (png, jpeg6, webp, gif, bmp), its output to /dev/null (goal:
//                                   image/load at most 0.5x); Debian's ImageMagick must come first
//                                   on PATH
//
// What the image peers leave out: each plain decode but libjpeg's /fresh writes into a buffer it
// reuses, whose pages are mapped once, where a load makes (and the system maps and clears) a new
// 48 to 64 MB picture every time, as an image kept by its view needs; the "faults" counter gives
// the page faults of a load or decode, every thread's. The plain JPEG decode does not turn the
// picture, where the orientation-6 load must. libpng checks the image data's zlib checksum, which
// the load skips (each chunk's CRC-32 covers the same bytes).
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <png.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <malloc.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bitmap_files.h"
#include "image_files.h"
#include "jpeg_files.h"
#include "navo/ui/paint/svg.h"
#include "navo/ui/text/text_buffer.h"
#include "oskel/imageview/imageview.h"
#include "oskel/markdown/markdown.h"
#include "oskel/symbols/symbols.h"

namespace {

// `mb` MB (1,000,000 bytes each, give or take a line) of Markdown: prose, lists, quotes, 200 fences in five
// languages and 100 tables per MB.
std::string markdownText(int mb) {
  static const char* langs[] = {"go", "python", "c", "javascript", "rust"};
  std::string s;
  for (int m = 0; m < mb; m++) {
    for (int i = 0; i < 200; i++) {
      s +=
          "## Section " + std::to_string(m * 200 + i) + "\n\nSome *emphasis*, **strong** text, `code` and a ";
      s +=
          "[link](http://example.com/" + std::to_string(i) + ") in a paragraph that runs on for a while.\n\n";
      s += "- item one\n- item two with ~~strike~~\n  - nested\n\n> quoted text\n\n";
      s += std::string("```") + langs[i % 5] + "\n";
      for (int l = 0; l < 40; l++)
        s += "value_" + std::to_string(l) + " = compute(" + std::to_string(l) + ") // note\n";
      s += "```\n\n";
      if (i % 2 == 0) {
        s += "| a | b | c |\n|:-|-:|:-:|\n";
        for (int r = 0; r < 8; r++) s += "| x" + std::to_string(r) + " | y | z |\n";
        s += "\n";
      }
      // Prose up to 5,000 bytes a section, so that a "MB" is 1,000,000 bytes.
      size_t end = static_cast<size_t>(m * 200 + i + 1) * 5000;
      while (s.size() + 90 < end)
        s += "Plain prose with *some* emphasis, a `span` and more words that fill the line.\n";
      s += "\n";
      while (s.size() < end) s += "x";
      s += "\n\n";
    }
  }
  return s;
}

}  // namespace

// The benchmark document, also scrolled by views_bench.cpp.
std::string markdownBenchText(int mb) { return markdownText(mb); }

namespace {

// The heap bytes in use now, by glibc's count.
size_t heapInUse() { return mallinfo2().uordblks; }

void MarkdownParse(benchmark::State& state) {
  std::string text = markdownText(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(oskel::markdown::Parse(text, "/bench/doc.md", "", nullptr, {}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  // What a kept preview holds, per byte of its text (goal: at most 3; the document has no images).
  size_t before = heapInUse();
  auto kept = oskel::markdown::Parse(text, "/bench/doc.md", "", nullptr, {});
  state.counters["preview_bytes_per_text_byte"] =
      static_cast<double>(heapInUse() - before) / static_cast<double>(text.size());
}
BENCHMARK(MarkdownParse)->Name("markdown/parse")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void CmarkParse(benchmark::State& state) {
  std::string text = markdownText(static_cast<int>(state.range(0)));
  cmark_gfm_core_extensions_ensure_registered();
  for (auto _ : state) {
    cmark_parser* p = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "tasklist", "autolink"}) {
      cmark_parser_attach_syntax_extension(p, cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(p, text.data(), text.size());
    cmark_node* doc = cmark_parser_finish(p);
    benchmark::DoNotOptimize(doc);
    cmark_node_free(doc);
    cmark_parser_free(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(CmarkParse)->Name("cmark_gfm/parse")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void MarkdownReparse(benchmark::State& state) {
  std::string text = markdownText(1);
  auto previous = oskel::markdown::Parse(text, "/bench/doc.md", "", nullptr, {});
  text[text.size() / 2] = text[text.size() / 2] == 'a' ? 'b' : 'a';
  for (auto _ : state) {
    benchmark::DoNotOptimize(oskel::markdown::Parse(text, "/bench/doc.md", "", previous.get(), {}));
  }
}
BENCHMARK(MarkdownReparse)->Name("markdown/reparse/1MB")->Unit(benchmark::kMillisecond);

// The files the peers read, removed at exit.
struct TempFiles {
  std::vector<std::string> paths;
  ~TempFiles() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
};
TempFiles tempFiles;

// A file of the given bytes under the temporary folder, kept for the run.
std::string tempFile(const std::string& name, const std::string& bytes) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pelko-bench-" +
                     std::to_string(getpid()) + "-" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  tempFiles.paths.push_back(path);
  return path;
}

// Runs a program found on PATH with its output to `output` (made or emptied first), and with the
// variables of `env` set over the caller's; false when it cannot run or fails.
bool runProgram(std::vector<std::string> args, const char* output = "/dev/null",
                const std::vector<std::string>& env = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars(env);
  for (char** e = environ; *e != nullptr; e++) {
    const std::string_view var(*e);
    bool over = false;
    for (const std::string& v : env) over = over || var.starts_with(v.substr(0, v.find('=') + 1));
    if (!over) vars.emplace_back(var);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Times a peer program on one file; skipped when the program is not installed.
void programPeer(benchmark::State& state, const std::vector<std::string>& args,
                 const char* output = "/dev/null", const std::vector<std::string>& env = {}) {
  if (!runProgram(args, output, env)) {
    state.SkipWithError((args[0] + " did not run (not installed?)").c_str());
    return;
  }
  for (auto _ : state) {
    if (!runProgram(args, output, env)) state.SkipWithError("the program failed");
  }
}

// Exactly 2 MiB of the benchmark's Markdown.
const std::string& markdown2MiB() {
  static const std::string text = [] {
    std::string s = markdownText(3);
    s.resize(size_t{2} << 20);
    return s;
  }();
  return text;
}

void Markdown2MiB(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(oskel::markdown::Parse(markdown2MiB(), "/bench/doc.md", "", nullptr, {}));
}
BENCHMARK(Markdown2MiB)->Name("markdown/parse/2MiB")->Unit(benchmark::kMillisecond);

void Cmark2MiB(benchmark::State& state) {
  static const std::string path = tempFile("doc.md", markdown2MiB());
  programPeer(state, {"cmark", path});
}
BENCHMARK(Cmark2MiB)->Name("program/cmark/2MiB")->Unit(benchmark::kMillisecond)->UseRealTime();

// A 2000 x 2000 drawing: 2,500 stroked and filled shapes (curves, circles, rectangles, text-free).
const std::string& svgDrawing() {
  static const std::string doc = [] {
    std::string s =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000" viewBox="0 0 2000 2000">)";
    for (int i = 0; i < 2500; i++) {
      int x = (i % 50) * 40, y = (i / 50) * 40;
      std::string xs = std::to_string(x), ys = std::to_string(y);
      switch (i % 3) {
        case 0:
          s += "<path d=\"M" + xs + " " + ys + " C" + std::to_string(x + 30) + " " + ys + " " + xs + " " +
               std::to_string(y + 30) + " " + std::to_string(x + 35) + " " + std::to_string(y + 35) +
               "\" fill=\"none\" stroke=\"#2a6\" stroke-width=\"3\"/>";
          break;
        case 1:
          s += "<circle cx=\"" + std::to_string(x + 20) + "\" cy=\"" + std::to_string(y + 20) +
               "\" r=\"15\" fill=\"#369\" fill-opacity=\"0.7\" stroke=\"#000\"/>";
          break;
        default:
          s += "<rect x=\"" + xs + "\" y=\"" + ys + "\" width=\"30\" height=\"20\" rx=\"4\" fill=\"#c63\"/>";
      }
    }
    return s + "</svg>";
  }();
  return doc;
}

void SVGPreview(benchmark::State& state) {
  std::vector<uint8_t> pix(size_t{2000} * 2000 * 4);
  for (auto _ : state) {
    auto svg = navo::ui::ParseSVG(svgDrawing());
    if (!svg) {
      state.SkipWithError(svg.error().Message().c_str());
      return;
    }
    std::memset(pix.data(), 0, pix.size());
    navo::svg::Target t{pix.data(), int64_t{2000} * 4, 0, 0, 2000, 2000};
    (*svg)->doc.Draw(t, {0, 0, 0, 255}, false);
    benchmark::DoNotOptimize(pix.data());
  }
}
BENCHMARK(SVGPreview)->Name("svg/preview/2000")->Unit(benchmark::kMillisecond);

void RsvgConvert(benchmark::State& state) {
  static const std::string path = tempFile("drawing.svg", svgDrawing());
  programPeer(state, {"rsvg-convert", path});
}
BENCHMARK(RsvgConvert)->Name("program/rsvg-convert/2000")->Unit(benchmark::kMillisecond)->UseRealTime();

std::span<const uint8_t> bytesOf(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The minor page faults of the whole process (every thread) while it lives, reported per
// iteration as the counter "faults": a load maps a fresh picture each time, a peer that reuses its
// buffer none, and the difference is most of what separates them.
class FaultCount {
 public:
  explicit FaultCount(benchmark::State& state) : state_(state), start_(minorFaults()) {}
  FaultCount(const FaultCount&) = delete;
  FaultCount& operator=(const FaultCount&) = delete;
  ~FaultCount() {
    if (state_.iterations() > 0)
      state_.counters["faults"] =
          static_cast<double>(minorFaults() - start_) / static_cast<double>(state_.iterations());
  }

 private:
  static int64_t minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
  }
  benchmark::State& state_;
  int64_t start_;
};

void ImageLoad(benchmark::State& state) {
  // 4096 x 4096 is 16,777,216 pixels, over the 16 MP limit: 4000 x 4000 stays under it.
  static const std::string png = oskel::imageview::testing::MakePNG(4000, 4000, 0x336699ff);
  const FaultCount faults(state);
  for (auto _ : state) benchmark::DoNotOptimize(oskel::imageview::LoadBytes(bytesOf(png)));
}
BENCHMARK(ImageLoad)->Name("image/load/4000x4000")->Unit(benchmark::kMillisecond);

void ImageDecode(benchmark::State& state) {
  static const std::string png = oskel::imageview::testing::MakePNG(4000, 4000, 0x336699ff);
  const FaultCount faults(state);
  for (auto _ : state) benchmark::DoNotOptimize(navo::ui::DecodeBitmap(bytesOf(png)));
}
BENCHMARK(ImageDecode)->Name("image/decode/4000x4000")->Unit(benchmark::kMillisecond);

void Pngtopam(benchmark::State& state) {
  static const std::string path =
      tempFile("image.png", oskel::imageview::testing::MakePNG(4000, 4000, 0x336699ff));
  programPeer(state, {"pngtopam", path});
}
BENCHMARK(Pngtopam)->Name("program/pngtopam/4000x4000")->Unit(benchmark::kMillisecond)->UseRealTime();

void LibpngDecode(benchmark::State& state) {
  static const std::string png = oskel::imageview::testing::MakePNG(4000, 4000, 0x336699ff);
  std::vector<uint8_t> out;
  const FaultCount faults(state);
  for (auto _ : state) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&img, png.data(), png.size()) == 0) {
      state.SkipWithError(img.message);
      return;
    }
    img.format = PNG_FORMAT_RGBA;
    out.resize(PNG_IMAGE_SIZE(img));
    if (png_image_finish_read(&img, nullptr, out.data(), 0, nullptr) == 0) {
      state.SkipWithError(img.message);
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(LibpngDecode)->Name("libpng/decode/4000x4000")->Unit(benchmark::kMillisecond);

// LoadBytes of a file's bytes, the page faults of each load counted.
void loadBench(benchmark::State& state, const std::string& file) {
  const FaultCount faults(state);
  for (auto _ : state) {
    auto img = oskel::imageview::LoadBytes(bytesOf(file));
    if (!img) {
      state.SkipWithError(img.error().Message().c_str());
      return;
    }
    benchmark::DoNotOptimize(img);
  }
}

// A 4000 x 3000 photo-like JPEG (gradients and a pattern) tagged with EXIF orientation 6, and
// the same picture upright (orientation 1: decoded straight into the loaded picture, nothing
// turned).
const std::string& jpeg6() {
  static const std::string bytes = navo::ui::testing::PhotoJPEG(6);
  return bytes;
}
const std::string& jpeg1() {
  static const std::string bytes = navo::ui::testing::PhotoJPEG(1);
  return bytes;
}

// LoadBytes of either JPEG, registered under its orientation's name.
const bool jpegLoads = [] {
  for (int o : {6, 1}) {
    const std::string name = "image/load/jpeg" + std::to_string(o) + "/4000x3000";
    benchmark::RegisterBenchmark(
        name.c_str(), [o](benchmark::State& state) { loadBench(state, o == 6 ? jpeg6() : jpeg1()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
  }
  return true;
}();

// A plain libjpeg-turbo decode of jpeg6() to RGBA into the buffer bufferFor(bytes) gives.
template <typename F>
void plainJpegDecode(F bufferFor) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg6().data()), jpeg6().size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&d);
  uint8_t* out = bufferFor(size_t{d.output_width} * d.output_height * 4);
  while (d.output_scanline < d.output_height) {
    JSAMPROW r = out + size_t{d.output_scanline} * d.output_width * 4;
    jpeg_read_scanlines(&d, &r, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  benchmark::DoNotOptimize(out);
}

void LibjpegDecode(benchmark::State& state) {
  std::vector<uint8_t> out;
  const FaultCount faults(state);
  for (auto _ : state)
    plainJpegDecode([&](size_t bytes) {
      out.resize(bytes);
      return out.data();
    });
}
BENCHMARK(LibjpegDecode)->Name("libjpeg/decode/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same decode into a buffer of its own each time, as a load makes one for every image: the
// buffer reused above is faulted in once, this one's fresh pages are faulted (and cleared by the
// kernel) at every decode, as the loaded picture's are. Left unzeroed, as the loader leaves it.
void LibjpegDecodeFresh(benchmark::State& state) {
  const FaultCount faults(state);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> out;
    plainJpegDecode([&](size_t bytes) {
      out.reset(new uint8_t[bytes]);
      return out.get();
    });
  }
}
BENCHMARK(LibjpegDecodeFresh)
    ->Name("libjpeg/decode/4000x3000/fresh")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The photo-like picture of jpeg6() as straight RGB rows, for the other formats' files.
std::vector<uint8_t> photoRGB(int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; y++) {
    uint8_t* row = rgb.data() + size_t(y) * w * 3;
    for (int x = 0; x < w; x++) {
      row[x * 3 + 0] = static_cast<uint8_t>(x * 255 / w);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 255 / h);
      row[x * 3 + 2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) * 200);
    }
  }
  return rgb;
}

// A lossy WebP of the photo-like picture, at libwebp's default quality.
const std::string& webpFile() {
  static const std::string bytes = [] {
    const std::vector<uint8_t> rgb = photoRGB(4000, 3000);
    uint8_t* out = nullptr;
    const size_t n = WebPEncodeRGB(rgb.data(), 4000, 3000, 4000 * 3, 75, &out);
    std::string s(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return s;
  }();
  return bytes;
}

// A GIF of the photo-like picture in a 256-colour table (3 bits of red and green, 2 of blue).
const std::string& gifFile() {
  static const std::string bytes = [] {
    const int w = 4000, h = 3000;
    const std::vector<uint8_t> rgb = photoRGB(w, h);
    std::string s;
    int err = 0;
    GifFileType* g = EGifOpen(
        &s,
        [](GifFileType* f, const GifByteType* b, int n) {
          static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(b), size_t(n));
          return n;
        },
        &err);
    GifColorType colors[256];
    for (int i = 0; i < 256; i++)
      colors[i] = {uint8_t((i >> 5) * 255 / 7), uint8_t((i >> 2 & 7) * 255 / 7), uint8_t((i & 3) * 85)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifPutScreenDesc(g, w, h, 8, 0, map);
    EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
    std::vector<GifPixelType> line(w);
    for (int y = 0; y < h; y++) {
      const uint8_t* p = rgb.data() + size_t(y) * w * 3;
      for (int x = 0; x < w; x++, p += 3)
        line[x] = GifPixelType((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
      EGifPutLine(g, line.data(), w);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(map);
    return s;
  }();
  return bytes;
}

const std::string& bmpFile() {
  static const std::string bytes = oskel::imageview::testing::MakeBMP(4000, 3000);
  return bytes;
}

void ImageLoadWebP(benchmark::State& state) { loadBench(state, webpFile()); }
BENCHMARK(ImageLoadWebP)->Name("image/load/webp/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

void ImageLoadGIF(benchmark::State& state) { loadBench(state, gifFile()); }
BENCHMARK(ImageLoadGIF)->Name("image/load/gif/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

void ImageLoadBMP(benchmark::State& state) { loadBench(state, bmpFile()); }
BENCHMARK(ImageLoadBMP)->Name("image/load/bmp/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

void LibwebpDecode(benchmark::State& state) {
  std::vector<uint8_t> out(size_t{4000} * 3000 * 4);
  const std::string& file = webpFile();
  const FaultCount faults(state);
  for (auto _ : state) {
    if (WebPDecodeRGBAInto(reinterpret_cast<const uint8_t*>(file.data()), file.size(), out.data(), out.size(),
                           4000 * 4) == nullptr) {
      state.SkipWithError("libwebp failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(LibwebpDecode)->Name("libwebp/decode/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

void GiflibDecode(benchmark::State& state) {
  struct In {
    const std::string* file;
    size_t pos = 0;
  };
  std::vector<uint8_t> out(size_t{4000} * 3000 * 4);
  const FaultCount faults(state);
  for (auto _ : state) {
    In in{&gifFile()};
    int err = 0;
    GifFileType* g = DGifOpen(
        &in,
        [](GifFileType* f, GifByteType* b, int n) {
          auto* i = static_cast<In*>(f->UserData);
          const size_t k = std::min(size_t(n), i->file->size() - i->pos);
          std::memcpy(b, i->file->data() + i->pos, k);
          i->pos += k;
          return int(k);
        },
        &err);
    if (g == nullptr || DGifSlurp(g) != GIF_OK || g->ImageCount < 1) {
      state.SkipWithError("giflib failed");
      return;
    }
    const SavedImage& im = g->SavedImages[0];
    const ColorMapObject* map = im.ImageDesc.ColorMap != nullptr ? im.ImageDesc.ColorMap : g->SColorMap;
    const size_t n = size_t(im.ImageDesc.Width) * im.ImageDesc.Height;
    for (size_t i = 0; i < n; i++) {
      const GifColorType& c = map->Colors[im.RasterBits[i]];
      out[i * 4] = c.Red, out[i * 4 + 1] = c.Green, out[i * 4 + 2] = c.Blue, out[i * 4 + 3] = 255;
    }
    DGifCloseFile(g, &err);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(GiflibDecode)->Name("giflib/decode/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

// A 24-bit BMP's rows, stored bottom up with a 54-byte header, to RGBA.
void PlainBMPDecode(benchmark::State& state) {
  const int w = 4000, h = 3000;
  const size_t rowBytes = (size_t(w) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> out(size_t(w) * h * 4);
  const auto* pix = reinterpret_cast<const uint8_t*>(bmpFile().data()) + 54;
  const FaultCount faults(state);
  for (auto _ : state) {
    for (int y = 0; y < h; y++) {
      const uint8_t* in = pix + size_t(h - 1 - y) * rowBytes;
      uint8_t* o = out.data() + size_t(y) * w * 4;
      for (int x = 0; x < w; x++, in += 3, o += 4) o[0] = in[2], o[1] = in[1], o[2] = in[0], o[3] = 255;
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(PlainBMPDecode)->Name("plain/bmp/decode/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

// ImageMagick turning each file into raw RGBA.
void convertPeer(benchmark::State& state, const char* name, const std::string& bytes) {
  static std::vector<std::pair<std::string, std::string>> paths;
  std::string path;
  for (auto& [n, p] : paths)
    if (n == name) path = p;
  if (path.empty()) paths.emplace_back(name, path = tempFile(std::string("convert.") + name, bytes));
  programPeer(state, {"convert", path, "rgba:-"});
}

void ConvertPNG(benchmark::State& state) {
  convertPeer(state, "png", oskel::imageview::testing::MakePNG(4000, 4000, 0x336699ff));
}
BENCHMARK(ConvertPNG)->Name("program/convert/png/4000x4000")->Unit(benchmark::kMillisecond)->UseRealTime();
void ConvertJPEG6(benchmark::State& state) { convertPeer(state, "jpg", jpeg6()); }
BENCHMARK(ConvertJPEG6)
    ->Name("program/convert/jpeg6/4000x3000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
void ConvertWebP(benchmark::State& state) { convertPeer(state, "webp", webpFile()); }
BENCHMARK(ConvertWebP)->Name("program/convert/webp/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
void ConvertGIF(benchmark::State& state) { convertPeer(state, "gif", gifFile()); }
BENCHMARK(ConvertGIF)->Name("program/convert/gif/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();
void ConvertBMP(benchmark::State& state) { convertPeer(state, "bmp", bmpFile()); }
BENCHMARK(ConvertBMP)->Name("program/convert/bmp/4000x3000")->Unit(benchmark::kMillisecond)->UseRealTime();

void ImageRefuse(benchmark::State& state) {
  std::string header = oskel::imageview::testing::PNGHeader(8193, 1);
  header.resize(size_t{1} << 20, '\0');  // a 1 MB file whose header is oversized
  for (auto _ : state) benchmark::DoNotOptimize(oskel::imageview::LoadBytes(bytesOf(header)));
}
BENCHMARK(ImageRefuse)->Name("image/refuse/oversized")->Unit(benchmark::kMicrosecond);

// 200,000 lines of Go: a method every tenth line, statements between.
const std::string& symbolsSource() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < 199999; i++) {
      s += i % 10 == 0 ? "func (s *Server) Handler" + std::to_string(i) + "(w Writer, r *Request) error {\n"
                       : "\tx := compute(" + std::to_string(i) + ")\n";
    }
    return s + "func last() {}";  // the 200,000th line, without a line feed after it
  }();
  return text;
}

void SymbolsFind(benchmark::State& state) {
  const std::string& text = symbolsSource();
  navo::ui::TextBuffer buf(text);
  auto snap = buf.Snapshot();
  if (snap.LineCount() != 200000) state.SkipWithError("not 200,000 lines");
  for (auto _ : state) benchmark::DoNotOptimize(oskel::symbols::Find(snap, false));
  state.counters["symbols"] = static_cast<double>(oskel::symbols::Find(snap, false).size());
}
BENCHMARK(SymbolsFind)->Name("symbols/find/200000")->Unit(benchmark::kMillisecond);

void GrepDeclarations(benchmark::State& state) {
  static const std::string path = tempFile("source.go", symbolsSource());
  // Its lines go to a file: GNU grep writing to /dev/null stops at the first match, as -q does,
  // and would read 32 KiB of the 5 MB. The C locale is grep's fastest (in a UTF-8 one it takes
  // more than ten times as long over this pattern's \s and \b).
  static const std::string lines = tempFile("grep-lines.txt", "");
  // The declaration pattern of the outline in grep's extended syntax (no non-capturing groups).
  const std::string pattern =
      R"(^(\s*)((export|pub(\([^)]*\))?|public|private|protected|internal|static|async|abstract|final|default|)"
      R"(override|open|sealed|data|inline|unsafe|extern|declare)\s+)*(func|def|class|type|fn|function|)"
      R"(interface|struct|enum|trait|impl|module|object|protocol|extension|union|macro)\b\s*(.*)$)";
  programPeer(state, {"grep", "-nE", pattern, path}, lines.c_str(), {"LC_ALL=C"});
  // The lines grep printed, to set beside the outline's symbols.
  std::ifstream printed(lines, std::ios::binary);
  state.counters["lines"] = static_cast<double>(
      std::count(std::istreambuf_iterator<char>(printed), std::istreambuf_iterator<char>(), '\n'));
}
BENCHMARK(GrepDeclarations)->Name("program/grep/200000")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
