// Throughput of the VT library against Debian's libvterm (screen layer on), both fed the same
// streams in 64 KiB chunks, each chunk followed by the renderer's update: the VT library's render
// state (begin/end update, then the cells of every dirty row), libvterm's damage flush and the
// cells of every damaged row. Streams: the seeded mixed stream, a vim-like full-screen session,
// syntax-coloured source as `cat` prints it, `git log --color` of this repository,
// `seq 1 5000000` and rows of cells each in a direct colour of its own. Each benchmark reports bytes per second; compare VtLib/<stream> with
// Libvterm/<stream>.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "tools/vtstream/vtstream.h"
#include "vtlib/ghostty_vt.h"

namespace {

constexpr int kCols = 120, kRows = 40;
constexpr size_t kChunk = 64 * 1024;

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
std::string ColouredSource() {
  static const char* kKeywords[] = {"int", "return", "if", "else", "for", "while", "const", "auto", "struct",
                                    "class", "namespace", "void", "bool", "case", "switch", "static"};
  std::string out;
  for (auto& e : std::filesystem::recursive_directory_iterator(VTLIB_SOURCE_DIR "/src")) {
    if (e.path().extension() != ".cpp" || out.size() > (24u << 20)) continue;
    std::ifstream f(e.path());
    std::stringstream ss;
    ss << f.rdbuf();
    std::string src = ss.str();
    for (size_t i = 0; i < src.size();) {
      char c = src[i];
      if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
        size_t e2 = src.find('\n', i);
        if (e2 == std::string::npos) e2 = src.size();
        out += "\x1b[38;5;244m" + src.substr(i, e2 - i) + "\x1b[0m";
        i = e2;
      } else if (c == '"') {
        size_t e2 = src.find('"', i + 1);
        if (e2 == std::string::npos || src.find('\n', i) < e2) e2 = i;
        out += "\x1b[32m" + src.substr(i, e2 - i + 1) + "\x1b[39m";
        i = e2 + 1;
      } else if (isalpha(uint8_t(c)) || c == '_') {
        size_t e2 = i;
        while (e2 < src.size() && (isalnum(uint8_t(src[e2])) || src[e2] == '_')) ++e2;
        std::string w = src.substr(i, e2 - i);
        bool kw = false;
        for (const char* k : kKeywords) kw |= w == k;
        out += kw ? "\x1b[1;35m" + w + "\x1b[0m" : w;
        i = e2;
      } else if (isdigit(uint8_t(c))) {
        out += "\x1b[33m";
        while (i < src.size() && isalnum(uint8_t(src[i]))) out += src[i++];
        out += "\x1b[39m";
      } else {
        out += c == '\n' ? "\r\n" : std::string(1, c);
        ++i;
      }
    }
  }
  return out;
}

