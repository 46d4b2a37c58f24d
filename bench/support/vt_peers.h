// The peers the terminal benchmarks measure against, fed the same bytes: the VT library's parse
// loop (each 64 KiB write followed by the render state's update and a walk of the dirty rows'
// cells) and libvterm's screen (its damage flush and the cells of every damaged row), and the
// syntax-coloured source stream both benchmarks feed them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

#include "vtlib/ghostty_vt.h"

namespace benchvt {

constexpr size_t kChunk = 64 * 1024;

// Up to 24 MiB of the C++ sources below root/src with keywords, strings, numbers and comments
// coloured, as a syntax highlighter piped to `cat` prints them (lines end in "\n" alone).
inline std::string ColouredSource(const std::string& root) {
  static const char* kKeywords[] = {"int",   "return", "if",     "else",  "for",       "while",
                                    "const", "auto",   "struct", "class", "namespace", "void",
                                    "bool",  "case",   "switch", "static"};
  std::string out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root + "/src")) {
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
      } else if (isalpha(static_cast<uint8_t>(c)) || c == '_') {
        size_t e2 = i;
        while (e2 < src.size() && (isalnum(static_cast<uint8_t>(src[e2])) || src[e2] == '_')) ++e2;
        std::string w = src.substr(i, e2 - i);
        bool kw = false;
        for (const char* k : kKeywords) kw |= w == k;
        out += kw ? "\x1b[1;35m" + w + "\x1b[0m" : w;
        i = e2;
      } else if (isdigit(static_cast<uint8_t>(c))) {
        out += "\x1b[33m";
        while (i < src.size() && isalnum(static_cast<uint8_t>(src[i]))) out += src[i++];
        out += "\x1b[39m";
      } else {
        out += c;
        ++i;
      }
    }
  }
  return out;
}

// Feeds s to a VT library terminal of cols x rows once per iteration, in kChunk writes each
// followed by the renderer's update and a read of every dirty row's cells.
inline void FeedVtLib(benchmark::State& state, const std::string& s, int cols, int rows) {
  GhosttyTerminal t;
  GhosttyRenderState rs;
  GhosttyRenderStateRowIterator it;
  ghostty_terminal_new(nullptr, &t, cols, rows);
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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
  ghostty_render_state_row_iterator_free(it);
  ghostty_render_state_free(rs);
  ghostty_terminal_free(t);
}

// libvterm's screen and the rows its damage marked since they were last read.
struct VtermPeer {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  std::vector<bool> damaged;
  uint64_t pushed = 0;
};

inline int OnVtermDamage(VTermRect r, void* user) {
  auto* p = static_cast<VtermPeer*>(user);
  const int rows = static_cast<int>(p->damaged.size());
  for (int y = std::max(0, r.start_row); y < std::min(rows, r.end_row); ++y)
    p->damaged[static_cast<size_t>(y)] = true;
  return 1;
}

// Lines leaving the screen are counted, not copied: libvterm hands them out by value, and copying
// them would only slow the peer down.
inline int OnVtermPushLine(int, const VTermScreenCell*, void* user) {
  static_cast<VtermPeer*>(user)->pushed++;
  return 1;
}

// Feeds s to a libvterm screen of cols x rows once per iteration, in kChunk writes each followed
// by the damage flush and a read of every damaged row's cells.
inline void FeedLibvterm(benchmark::State& state, const std::string& s, int cols, int rows) {
  VtermPeer p;
  p.damaged.assign(static_cast<size_t>(rows), false);
  p.vt = vterm_new(rows, cols);
  vterm_set_utf8(p.vt, 1);
  p.screen = vterm_obtain_screen(p.vt);
  VTermScreenCallbacks cbs{};
  cbs.damage = OnVtermDamage;
  cbs.sb_pushline = OnVtermPushLine;
  vterm_screen_set_callbacks(p.screen, &cbs, &p);
  vterm_screen_set_damage_merge(p.screen, VTERM_DAMAGE_SCROLL);
  vterm_screen_reset(p.screen, 1);
  uint64_t sum = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < s.size(); pos += kChunk) {
      size_t n = std::min(kChunk, s.size() - pos);
      vterm_input_write(p.vt, s.data() + pos, n);
      vterm_screen_flush_damage(p.screen);
      for (int y = 0; y < rows; ++y) {
        if (!p.damaged[static_cast<size_t>(y)]) continue;
        p.damaged[static_cast<size_t>(y)] = false;
        for (int x = 0; x < cols; ++x) {
          VTermScreenCell c;
          vterm_screen_get_cell(p.screen, VTermPos{y, x}, &c);
          sum += c.chars[0];
        }
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
  vterm_free(p.vt);
}

}  // namespace benchvt
