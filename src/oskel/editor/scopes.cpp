/*
 * Works out from indentation and brackets which lines open the blocks around a given line, and
 * turns that chain into pinned header rows, breadcrumbs and jump positions. ScopesIn does the
 * search on a LineWindow, a copied stretch of lines, and ScopeCaches keeps the window and the
 * chains for one snapshot version. StickyAt derives the first visible line and a row limit from
 * the scroll offset and lets StickyLines choose the lines, which StickyRows turns into coloured
 * spans. Chains run from the outermost line to the innermost, and the consumers rely on that
 * order.
 */
#include "oskel/editor/scopes.h"

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "oskel/editor/runes.h"

namespace oskel::editor {

namespace {

// An ill-formed byte ends the trimming on either side. The result is a view into s and lives no
// longer than s does.
std::string_view trimUnicodeSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e) {
    auto d = base::DecodeRune(s, b);
    if (d.size <= 0 || d.rune == base::kRuneError || !isWhiteSpace(d.rune)) break;
    b += static_cast<size_t>(d.size);
  }
  while (e > b) {
    auto d = base::DecodeLastRune(s, e);
    if (d.size <= 0 || d.rune == base::kRuneError || !isWhiteSpace(d.rune)) break;
    e -= static_cast<size_t>(d.size);
  }
  return s.substr(b, e - b);
}

bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// The first n runes of s.
std::string_view firstRunes(std::string_view s, size_t n) {
  return s.substr(0, base::ByteOffsetOfRune(s, n));
}

}  // namespace

std::string_view LineWindow::line(int64_t l) const {
  if (!has(l)) return {};
  const auto i = static_cast<size_t>(l - first);
  const auto a = static_cast<size_t>(starts[i]);
  // The entry after a line's own is the start of the next line, so one less leaves out the
  // newline.
  const auto b = static_cast<size_t>(starts[i + 1] - 1);
  return std::string_view(text).substr(a, b - a);
}

// -1 stands for a line without text or outside the window, which keeps it apart from 0, a line
// with text at the margin.
int64_t LineWindow::indent(int64_t l) const {
  if (!has(l)) return -1;
  const std::string_view text = line(l);
  const std::string_view blanks = leading(text);
  return blanks.size() == text.size() ? -1 : columns(blanks);
}

LineWindow NewLineWindow(const navo::ui::TextSnapshot& snap, int64_t a, int64_t b) {
  LineWindow w;
  a = std::max<int64_t>(a, 0);
  b = std::min(b, snap.LineCount());
  w.first = a;
  if (a >= b) return w;
  const int64_t start = snap.LineRange(a).first;
  const int64_t end = snap.LineRange(b - 1).second;
  w.text = snap.Slice(start, end);
  w.starts.reserve(static_cast<size_t>(b - a + 1));
  w.starts.push_back(0);
  // The line ends are found with find (memchr, many bytes a step): a window holds thousands of
  // lines and is made again on every edit, where a byte-by-byte loop was a tenth of a keystroke.
  const std::string_view t = w.text;
  for (size_t i = t.find('\n'); i != std::string_view::npos; i = t.find('\n', i + 1)) {
    w.starts.push_back(static_cast<int64_t>(i) + 1);
  }
  // A closing entry, as if one more newline followed, so that line() finds the end of the last
  // line like any other. The text "ab\nc" gives starts 0, 3, 5.
  w.starts.push_back(static_cast<int64_t>(w.text.size()) + 1);
  return w;
}