// A vim-like session: alternate screen, scrolling with a region, syntax-coloured lines drawn at
// cursor positions, a status line and the cursor moving about.
std::string VimSession() {
  vtstream::Rng r(3);
  std::string s = "\x1b[?1049h\x1b[?1h\x1b=\x1b[H\x1b[2J";
  for (int step = 0; s.size() < (24u << 20); ++step) {
    s += "\x1b[1;" + std::to_string(kRows - 1) + "r";
    if (r.Below(2)) s += "\x1b[" + std::to_string(kRows - 1) + ";1H\n";
    else s += "\x1b[1;1H\x1bM";
    s += "\x1b[r\x1b[" + std::to_string(r.Below(2) ? kRows - 1 : 1) + ";1H\x1b[K";
    s += "\x1b[38;5;130m" + std::to_string(step) + "\x1b[m  \x1b[1;34mstatic\x1b[m \x1b[32mint\x1b[m value_" +
         std::to_string(step) + " = \x1b[31m" + std::to_string(r.Below(100000)) + "\x1b[m; \x1b[36m// comment\x1b[m";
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
  if (name == "mixed") s = vtstream::Make(1, 32u << 20, /*repeat=*/false);  // libvterm crashes on REP
  else if (name == "vim") s = VimSession();
  else if (name == "cat_source") s = ColouredSource();
  else if (name == "git_log") s = GitLog();
  else if (name == "unique_styles") s = UniqueStyles();
  else s = Seq();
  return cache.emplace(name, std::move(s)).first->second;
}

void VtLib(benchmark::State& state, const std::string& name) {
  const std::string& s = Stream(name);
  if (s.empty()) {
    state.SkipWithError("empty stream");
    return;
  }
  GhosttyTerminal t;
  GhosttyRenderState rs;
  GhosttyRenderStateRowIterator it;
  ghostty_terminal_new(nullptr, &t, kCols, kRows);
  ghostty_render_state_new(nullptr, &rs);
  ghostty_render_state_row_iterator_new(nullptr, &it);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < s.size(); pos += kChunk) {
      size_t n = std::min(kChunk, s.size() - pos);
      ghostty_terminal_vt_write(t, reinterpret_cast<const uint8_t*>(s.data() + pos), n);
      ghostty_render_state_begin_update(rs, t);
      ghostty_render_state_end_update(rs);
      ghostty_render_state_get(rs, GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR, &it);
      while (ghostty_render_state_row_iterator_next(it)) {
        bool dirty = false;
        ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY, &dirty);
        if (!dirty) continue;
        GhosttyCellsView v{};
        ghostty_render_state_row_get(it, GHOSTTY_RENDER_STATE_ROW_DATA_RAW_CELLS, &v);
        for (size_t x = 0; x < v.len; ++x) sum += v.ptr[x];
      }
      ghostty_render_state_clean(rs);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
  ghostty_render_state_row_iterator_free(it);
  ghostty_render_state_free(rs);
  ghostty_terminal_free(t);
}

struct VtermPeer {
  VTerm* vt;
  VTermScreen* screen;
  std::vector<bool> damaged = std::vector<bool>(kRows, false);
  uint64_t pushed = 0;
};

int OnDamage(VTermRect r, void* user) {
  auto* p = static_cast<VtermPeer*>(user);
  for (int y = std::max(0, r.start_row); y < std::min(kRows, r.end_row); ++y) p->damaged[size_t(y)] = true;
  return 1;
}

int OnPushLine(int cols, const VTermScreenCell* cells, void* user) {
  // Lines leaving the screen are counted, not copied: libvterm hands them out by value, and
  // copying them would only slow the peer down.
  (void)cols;
  (void)cells;
  static_cast<VtermPeer*>(user)->pushed++;
  return 1;
}

void Libvterm(benchmark::State& state, const std::string& name) {
  const std::string& s = Stream(name);
  if (s.empty()) {
    state.SkipWithError("empty stream");
    return;
  }
  VtermPeer p;
  p.vt = vterm_new(kRows, kCols);
  vterm_set_utf8(p.vt, 1);
  p.screen = vterm_obtain_screen(p.vt);
  VTermScreenCallbacks cbs{};
  cbs.damage = OnDamage;
  cbs.sb_pushline = OnPushLine;
  vterm_screen_set_callbacks(p.screen, &cbs, &p);
  vterm_screen_set_damage_merge(p.screen, VTERM_DAMAGE_SCROLL);
  vterm_screen_reset(p.screen, 1);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < s.size(); pos += kChunk) {
      size_t n = std::min(kChunk, s.size() - pos);
      vterm_input_write(p.vt, s.data() + pos, n);
      vterm_screen_flush_damage(p.screen);
      for (int y = 0; y < kRows; ++y) {
        if (!p.damaged[size_t(y)]) continue;
        p.damaged[size_t(y)] = false;
        for (int x = 0; x < kCols; ++x) {
          VTermScreenCell c;
          vterm_screen_get_cell(p.screen, VTermPos{y, x}, &c);
          sum += c.chars[0];
        }
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
  vterm_free(p.vt);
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
        ->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark(("Libvterm/" + name).c_str(), [name](benchmark::State& s) { Libvterm(s, name); })
        ->Unit(benchmark::kMillisecond)->MinTime(2.0);
  }
  benchmark::RegisterBenchmark("VtLib/narrow_full_scrollback", VtLibNarrow)->Unit(benchmark::kMillisecond);
  return 0;
}

const int kRegistered = Register();

}  // namespace

BENCHMARK_MAIN();
