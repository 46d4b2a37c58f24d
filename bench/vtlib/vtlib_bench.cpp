// Throughput of the VT library against Debian's libvterm (screen layer on), both fed the same
// streams in 64 KiB chunks, each chunk followed by the renderer's update: the VT library's render
// state (begin/end update, then the cells of every dirty row), libvterm's damage flush and the
// cells of every damaged row. Streams: the seeded mixed stream, a vim-like full-screen session,
// syntax-coloured source as `cat` prints it, `git log --color` of this repository,
// `seq 1 5000000` and rows of cells each in a direct colour of its own. Each benchmark reports bytes per
// second; compare VtLib/<stream> with Libvterm/<stream>.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/vt_peers.h"
#include "tools/vtstream/vtstream.h"
#include "vtlib/ghostty_vt.h"

namespace {

constexpr int kCols = 120, kRows = 40;

std::string Crlf(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 20);
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Seq() {
  std::string s;
  for (int i = 1; i <= 5000000; ++i) s += std::to_string(i) + "\r\n";
  return s;
}

std::string GitLog() {
  std::string cmd = "git -C '" VTLIB_SOURCE_DIR "' log --color=always --stat -n 4000 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return Crlf(out);
}

// This repository's C++ sources with keywords, strings, numbers and comments coloured.
std::string ColouredSource() { return Crlf(benchvt::ColouredSource(VTLIB_SOURCE_DIR)); }

// A vim-like session: alternate screen, scrolling with a region, syntax-coloured lines drawn at
// cursor positions, a status line and the cursor moving about.
std::string VimSession() {
  vtstream::Rng r(3);
  std::string s = "\x1b[?1049h\x1b[?1h\x1b=\x1b[H\x1b[2J";
  for (int step = 0; s.size() < (24u << 20); ++step) {
    s += "\x1b[1;" + std::to_string(kRows - 1) + "r";
    if (r.Below(2))
      s += "\x1b[" + std::to_string(kRows - 1) + ";1H\n";
    else
      s += "\x1b[1;1H\x1bM";
    s += "\x1b[r\x1b[" + std::to_string(r.Below(2) ? kRows - 1 : 1) + ";1H\x1b[K";
    s += "\x1b[38;5;130m" + std::to_string(step) + "\x1b[m  \x1b[1;34mstatic\x1b[m \x1b[32mint\x1b[m value_" +
         std::to_string(step) + " = \x1b[31m" + std::to_string(r.Below(100000)) +
         "\x1b[m; \x1b[36m// comment\x1b[m";
    s += "\x1b[" + std::to_string(kRows) + ";1H\x1b[7m src/file.cpp  " + std::to_string(step) + "," +
         std::to_string(r.Below(80)) + "  All \x1b[27m\x1b[K";
    s += "\x1b[" + std::to_string(1 + r.Below(kRows - 1)) + ";" + std::to_string(1 + r.Below(kCols)) + "H";
  }
  return s + "\x1b[?1049l";
}

// Every cell in a colour of its own (a true-colour image or gradient printed as text): a new
// style per cell fills the style table again and again.
std::string UniqueStyles() {
  std::string s;
  for (uint32_t i = 0; s.size() < (16u << 20); ++i) {
    s += "\x1b[48;2;" + std::to_string(i & 255) + ";" + std::to_string((i >> 8) & 255) + ";" +
         std::to_string((i >> 16) & 255) + "m ";
    if (i % kCols == kCols - 1) s += "\x1b[m\r\n";
  }
  return s;
}

const std::string& Stream(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::string s;
  if (name == "mixed")
    s = vtstream::Make(1, 32u << 20, /*repeat=*/false);  // libvterm crashes on REP
  else if (name == "vim")
    s = VimSession();
  else if (name == "cat_source")
    s = ColouredSource();
  else if (name == "git_log")
    s = GitLog();
  else if (name == "unique_styles")
    s = UniqueStyles();
  else
    s = Seq();
  return cache.emplace(name, std::move(s)).first->second;
}

void VtLib(benchmark::State& state, const std::string& name) {
  const std::string& s = Stream(name);
  if (s.empty()) {
    state.SkipWithError("empty stream");
    return;
  }
  benchvt::FeedVtLib(state, s, kCols, kRows);
}

void Libvterm(benchmark::State& state, const std::string& name) {
  const std::string& s = Stream(name);
  if (s.empty()) {
    state.SkipWithError("empty stream");
    return;
  }
  benchvt::FeedLibvterm(state, s, kCols, kRows);
}

// Narrowing a full 10 MiB scrollback (80-column rows of text) to one column and widening it
// again: the pass the terminal's lock is held for. libvterm has no peer figure: it hands its
// scrollback to the host and rewraps nothing.
std::string FullScrollbackText() {
  std::string s;
  for (int i = 0; s.size() < (24u << 20); ++i) {
    std::string n = std::to_string(i);
    s += n + std::string(79 - n.size(), '.') + "\r\n";
  }
  return s;
}

void VtLibNarrow(benchmark::State& state) {
  static const std::string text = FullScrollbackText();
  GhosttyTerminal t;
  ghostty_terminal_new(nullptr, &t, 80, kRows);
  for (auto _ : state) {
    state.PauseTiming();
    ghostty_terminal_resize(t, 80, kRows, 8, 16);
    ghostty_terminal_vt_write(t, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    state.ResumeTiming();
    ghostty_terminal_resize(t, 1, kRows, 8, 16);
    ghostty_terminal_resize(t, 80, kRows, 8, 16);
  }
  ghostty_terminal_free(t);
}

const char* kStreams[] = {"mixed", "vim", "cat_source", "git_log", "seq", "unique_styles"};

int Register() {
  for (const char* n : kStreams) {
    std::string name = n;
    benchmark::RegisterBenchmark(("VtLib/" + name).c_str(), [name](benchmark::State& s) { VtLib(s, name); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
    benchmark::RegisterBenchmark(("Libvterm/" + name).c_str(),
                                 [name](benchmark::State& s) { Libvterm(s, name); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
  benchmark::RegisterBenchmark("VtLib/narrow_full_scrollback", VtLibNarrow)->Unit(benchmark::kMillisecond);
  return 0;
}

const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