ScopeChain ScopesIn(int64_t n, int64_t line, const LineWindow& win) {
  // The target's indentation: its own, or for a blank line that of the next line with text.
  int64_t c = -1;
  for (int64_t i = line; i < std::min(line + kScopeLinesAhead, n); ++i) {
    c = win.indent(i);
    if (c != -1) break;
  }
  ScopeChain found;  // innermost first
  // No text within reach, or text at the margin: no line can be indented less, so nothing encloses
  // it.
  if (c < 1) return found;
  const int64_t stop = std::max<int64_t>(line - kScopeLinesAbove, 0);
  for (int64_t d = line - 1; d >= stop && c >= 1; --d) {
    const int64_t e = win.indent(d);
    // Blank lines say nothing about nesting, and a line indented as far as c or further is a
    // sibling or lies inside one.
    if (e < 0 || e >= c) continue;
    const std::string_view t = trimUnicodeSpace(win.line(d));
    if (t.empty()) continue;  // a line of spaces and a form feed, say
    const bool closes = isOneOf(t.front(), ")]}");
    const bool opens = isOneOf(t.back(), "{[(:");
    // Lowered even for a line that only closes a block, so that the opener of that finished block,
    // at the same indentation, is not taken for an enclosing scope.
    c = e;
    if (!closes) {
      found.push_back(d);
    } else if (!opens) {
      // Only closes a block: nothing recorded.
    } else if (t.front() == '}') {
      found.push_back(d);  // "} else {": this line opens the branch
    } else {
      // ") {" ends a multi-line head: the line that opened the head stands for it when it sits at
      // the same indentation.
      int64_t record = d;
      const int64_t until = std::max<int64_t>(d - kScopeHeadLookBack, 0);
      for (int64_t h = d - 1; h >= until; --h) {
        const int64_t hi = win.indent(h);
        // Lines outside the window read as -1 and are skipped here too.
        if (hi < 0 || hi > e) continue;
        const std::string_view ht = trimUnicodeSpace(win.line(h));
        if (hi == e && ht.empty()) continue;
        if (hi == e && !isOneOf(ht.front(), ")]}")) record = h;
        break;
      }
      found.push_back(record);
      d = record;  // the walk goes on above the recorded line
    }
  }
  // The walk went upwards, so the order is turned to outermost first.
  std::reverse(found.begin(), found.end());
  return found;
}

ScopeChain Scopes(const navo::ui::TextSnapshot& snap, int64_t line) {
  const int64_t n = snap.LineCount();
  if (line <= 0 || line >= n) return {};
  auto win = NewLineWindow(snap, line - kScopeLinesAbove, line + kScopeLinesAhead);
  return ScopesIn(n, line, win);
}

// A list of exclusions: a name not listed here, even an unknown one, counts as code. The
// comparison is case-sensitive.
bool IsCodeLanguage(std::string_view name) {
  return name != "TeX" && name != "Markdown" && name != "markdown" && name != "plaintext" &&
         name != "reStructuredText";
}

bool IsCode(const highlight::Lexer* lexer) {
  return lexer != nullptr && IsCodeLanguage(highlight::Name(lexer));
}

// The reference is to the cache's own window, and a later call may replace what it holds.
const LineWindow& ScopeCaches::window(const navo::ui::TextSnapshot& snap, int64_t a, int64_t b) {
  a = std::max<int64_t>(a, 0);
  b = std::min(b, snap.LineCount());
  const bool covers =
      winValid && winVersion == snap.Version() && win.first <= a && b <= win.first + win.count();
  if (!covers) {
    // Made wider than asked on both sides, so that requests for nearby lines find their range
    // already covered.
    win = NewLineWindow(snap, a - kScopeLinesAhead, b + kScopeLinesAhead);
    winVersion = snap.Version();
    winValid = true;
  }
  return win;
}

// Chains belong to one version, so any other version empties the map first. The result is a copy,
// since a later call may clear the map.
ScopeChain ScopeCaches::scopesOf(const navo::ui::TextSnapshot& snap, int64_t line) {
  if (scopes.version != snap.Version()) {
    scopes.lines.clear();
    scopes.version = snap.Version();
  }
  if (auto it = scopes.lines.find(line); it != scopes.lines.end()) return it->second;
  // The map is dropped whole instead of evicting single lines, which bounds its size without
  // tracking use.
  if (scopes.lines.size() > kScopeCacheLines) scopes.lines.clear();
  const int64_t n = snap.LineCount();
  ScopeChain chain;
  if (line > 0 && line < n) {
    chain = ScopesIn(n, line, window(snap, line - kScopeLinesAbove, line + kScopeLinesAhead));
  }
  scopes.lines.emplace(line, chain);
  return chain;
}

ChainFn ScopeCaches::chains(const navo::ui::TextSnapshot& snap) {
  // The snapshot is captured by value but the caches by pointer, so this ScopeCaches must outlive
  // the returned function.
  return [this, snap](int64_t line) { return scopesOf(snap, line); };
}

