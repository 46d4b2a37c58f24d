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
//   symbols/find/200000             the outline of a 200,000-line source file (the most Find reads)
#include <benchmark/benchmark.h>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <malloc.h>

#include <cstring>
#include <span>
#include <string>

#include "image_files.h"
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

std::span<const uint8_t> bytesOf(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

void ImageLoad(benchmark::State& state) {
  // 4096 x 4096 is 16,777,216 pixels, over the 16 MP limit: 4000 x 4000 stays under it.
  static const std::string png = oskel::imageview::testing::MakePNG(4000, 4000, 0x336699ff);
  for (auto _ : state) benchmark::DoNotOptimize(oskel::imageview::LoadBytes(bytesOf(png)));
}
BENCHMARK(ImageLoad)->Name("image/load/4000x4000")->Unit(benchmark::kMillisecond);

void ImageDecode(benchmark::State& state) {
  static const std::string png = oskel::imageview::testing::MakePNG(4000, 4000, 0x336699ff);
  for (auto _ : state) benchmark::DoNotOptimize(navo::ui::DecodeBitmap(bytesOf(png)));
}
BENCHMARK(ImageDecode)->Name("image/decode/4000x4000")->Unit(benchmark::kMillisecond);

void ImageRefuse(benchmark::State& state) {
  std::string header = oskel::imageview::testing::PNGHeader(8193, 1);
  header.resize(size_t{1} << 20, '\0');  // a 1 MB file whose header is oversized
  for (auto _ : state) benchmark::DoNotOptimize(oskel::imageview::LoadBytes(bytesOf(header)));
}
BENCHMARK(ImageRefuse)->Name("image/refuse/oversized")->Unit(benchmark::kMicrosecond);

void SymbolsFind(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 199999; i++) {
    text += i % 10 == 0 ? "func (s *Server) Handler" + std::to_string(i) + "(w Writer, r *Request) error {\n"
                        : "\tx := compute(" + std::to_string(i) + ")\n";
  }
  text += "func last() {}";  // the 200,000th line, without a line feed after it
  navo::ui::TextBuffer buf(text);
  auto snap = buf.Snapshot();
  if (snap.LineCount() != 200000) state.SkipWithError("not 200,000 lines");
  for (auto _ : state) benchmark::DoNotOptimize(oskel::symbols::Find(snap, false));
}
BENCHMARK(SymbolsFind)->Name("symbols/find/200000")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
