// Scope chains, sticky rows and breadcrumbs. A scope chain is the list of lines that open the blocks
// enclosing a line, outermost first. Scopes are found from indentation and bracket shapes alone,
// without parsing, so that they work for every language the highlighter knows: walking upwards, each
// less indented line opens a scope, except lines that only close one; a "} else {" line opens its
// own branch, and a ") {" that ends a multi-line head is replaced by the line that opened the head.
//
// The chains give the sticky rows (the lines opening the blocks around the top of the viewport,
// pinned at the top of the editor) and, at the caret, the breadcrumbs. Every lookup is bounded (a
// window of 4,000 lines above and 1,000 below) and cached per buffer version. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navo/ui/text/richtext.h"
#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/view_metrics.h"
#include "oskel/highlight/highlight.h"
#include "oskel/theme/theme.h"

namespace oskel::editor {

// How far the scope finder reads and walks.
inline constexpr int64_t kScopeLinesAbove = 4000;
inline constexpr int64_t kScopeLinesAhead = 1000;
inline constexpr int64_t kScopeHeadLookBack = 1000;
// Chains kept per view before the cache is emptied.
inline constexpr size_t kScopeCacheLines = 64;
// The most sticky rows, and the runes a sticky row and a label take of their line.
inline constexpr int64_t kMaxStickyRows = 5;
inline constexpr int64_t kStickyRunes = 300;
inline constexpr int64_t kLabelRunes = 200;
inline constexpr int64_t kLabelMaxRunes = 48;

using ScopeChain = std::vector<int64_t>;
// The scope chain of a line through some cache.
using ChainFn = std::function<ScopeChain(int64_t line)>;

// A block of consecutive lines copied out of a snapshot.
struct LineWindow {
  int64_t first = 0;            // the first line in the block
  std::vector<int64_t> starts;  // byte offset of each line in text, then text's length plus 1
  std::string text;             // the lines joined with "\n"

  // Lines held.
  int64_t count() const { return starts.empty() ? 0 : static_cast<int64_t>(starts.size()) - 1; }
  bool has(int64_t line) const { return line >= first && line < first + count(); }
  // The text of a line of the window (empty outside it).
  std::string_view line(int64_t line) const;
  // The width of a line's leading spaces and tabs (a tab advances to the next multiple of 4), or
  // -1 for a line outside the window and for one holding nothing but spaces and tabs.
  int64_t indent(int64_t line) const;
};

// Lines a..b-1 of the snapshot (a raised to 0, b lowered to the line count).
LineWindow NewLineWindow(const navo::ui::TextSnapshot& snap, int64_t a, int64_t b);

// The scope finder: the chain of line `line` of a text of `n` lines, read from the window.
ScopeChain ScopesIn(int64_t n, int64_t line, const LineWindow& win);
// The chain of a line without caches (empty for line 0 and lines outside the text).
ScopeChain Scopes(const navo::ui::TextSnapshot& snap, int64_t line);

// Whether scopes apply to a document highlighted with this lexer: not without a lexer, nor for
// TeX, Markdown, plain text and reStructuredText.
bool IsCode(const highlight::Lexer* lexer);
bool IsCodeLanguage(std::string_view lexerName);

// A view's caches of the scope finder: the chains per line and a window of lines, both for one
// buffer version.
struct ScopeCache {
  uint64_t version = 0;
  std::map<int64_t, ScopeChain> lines;
};

struct ScopeCaches {
  ScopeCache scopes;
  LineWindow win;
  uint64_t winVersion = 0;
  bool winValid = false;