std::vector<int64_t> StickyLines(int64_t top, int64_t most, const ChainFn& chain) {
  std::vector<int64_t> kept;
  if (most <= 0 || !chain) return kept;
  size_t k = 0;
  for (int pass = 0; pass < 3; ++pass) {
    const ScopeChain ch = chain(top + static_cast<int64_t>(k));
    // When the chain is too long, the outermost lines are dropped and the innermost kept.
    const size_t from = ch.size() > static_cast<size_t>(most) ? ch.size() - static_cast<size_t>(most) : 0;
    kept.clear();
    for (size_t i = from; i < ch.size(); ++i) {
      // A line is pinned only if it lies above the row it would take; otherwise it is still
      // visible in its own place.
      if (ch[i] < top + static_cast<int64_t>(kept.size())) kept.push_back(ch[i]);
    }
    if (kept.size() == k) break;
    k = kept.size();
  }
  return kept;
}

std::vector<int64_t> StickyAt(const Geometry& g, float offset, float viewH, bool code, const ChainFn& chain) {
  if (offset <= kContentPadTop || !code || g.lineH <= 0 || viewH <= 0) return {};
  const float y = offset - kContentPadTop;
  int64_t top = g.lineAt(y);
  // A line with at least one unit cut off at the top counts as scrolled away.
  if (y - g.top(top) >= 1) ++top;
  // Pinned rows take at most a third of the view: a height of 600 with lines of 20 allows 10,
  // before the fixed cap. The cap is applied before the cast, so a huge quotient never reaches the
  // integer.
  const double rows = std::floor(double(viewH) / g.lineH / 3);
  const int64_t most = static_cast<int64_t>(std::min<double>(rows, kMaxStickyRows));
  return StickyLines(top, most, chain);
}

StickyAtFn StickyFor(const Geometry& g, float viewH, bool code, ChainFn chain) {
  // Holds its own copies of the geometry and the chain function; whatever the chain function
  // points to must still outlive it.
  return [g, viewH, code, chain = std::move(chain)](float offset) {
    return StickyAt(g, offset, viewH, code, chain);
  };
}

std::optional<int64_t> StickyLineAt(float y, float lineH, const std::vector<int64_t>& sticky) {
  if (lineH <= 0 || y < 0 || y >= static_cast<float>(sticky.size()) * lineH) return std::nullopt;
  const auto i = static_cast<size_t>(y / lineH);
  // Guards the index against rounding in the division, which could reach size() just below the
  // lower edge.
  if (i >= sticky.size()) return std::nullopt;
  return sticky[i];
}

std::vector<StickyRow> StickyRows(const FontMetrics& font, const navo::ui::TextSnapshot& snap,
                                  const std::vector<int64_t>& lines, const theme::Palette& pal,
                                  const highlight::Highlighter* hl) {
  std::vector<StickyRow> out;
  out.reserve(lines.size());
  for (int64_t line : lines) {
    StickyRow row;
    row.line = line;
    const auto [start, end] = snap.LineRange(line);
    // Only the start of a line is copied, so a very long line stays cheap to lay out.
    const std::string text = snap.Slice(start, std::min(end, start + kStickyRunes));
    // Byte offset of every rune of the cut text, then its length.
    std::vector<size_t> at;
    for (size_t i = 0; i < text.size();) {
      at.push_back(i);
      i += static_cast<size_t>(std::max(base::DecodeRune(text, i).size, 1));
    }
    const auto runes = static_cast<int64_t>(at.size());
    at.push_back(text.size());
    const size_t blanks = leading(text).size();
    row.indent = font.width(std::string_view(text).substr(0, blanks));
    auto span = [&](int64_t a, int64_t b, navo::ui::Color color) {
      if (b <= a) return;
      navo::ui::Span s;
      s.Text = base::ReplaceAll(
          std::string_view(text).substr(at[static_cast<size_t>(a)],
                                        at[static_cast<size_t>(b)] - at[static_cast<size_t>(a)]),
          "\t", "    ");
      s.Font = font.family;
      s.Size = font.size;
      s.Weight = font.weight;
      s.Features = font.features;
      s.Color = color;
      row.spans.push_back(std::move(s));
    };
    int64_t pos = static_cast<int64_t>(blanks);  // blanks are ASCII: bytes are runes
    if (hl != nullptr) {
      if (auto tokens = hl->LineTokens(line, snap.Line(line))) {
        for (const auto& tok : *tokens) {
          if (tok.Start >= runes) break;
          // Starting no earlier than pos keeps the leading blanks, held in row.indent, and
          // overlapping tokens from being drawn twice. For "  if x" with a token 2..4, the token
          // is coloured and the final span adds " x" in the plain colour.
          const int64_t a = std::max(tok.Start, pos);
          const int64_t b = std::min(tok.End, runes);
          if (b <= a) continue;
          span(pos, a, pal.Text);
          span(a, b, tok.kind < pal.Syntax.size() ? pal.Syntax[tok.kind] : pal.Text);
          pos = b;
        }
      }
    }
    span(pos, runes, pal.Text);
    out.push_back(std::move(row));
  }
  return out;
}