  // A window covering lines a..b-1 of the snapshot: the cached one while the version is the same
  // and it covers the range; otherwise a new one from 1,000 lines before to 1,000 after it.
  const LineWindow& window(const navo::ui::TextSnapshot& snap, int64_t a, int64_t b);
  // Scopes through the caches.
  ScopeChain scopesOf(const navo::ui::TextSnapshot& snap, int64_t line);
  // A ChainFn over scopesOf of this snapshot (it keeps the snapshot; valid while the caches live).
  ChainFn chains(const navo::ui::TextSnapshot& snap);
};

// Chooses the sticky lines for a first visible line `top`, at most `most` rows: a chain's entries
// count only when they lie above the line that the rows kept so far would leave first visible.
std::vector<int64_t> StickyLines(int64_t top, int64_t most, const ChainFn& chain);

// The sticky lines for a vertical offset: none at an offset of 8 or less or for a document
// without scopes; otherwise up to a third of the viewport's rows, at most 5, for the first line
// below the content padding.
std::vector<int64_t> StickyAt(const Geometry& g, float offset, float viewH, bool code, const ChainFn& chain);

// StickyAt as the function ScrollToCaret asks for the sticky lines of each offset it tries.
StickyAtFn StickyFor(const Geometry& g, float viewH, bool code, ChainFn chain);

// The sticky line under a height measured from the viewport's top, when it lies on a sticky row.
std::optional<int64_t> StickyLineAt(float y, float lineH, const std::vector<int64_t>& sticky);

// A coloured stretch of a sticky line (rune offsets in the line).
struct TokenSpan {
  int64_t start = 0, end = 0;
  navo::ui::Color color;
  bool operator==(const TokenSpan&) const = default;
};

struct StickyRow {
  int64_t line = 0;
  float indent = 0;                   // the pixel width of the line's leading spaces and tabs
  std::vector<navo::ui::Span> spans;  // the coloured text after the indentation
  bool operator==(const StickyRow&) const = default;
};

// The rows to draw for the sticky lines: each line's first 300 runes, its indentation measured with
// the font, the rest cut into spans coloured by the highlighter's tokens (text colour elsewhere),
// tabs shown as 4 spaces. `hl` may be null.
std::vector<StickyRow> StickyRows(const FontMetrics& font, const navo::ui::TextSnapshot& snap,
                                  const std::vector<int64_t>& lines, const theme::Palette& pal,
                                  const highlight::Highlighter* hl);

// The rows of the last frame, kept while the buffer version, the highlighter and its generation,
// the colours the rows use, the font and the lines are the same. (The highlighter itself is a key
// too: a document whose language changes gets a new one, which may have the same generation.)
struct StickyCache {
  uint64_t version = 0;
  const highlight::Highlighter* highlighter = nullptr;
  uint64_t gen = 0;
  navo::ui::Color text;
  std::array<navo::ui::Color, 17> syntax{};
  FontMetrics font;
  std::vector<int64_t> lines;
  std::vector<StickyRow> out;
  bool valid = false;
  uint64_t built = 0;  // how often rows were made (for tests)

  const std::vector<StickyRow>& rows(const FontMetrics& font, const navo::ui::TextSnapshot& snap,
                                     const std::vector<int64_t>& lines, const theme::Palette& pal,
                                     const highlight::Highlighter* hl);
};

// A line's label: its first 200 runes trimmed, trailing "{(:[ " removed, trimmed again; more than
// 48 runes become 47 and "…".
std::string ScopeLabel(const navo::ui::TextSnapshot& snap, int64_t line);

// One breadcrumb: a scope around the caret, valid for one buffer version of one document.
struct ScopeCrumb {
  std::string Label;
  int64_t line = 0;
  uint64_t version = 0;
  std::weak_ptr<const void> document;  // the document it belongs to (identity only)
};

// The breadcrumbs at the caret: the innermost 2 entries of the caret line's chain, outermost first;
// none for a document without scopes.
std::vector<ScopeCrumb> ScopeBreadcrumbs(ScopeCaches& caches, const navo::ui::TextSnapshot& snap,
                                         int64_t caret, bool code,
                                         const std::shared_ptr<const void>& document);

// Whether a crumb may still be followed: it belongs to this (live) document, its version is the
// snapshot's and its line lies in the text.
bool CrumbValid(const ScopeCrumb& crumb, const std::shared_ptr<const void>& document,
                const navo::ui::TextSnapshot& snap);

// Where a jump to a scope line goes: the caret (anchor on it) at the line's first character that is
// not a space or tab, and the vertical offset that draws the line just below the sticky rows it
// will have.
struct ScopeJump {
  int64_t line = 0;
  int64_t caret = 0;
  float offset = 0;
  bool operator==(const ScopeJump&) const = default;
};
ScopeJump JumpTarget(const navo::ui::TextSnapshot& snap, const Geometry& g, int64_t line,
                     const ChainFn& chain);

}  // namespace oskel::editor