// Rebuilds the rows only when something they are made from has changed; of the palette that is
// just the text and syntax colours. The reference stays tied to the cache, whose rows the next
// rebuild replaces.
const std::vector<StickyRow>& StickyCache::rows(const FontMetrics& f, const navo::ui::TextSnapshot& snap,
                                                const std::vector<int64_t>& want, const theme::Palette& pal,
                                                const highlight::Highlighter* hl) {
  const uint64_t g = hl ? hl->Gen() : 0;
  if (valid && version == snap.Version() && gen == g && text == pal.Text && syntax == pal.Syntax &&
      font == f && lines == want) {
    return out;
  }
  version = snap.Version();
  highlighter = hl;
  gen = g;
  text = pal.Text;
  syntax = pal.Syntax;
  font = f;
  lines = want;
  out = StickyRows(f, snap, want, pal, hl);
  valid = true;
  ++built;
  return out;
}

std::string ScopeLabel(const navo::ui::TextSnapshot& snap, int64_t line) {
  const auto [start, end] = snap.LineRange(line);
  const std::string text = snap.Slice(start, std::min(end, start + kLabelRunes));
  std::string_view t = trimUnicodeSpace(text);
  // "if (x) {" becomes "if (x)". The second trim removes white space, such as a tab, that the cut
  // brackets had covered.
  t = base::TrimRight(t, "{(:[ ");
  t = trimUnicodeSpace(t);
  // The ellipsis counts as one rune, so a shortened label has exactly kLabelMaxRunes runes.
  if (base::RuneCount(t) > static_cast<size_t>(kLabelMaxRunes)) {
    return std::string(firstRunes(t, static_cast<size_t>(kLabelMaxRunes - 1))) + "\xE2\x80\xA6";
  }
  return std::string(t);
}

std::vector<ScopeCrumb> ScopeBreadcrumbs(ScopeCaches& caches, const navo::ui::TextSnapshot& snap,
                                         int64_t caret, bool code,
                                         const std::shared_ptr<const void>& document) {
  std::vector<ScopeCrumb> out;
  if (!code) return out;
  caret = std::clamp<int64_t>(caret, 0, snap.Len());
  const ScopeChain chain = caches.scopesOf(snap, snap.LineAt(caret));
  // Only the two innermost scopes are shown, the outer one first.
  const size_t from = chain.size() > 2 ? chain.size() - 2 : 0;
  for (size_t i = from; i < chain.size(); ++i) {
    out.push_back(ScopeCrumb{ScopeLabel(snap, chain[i]), chain[i], snap.Version(), document});
  }
  return out;
}

// Line numbers hold only for the version they were taken from, so any edit makes a crumb stale.
// The crumb does not keep its document alive, and one whose document is gone fails the lock.
bool CrumbValid(const ScopeCrumb& crumb, const std::shared_ptr<const void>& document,
                const navo::ui::TextSnapshot& snap) {
  if (!document) return false;
  auto owner = crumb.document.lock();
  return owner && owner == document && crumb.version == snap.Version() && crumb.line >= 0 &&
         crumb.line < snap.LineCount();
}

ScopeJump JumpTarget(const navo::ui::TextSnapshot& snap, const Geometry& g, int64_t line,
                     const ChainFn& chain) {
  ScopeJump j;
  j.line = std::clamp<int64_t>(line, 0, snap.LineCount() - 1);
  const int64_t start = snap.LineRange(j.line).first;
  // Leading blanks are ASCII, so their byte count is also a rune count.
  j.caret = start + static_cast<int64_t>(leading(snap.Line(j.line)).size());
  const size_t depth = chain ? chain(j.line).size() : 0;
  // Leaves room for one pinned row per enclosing scope, which would otherwise cover the target: a
  // line at 400 with three scopes and lines of 20 scrolls to 340.
  j.offset = std::max(g.top(j.line) - static_cast<float>(depth) * g.lineH, 0.0f);
  return j;
}

}  // namespace oskel::editor
