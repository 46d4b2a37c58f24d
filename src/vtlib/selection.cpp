// Grid references, selections, text formatting (plain and VT) and selection gestures (click,
// double-click words, triple-click lines, drags, rectangles and autoscroll ticks).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "base/strings.h"
#include "vtlib/handles.h"
#include "vtlib/terminal.h"

using namespace vtlib;

namespace {

// Turns an absolute point into the reference handed to callers. The node pointer names the row, so
// y stays 0, and x is clamped into the grid. RowAt may find no row, and node is then null, so the
// ref is refused by everything here that reads one.
GhosttyGridRef RefOf(Terminal& t, AbsPoint p) {
  GhosttyGridRef r{};
  r.size = sizeof r;
  r.node = t.RowAt(p.row);
  r.x = uint16_t(std::clamp(p.x, 0, t.Cols() - 1));
  r.y = 0;
  return r;
}

// Inverse of RefOf. FindRow looks the row pointer up in the terminal, so a ref whose row it cannot
// place returns false and leaves out unwritten. The column is clamped because a ref taken on a
// wider grid may lie past the present last column.
bool PointOf(Terminal& t, const GhosttyGridRef& ref, AbsPoint* out) {
  uint64_t abs;
  if (!ref.node || !t.FindRow(static_cast<const Row*>(ref.node), &abs)) return false;
  *out = AbsPoint{abs, std::min<int>(ref.x, t.Cols() - 1)};
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) { base::AppendRune(out, char32_t(cp)); }

// Builds a complete SGR sequence that starts with 0, so it replaces the previous style and no
// attribute has to be switched off one by one. Bold with palette foreground 1 gives
// ESC[0;1;38:5:1m. Underline styles above 1 use the colon form, such as 4:3.
std::string SgrOf(const Style& s) {
  std::string out = "\x1b[0";
  if (s.flags & kBold) out += ";1";
  if (s.flags & kFaint) out += ";2";
  if (s.flags & kItalic) out += ";3";
  if (s.underline == 1)
    out += ";4";
  else if (s.underline > 1)
    out += ";4:" + std::to_string(s.underline);
  if (s.flags & kBlink) out += ";5";
  if (s.flags & kInverse) out += ";7";
  if (s.flags & kInvisible) out += ";8";
  if (s.flags & kStrike) out += ";9";
  if (s.flags & kOverline) out += ";53";
  // Default colours add nothing, since the leading 0 has already reset them. The empty field in
  // the RGB form is the colour space id, as in 38:2::10:20:30.
  auto color = [&](const Color& c, const char* base) {
    if (c.tag == GHOSTTY_STYLE_COLOR_PALETTE)
      out += std::string(";") + base + ":5:" + std::to_string(c.r);
    else if (c.tag == GHOSTTY_STYLE_COLOR_RGB)
      out += std::string(";") + base + ":2::" + std::to_string(c.r) + ":" + std::to_string(c.g) + ":" +
             std::to_string(c.b);
  };
  color(s.fg, "38");
  color(s.bg, "48");
  color(s.ul, "58");
  return out + "m";
}

struct FormatOptions {
  bool vt = false;
  bool unwrap = false;
  bool trim = false;
};

// Text of the rows from `a` to `b` (inclusive, ordered), plain or with SGR sequences.
std::string Extract(Terminal& t, AbsPoint a, AbsPoint b, bool rectangle, const FormatOptions& o) {
  // Points order by row first, so a selection dragged upwards is read in the same direction as one
  // dragged down.
  if (b < a) std::swap(a, b);
  std::string out;
  std::string pending_lines;
  Style style;  // the style of the SGR last written
  // Taken separately from the swap, because a rectangle's upper corner may be its right one: from
  // row 2 column 9 to row 5 column 3, the columns are 3 to 9 on each row.
  int lx = std::min(a.x, b.x), rx = std::max(a.x, b.x);
  for (uint64_t abs = a.row; abs <= b.row; ++abs) {
    Row* r = t.RowAt(abs);
    if (!r) continue;
    // A linear selection uses a.x on its first row and b.x on its last; rows between run the full
    // width. A rectangle uses the same columns throughout.
    int from = rectangle ? lx : (abs == a.row ? a.x : 0);
    int to = rectangle ? rx : (abs == b.row ? b.x : t.Cols() - 1);
    // A row may hold fewer cells than the requested end column. If from then exceeds to, the row
    // contributes an empty line.
    to = std::min(to, int(r->cells.size()) - 1);
    std::string line;
    size_t content_end = 0;  // bytes of line up to its last non-blank cell
    for (int x = from; x <= to; ++x) {
      uint64_t c = r->cells[size_t(x)];
      uint32_t w = CellWide(c);
      // Spacers belong to a wide character whose text comes from its own cell; writing them would
      // add stray blanks.
      if (w == GHOSTTY_CELL_WIDE_SPACER_TAIL || w == GHOSTTY_CELL_WIDE_SPACER_HEAD) continue;
      // An SGR is written only when the style changes, and style is kept across rows, so a run of
      // equal cells over several lines costs one sequence.
      if (o.vt && !(r->StyleOf(CellStyle(c)) == style)) {
        style = r->StyleOf(CellStyle(c));
        line += SgrOf(style);
      }
      uint32_t cp = CellCodepoint(c);
      // An empty cell and a plain space both print as a space. A space carrying extra grapheme
      // codepoints falls through and counts as text.
      if (cp == 0 || (cp == ' ' && !r->Grapheme(uint16_t(x)))) {
        line += ' ';
        // In VT output a styled blank can be visible, for example through its background, so it
        // counts as content and survives trimming.
        if (o.vt && !style.IsDefault()) content_end = line.size();
        continue;
      }
      AppendUtf8(line, cp);
      if (const std::u32string* g = r->Grapheme(uint16_t(x)))
        for (char32_t e : *g) AppendUtf8(line, e);
      content_end = line.size();
    }
    // A soft-wrapped row is glued to the next one without a line break. Its trailing blanks are
    // also kept, since they lie in the middle of the logical line. Rectangles never join, because
    // their rows are cut at the columns.
    bool joined = o.unwrap && r->wrapped && !rectangle && abs != b.row;
    if (o.trim && !joined) {
      // Trailing blanks are not text.
      while (line.size() > content_end && line.back() == ' ') line.pop_back();
    }
    out += pending_lines;
    pending_lines.clear();
    out += line;
    if (abs != b.row && !joined) {
      // With trim the break waits in pending_lines until another row is found, so rows missing at
      // the end of the range leave no dangling break.
      if (o.trim)
        pending_lines += o.vt ? "\r\n" : "\n";
      else
        out += o.vt ? "\r\n" : "\n";
    }
  }
  // Closes the last open style so that it does not leak into whatever the caller prints next.
  if (o.vt && !style.IsDefault()) out += "\x1b[0m";
  return out;
}

// Copies the text into a malloc buffer that passes to the caller. The extra byte holds a
// terminating zero that out_len does not count: "abc" takes 4 bytes and reports 3. It also keeps
// the request above zero bytes for empty text.
GhosttyResult Alloc(const std::string& s, uint8_t** out, size_t* out_len) {
  auto* p = static_cast<uint8_t*>(std::malloc(s.size() + 1));
  if (!p) return GHOSTTY_OUT_OF_MEMORY;
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  *out = p;
  *out_len = s.size();
  return GHOSTTY_SUCCESS;
}

// The last row with content, or the cursor's row when that is lower.
uint64_t LastContentRow(Terminal& t) {
  const Screen& s = t.Active();
  uint64_t base = s.pruned + s.history.size();
  uint64_t last = base + uint64_t(s.cursor.y);
  // Scans upwards from the last row and stops just below the cursor's row. The decrement happens
  // inside the test, so the first row examined is EndAbs() - 1.
  for (uint64_t abs = t.EndAbs(); abs-- > last + 1;) {
    Row* r = t.RowAt(abs);
    if (!r) continue;
    for (uint64_t c : r->cells)
      if (CellCodepoint(c) != 0) return abs;
  }
  return last;
}

// Classifies a cell for WordAt. Blanks, tabs and the listed ASCII punctuation end a word;
// characters such as '-', '/' and '.' do not, so a path is picked up whole.
bool IsWordChar(uint64_t cell) {
  uint32_t cp = CellCodepoint(cell);
  if (cp == 0 || cp == ' ' || cp == '\t') return false;
  static const char* kBoundary = "'\"`|:;,()[]{}<>$\xe2";
  // strchr also matches the string's terminator, so cp must be nonzero here; the test above
  // ensures it. The range check keeps larger codepoints from being compared as narrowed chars.
  if (cp < 0x80 && std::strchr(kBoundary, int(cp))) return false;
  if (cp == 0x2502) return false;  // box drawing vertical line
  return true;
}

}  // namespace

// ------------------------------------------------------------------ gestures

struct GhosttySelectionGestureEventImpl {
  // Set once at creation; it decides which of the other fields ghostty_selection_gesture_event
  // reads.
  uint32_t type = 0;
  bool has_cell = false;
  GhosttyGridRef cell{};
  GhosttySurfacePosition pos{};
  double distance = 5;
  uint64_t time = 0;
  // Longest gap between presses of one click series, in the same unit as time.
  uint64_t interval = 500000000ull;
  bool rectangle = false;
  GhosttySelectionGestureGeometry geometry{1, 1, 0, 1};
  GhosttyPointCoordinate point{};
};

// State carried from one event to the next. A press fills it, drags and ticks extend from its
// anchor, and a release clears only pressed and autoscroll, so the next press can still be matched
// with the previous one.
struct GhosttySelectionGestureImpl {
  bool pressed = false;
  int clicks = 0;
  uint64_t last_time = 0;
  GhosttySurfacePosition last_pos{};
  bool has_last = false;
  // Held as an absolute row rather than a screen line, so scrolling the view during a drag does
  // not move it.
  AbsPoint anchor;
  AbsPoint anchor_from, anchor_to;  // the word or line of a double or triple press
  bool dragged = false;
  uint32_t autoscroll = 0;
  double distance = 5;
  uint64_t interval = 500000000ull;
};

namespace {

// Finds the run around p on its own row; it does not follow wrapped lines. The column must lie
// inside the row, which callers ensure by clamping. If the row is missing, both ends are p itself.
void WordAt(Terminal& t, AbsPoint p, AbsPoint* from, AbsPoint* to) {
  Row* r = t.RowAt(p.row);
  *from = *to = p;
  if (!r) return;
  auto cell = [&](int x) { return r->cells[size_t(x)]; };
  int x = p.x;
  // The second half of a wide character steps back to the first, so that the character itself
  // decides the kind of run.
  if (CellWide(cell(x)) == GHOSTTY_CELL_WIDE_SPACER_TAIL && x > 0) x--;
  bool word = IsWordChar(cell(x));
  // Word cells join any other word cell, but a non-word cell joins only cells with the same
  // codepoint. In "foo::bar" a double click on a colon selects "::", and one on "foo" selects just
  // "foo". Wide tails always join, keeping both halves together.
  auto same = [&](int xx) {
    uint64_t c = cell(xx);
    if (CellWide(c) == GHOSTTY_CELL_WIDE_SPACER_TAIL) return true;
    return IsWordChar(c) == word && (word || CellCodepoint(c) == CellCodepoint(cell(x)));
  };
  int l = x, rr = x;
  while (l > 0 && same(l - 1)) --l;
  while (rr + 1 < t.Cols() && same(rr + 1)) ++rr;
  *from = AbsPoint{p.row, l};
  *to = AbsPoint{p.row, rr};
}

// Finds the logical line around p, where wrapped on a row means its text continues on the next. If
// rows 7 and 8 are wrapped, a click on row 8 gives rows 7 to 9, at full width.
void LineAt(Terminal& t, AbsPoint p, AbsPoint* from, AbsPoint* to) {
  uint64_t a = p.row, b = p.row;
  while (a > t.FirstAbs()) {
    Row* prev = t.RowAt(a - 1);
    if (!prev || !prev->wrapped) break;
    --a;
  }
  while (true) {
    Row* r = t.RowAt(b);
    // The check for row b + 1 keeps the end on an existing row when the last row is marked as
    // wrapped.
    if (!r || !r->wrapped || !t.RowAt(b + 1)) break;
    ++b;
  }
  *from = AbsPoint{a, 0};
  *to = AbsPoint{b, t.Cols() - 1};
}

// Writes the result for callers that want it; a null out still succeeds, so events can be sent
// just to update the gesture.
GhosttyResult Emit(Terminal& t, AbsPoint a, AbsPoint b, bool rectangle, GhosttySelection* out) {
  if (!out) return GHOSTTY_SUCCESS;
  size_t size = out->size;
  GhosttySelection s{};
  s.size = size;
  s.start = RefOf(t, a);
  s.end = RefOf(t, b);
  s.rectangle = rectangle;
  // Copies no more than the size the caller declared, so a smaller struct is not overrun. Size 0
  // is taken as the full struct, and the caller's own size value is restored afterwards.
  std::memcpy(out, &s, std::min(size ? size : sizeof s, sizeof s));
  out->size = size;
  return GHOSTTY_SUCCESS;
}

GhosttyResult Extend(GhosttySelectionGestureImpl* g, Terminal& t, AbsPoint p, bool rectangle,
                     GhosttySelection* out) {
  // Double and triple clicks extend by whole words or lines: the result spans the pressed unit and
  // the one under the pointer. With an anchor word at columns 10 to 14, dragging to a word at 2 to
  // 5 selects 2 to 14. The rectangle flag has no effect here.
  if (g->clicks >= 2) {
    AbsPoint f, to;
    if (g->clicks == 2)
      WordAt(t, p, &f, &to);
    else
      LineAt(t, p, &f, &to);
    AbsPoint a = std::min(g->anchor_from, f);
    AbsPoint b = std::max(g->anchor_to, to);
    return Emit(t, a, b, false, out);
  }
  // Start stays at the anchor and end follows the pointer, so the pair may run backwards; Extract
  // puts it in order.
  return Emit(t, g->anchor, p, rectangle, out);
}

// Yields 1 above the surface, 2 below it and 0 within. With a height of 600, y = -3 gives 1, y =
// 600 gives 0 and y = 601 gives 2.
uint32_t AutoscrollOf(const GhosttySelectionGestureEventImpl& e) {
  if (e.pos.y < 0) return 1;
  if (e.pos.y > double(std::max<uint32_t>(e.geometry.screen_height, 1))) return 2;
  return 0;
}

}  // namespace

extern "C" {

GHOSTTY_API GhosttyResult ghostty_terminal_grid_ref(GhosttyTerminal terminal, GhosttyPoint point,
                                                    GhosttyGridRef* out) {
  if (!terminal || !out) return GHOSTTY_INVALID_VALUE;
  Terminal& t = *AsTerminal(terminal);
  const Screen& s = t.Active();
  uint64_t y = point.value.coordinate.y;
  uint64_t abs;
  switch (point.tag) {
    case GHOSTTY_POINT_TAG_ACTIVE:
      if (y >= uint64_t(t.Rows())) return GHOSTTY_INVALID_VALUE;
      abs = s.pruned + s.history.size() + y;
      break;
    case GHOSTTY_POINT_TAG_VIEWPORT:
      if (y >= uint64_t(t.Rows())) return GHOSTTY_INVALID_VALUE;
      abs = t.ViewportTop() + y;
      break;
    case GHOSTTY_POINT_TAG_SCREEN:
      abs = s.pruned + y;
      break;
    case GHOSTTY_POINT_TAG_HISTORY:
      if (y >= s.history.size()) return GHOSTTY_INVALID_VALUE;
      abs = s.pruned + y;
      break;
    default:
      return GHOSTTY_INVALID_VALUE;
  }
  Row* r = t.RowAt(abs);
  if (!r || point.value.coordinate.x >= t.Cols()) return GHOSTTY_INVALID_VALUE;
  out->node = r;
  out->x = point.value.coordinate.x;
  out->y = 0;
  return GHOSTTY_SUCCESS;
}

// Follows the row pointer directly, with no terminal to look it up in, so the ref must be used
// while its row still exists. The same holds for the two functions below.
GHOSTTY_API GhosttyResult ghostty_grid_ref_cell(const GhosttyGridRef* ref, GhosttyCell* out) {
  if (!ref || !ref->node || !out) return GHOSTTY_INVALID_VALUE;
  const Row* r = static_cast<const Row*>(ref->node);
  if (ref->x >= r->cells.size()) return GHOSTTY_INVALID_VALUE;
  *out = r->cells[ref->x];
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API GhosttyResult ghostty_grid_ref_graphemes(const GhosttyGridRef* ref, uint32_t* buf,
                                                     size_t capacity, size_t* out_len) {
  if (!ref || !ref->node || !out_len) return GHOSTTY_INVALID_VALUE;
  const Row* r = static_cast<const Row*>(ref->node);
  if (ref->x >= r->cells.size()) return GHOSTTY_INVALID_VALUE;
  uint32_t cp = CellCodepoint(r->cells[ref->x]);
  if (cp == 0) {
    *out_len = 0;
    return GHOSTTY_SUCCESS;
  }
  const std::u32string* g = r->Grapheme(ref->x);
  // Counts codepoints, not bytes: the cell's own one plus any combined with it. The length is
  // stored before the capacity test, so a call with a null buf returns GHOSTTY_OUT_OF_SPACE
  // together with the size needed.
  size_t n = 1 + (g ? g->size() : 0);
  *out_len = n;
  if (!buf || capacity < n) return GHOSTTY_OUT_OF_SPACE;
  buf[0] = cp;
  for (size_t i = 1; i < n; ++i) buf[i] = uint32_t((*g)[i - 1]);
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API GhosttyResult ghostty_grid_ref_hyperlink_uri(const GhosttyGridRef* ref, uint8_t* buf,
                                                         size_t capacity, size_t* out_len) {
  if (!ref || !ref->node || !out_len) return GHOSTTY_INVALID_VALUE;
  const Row* r = static_cast<const Row*>(ref->node);
  if (ref->x >= r->cells.size()) return GHOSTTY_INVALID_VALUE;
  if (!r->extra) return GHOSTTY_NO_VALUE;
  auto it = r->extra->links.find(ref->x);
  if (it == r->extra->links.end() || !it->second) return GHOSTTY_NO_VALUE;
  const std::string& uri = *it->second;
  *out_len = uri.size();
  // The needed byte count is already in out_len, so the caller can retry with a larger buffer. No
  // terminating zero is written.
  if (!buf || capacity < uri.size()) return GHOSTTY_OUT_OF_SPACE;
  std::memcpy(buf, uri.data(), uri.size());
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API GhosttyResult ghostty_terminal_select_all(GhosttyTerminal terminal, GhosttySelection* out) {
  if (!terminal || !out) return GHOSTTY_INVALID_VALUE;
  Terminal& t = *AsTerminal(terminal);
  AbsPoint a{t.FirstAbs(), 0};
  AbsPoint b{LastContentRow(t), t.Cols() - 1};
  return Emit(t, a, b, false, out);
}

GHOSTTY_API GhosttyResult ghostty_terminal_selection_format_alloc(
    GhosttyTerminal terminal, const GhosttyAllocator* allocator,
    GhosttyTerminalSelectionFormatOptions options, uint8_t** out, size_t* out_len) {
  // A custom allocator is refused, because the result comes from malloc in Alloc.
  if (!terminal || allocator || !out || !out_len) return GHOSTTY_INVALID_VALUE;
  Terminal& t = *AsTerminal(terminal);
  AbsPoint a, b;
  bool rect;
  if (options.selection) {
    GhosttySelection s = ReadRecord(options.selection);
    if (!PointOf(t, s.start, &a) || !PointOf(t, s.end, &b)) return GHOSTTY_INVALID_VALUE;
    rect = s.rectangle;
  } else {
    if (!t.selection.active) return GHOSTTY_NO_VALUE;
    a = t.selection.start;
    b = t.selection.end;
    rect = t.selection.rectangle;
    // The stored selection may outlive its rows. That counts as having no selection, whereas a
    // stale ref passed in by the caller is an invalid value.
    if (!t.RowAt(a.row) || !t.RowAt(b.row)) return GHOSTTY_NO_VALUE;
  }
  FormatOptions o;
  o.vt = options.emit == GHOSTTY_FORMATTER_EMIT_VT;
  o.unwrap = options.unwrap;
  o.trim = options.trim;
  // Building the string can throw, and the exception must not cross the C interface.
  try {
    return Alloc(Extract(t, a, b, rect, o), out, out_len);
  } catch (const std::bad_alloc&) {
    return GHOSTTY_OUT_OF_MEMORY;
  }
}

// ------------------------------------------------------------------ formatter

struct GhosttyFormatterImpl {
  // Borrowed, not owned: the terminal must outlive the formatter.
  Terminal* t;
  GhosttyFormatterTerminalOptions options;
  bool has_selection;
  GhosttySelection selection;
};

GHOSTTY_API GhosttyResult ghostty_formatter_terminal_new(const GhosttyAllocator* allocator,
                                                         GhosttyFormatter* out, GhosttyTerminal terminal,
                                                         GhosttyFormatterTerminalOptions options) {
  if (allocator || !out || !terminal) return GHOSTTY_INVALID_VALUE;
  auto* f = new (std::nothrow)
      GhosttyFormatterImpl{AsTerminal(terminal), options, options.selection != nullptr, {}};
  if (!f) return GHOSTTY_OUT_OF_MEMORY;
  // The selection is copied, so the caller's struct need not live beyond this call; later
  // formatting uses the copy and not options.selection. Its refs are resolved only when
  // formatting.
  if (f->has_selection) f->selection = ReadRecord(options.selection);
  *out = f;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API GhosttyResult ghostty_formatter_format_alloc(GhosttyFormatter f,
                                                         const GhosttyAllocator* allocator, uint8_t** out,
                                                         size_t* out_len) {
  if (!f || allocator || !out || !out_len) return GHOSTTY_INVALID_VALUE;
  Terminal& t = *f->t;
  FormatOptions o;
  o.vt = f->options.emit == GHOSTTY_FORMATTER_EMIT_VT;
  o.unwrap = f->options.unwrap;
  o.trim = f->options.trim;
  // Without a selection the range is every row held, history included.
  AbsPoint a{t.FirstAbs(), 0}, b{t.EndAbs() - 1, t.Cols() - 1};
  bool rect = false;
  if (f->has_selection) {
    if (!PointOf(t, f->selection.start, &a) || !PointOf(t, f->selection.end, &b))
      return GHOSTTY_INVALID_VALUE;
    rect = f->selection.rectangle;
  }
  std::string text;
  try {
    text = Extract(t, a, b, rect, o);
  } catch (const std::bad_alloc&) {
    return GHOSTTY_OUT_OF_MEMORY;
  }
  // Extract trims within rows but keeps blank rows; here the empty lines at the end of plain text
  // go as well.
  if (o.trim && !o.vt) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  }
  if (o.vt && !f->has_selection) {
    const GhosttyFormatterTerminalExtra& ex = f->options.extra;
    // The size field tells whether the caller's struct holds all the fields read below; a shorter
    // one gets no extras.
    bool extras = ex.size >= sizeof(GhosttyFormatterTerminalExtra);
    std::string tail;
    const Screen& s = t.Active();
    if (extras && ex.modes) {
      for (DecMode m : {DecMode::kCursorKeys, DecMode::kOrigin, DecMode::kWraparound, DecMode::kCursorBlink,
                        DecMode::kCursorVisible, DecMode::kKeypad, DecMode::kMouseNormal,
                        DecMode::kMouseButton, DecMode::kMouseAny, DecMode::kFocusEvents, DecMode::kMouseSgr,
                        DecMode::kBracketedPaste, DecMode::kGraphemeCluster}) {
        bool on = t.modes().Get(m);
        // Only modes that differ from their default are written. Wraparound and cursor visibility
        // default to on, so they appear as "l" when off; the others appear as "h" when on.
        bool def = m == DecMode::kWraparound || m == DecMode::kCursorVisible;
        if (on != def) tail += "\x1b[?" + std::to_string(uint16_t(m)) + (on ? "h" : "l");
      }
      if (t.modes().Get(AnsiMode::kInsert)) tail += "\x1b[4h";
    }
    if (extras && ex.keyboard && t.KittyFlags()) tail += "\x1b[>" + std::to_string(t.KittyFlags()) + "u";
    // Cursor positions are sent counting from 1, so y = 0, x = 0 becomes ESC[1;1H. It follows the
    // text, whose output would otherwise move the cursor.
    if (extras && ex.screen.size >= sizeof(GhosttyFormatterScreenExtra) && ex.screen.cursor)
      tail += "\x1b[" + std::to_string(s.cursor.y + 1) + ";" + std::to_string(s.cursor.x + 1) + "H";
    if (extras && ex.screen.size >= sizeof(GhosttyFormatterScreenExtra) && ex.screen.style)
      tail += SgrOf(s.cursor.pen);
    text += tail;
  }
  return Alloc(text, out, out_len);
}

GHOSTTY_API void ghostty_formatter_free(GhosttyFormatter f) { delete f; }

// ------------------------------------------------------------------ gestures

GHOSTTY_API GhosttyResult ghostty_selection_gesture_new(const GhosttyAllocator* allocator,
                                                        GhosttySelectionGesture* out) {
  if (allocator || !out) return GHOSTTY_INVALID_VALUE;
  auto* g = new (std::nothrow) GhosttySelectionGestureImpl();
  if (!g) return GHOSTTY_OUT_OF_MEMORY;
  *out = g;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_selection_gesture_free(GhosttySelectionGesture gesture, GhosttyTerminal terminal) {
  (void)terminal;
  delete gesture;
}

GHOSTTY_API void ghostty_selection_gesture_reset(GhosttySelectionGesture g) {
  if (g) *g = GhosttySelectionGestureImpl{};
}

GHOSTTY_API GhosttyResult ghostty_selection_gesture_get(GhosttySelectionGesture g, uint32_t data, void* out) {
  if (!g || !out) return GHOSTTY_INVALID_VALUE;
  if (data == GHOSTTY_SELECTION_GESTURE_DATA_DRAGGED) {
    *static_cast<bool*>(out) = g->dragged;
    return 0;
  }
  // The caller's out must point to a uint32_t here, but to a bool for the dragged query above.
  if (data == GHOSTTY_SELECTION_GESTURE_DATA_AUTOSCROLL) {
    *static_cast<uint32_t*>(out) = g->autoscroll;
    return 0;
  }
  return GHOSTTY_INVALID_VALUE;
}

GHOSTTY_API GhosttyResult ghostty_selection_gesture_event_new(const GhosttyAllocator* allocator,
                                                              GhosttySelectionGestureEvent* out,
                                                              uint32_t type) {
  if (allocator || !out || type > GHOSTTY_SELECTION_GESTURE_EVENT_TICK) return GHOSTTY_INVALID_VALUE;
  auto* e = new (std::nothrow) GhosttySelectionGestureEventImpl();
  if (!e) return GHOSTTY_OUT_OF_MEMORY;
  e->type = type;
  *out = e;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_selection_gesture_event_free(GhosttySelectionGestureEvent e) { delete e; }

GHOSTTY_API GhosttyResult ghostty_selection_gesture_event_set(GhosttySelectionGestureEvent e, uint32_t option,
                                                              const void* value) {
  if (!e) return GHOSTTY_INVALID_VALUE;
  switch (option) {
    case GHOSTTY_SELECTION_GESTURE_EVENT_OPT_CELL:
      // A null value is accepted for this option alone and means that no cell is under the
      // pointer.
      e->has_cell = value != nullptr;
      if (value) e->cell = ReadRecord(static_cast<const GhosttyGridRef*>(value));
      return 0;
    case GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POSITION:
      if (!value) return GHOSTTY_INVALID_VALUE;
      e->pos = *static_cast<const GhosttySurfacePosition*>(value);
      return 0;
    case GHOSTTY_SELECTION_GESTURE_EVENT_OPT_DISTANCE:
      if (!value) return GHOSTTY_INVALID_VALUE;
      e->distance = *static_cast<const double*>(value);
      return 0;
    case GHOSTTY_SELECTION_GESTURE_EVENT_OPT_TIME:
      if (!value) return GHOSTTY_INVALID_VALUE;
      e->time = *static_cast<const uint64_t*>(value);
      return 0;
    case GHOSTTY_SELECTION_GESTURE_EVENT_OPT_INTERVAL:
      if (!value) return GHOSTTY_INVALID_VALUE;
      e->interval = *static_cast<const uint64_t*>(value);
      return 0;
    case GHOSTTY_SELECTION_GESTURE_EVENT_OPT_RECTANGLE:
      if (!value) return GHOSTTY_INVALID_VALUE;
      e->rectangle = *static_cast<const bool*>(value);
      return 0;
    case GHOSTTY_SELECTION_GESTURE_EVENT_OPT_GEOMETRY:
      if (!value) return GHOSTTY_INVALID_VALUE;
      e->geometry = *static_cast<const GhosttySelectionGestureGeometry*>(value);
      return 0;
    case GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POINT:
      if (!value) return GHOSTTY_INVALID_VALUE;
      e->point = *static_cast<const GhosttyPointCoordinate*>(value);
      return 0;
    default:
      return GHOSTTY_INVALID_VALUE;
  }
}

GHOSTTY_API GhosttyResult ghostty_selection_gesture_event(GhosttySelectionGesture g, GhosttyTerminal terminal,
                                                          GhosttySelectionGestureEvent e,
                                                          GhosttySelection* out) {
  if (!g || !terminal || !e) return GHOSTTY_INVALID_VALUE;
  Terminal& t = *AsTerminal(terminal);
  AbsPoint p;
  // False both when no cell was set and when its row can no longer be found.
  bool have = e->has_cell && PointOf(t, e->cell, &p);
  switch (e->type) {
    case GHOSTTY_SELECTION_GESTURE_EVENT_PRESS: {
      // Returns before any state changes, so a press outside the grid does not break a click
      // series.
      if (!have) return GHOSTTY_NO_VALUE;
      g->distance = e->distance;
      g->interval = e->interval;
      // A press continues the series if it is close to the previous press in time and position.
      // The time order is tested first because the subtraction is unsigned and would wrap for an
      // earlier time.
      bool repeat = g->has_last && e->time >= g->last_time && e->time - g->last_time <= g->interval &&
                    std::hypot(e->pos.x - g->last_pos.x, e->pos.y - g->last_pos.y) <= g->distance;
      // Cycles 1, 2, 3 and back to 1, so a fourth quick press starts again as a single click.
      g->clicks = repeat ? g->clicks % 3 + 1 : 1;
      g->last_time = e->time;
      g->last_pos = e->pos;
      g->has_last = true;
      g->pressed = true;
      g->dragged = false;
      g->autoscroll = 0;
      g->anchor = p;
      if (g->clicks == 1) return GHOSTTY_NO_VALUE;
      if (g->clicks == 2)
        WordAt(t, p, &g->anchor_from, &g->anchor_to);
      else
        LineAt(t, p, &g->anchor_from, &g->anchor_to);
      return Emit(t, g->anchor_from, g->anchor_to, false, out);
    }
    case GHOSTTY_SELECTION_GESTURE_EVENT_RELEASE:
      // The click count, last press and dragged flag stay, so a double click can follow and
      // dragged can still be queried.
      g->pressed = false;
      g->autoscroll = 0;
      return GHOSTTY_NO_VALUE;
    case GHOSTTY_SELECTION_GESTURE_EVENT_DRAG: {
      if (!g->pressed) return GHOSTTY_NO_VALUE;
      g->autoscroll = AutoscrollOf(*e);
      if (!have) {
        // No cell under the pointer: take the column from the position on the anchor's row.
        double cw = std::max<uint32_t>(e->geometry.cell_width, 1);
        // With x = 85, padding 5 and cell width 8 the column is 10. floor keeps positions left of
        // the padding negative, and the clamp then makes them 0.
        int x = int(std::floor((e->pos.x - e->geometry.padding_left) / cw));
        p = AbsPoint{g->anchor.row, std::clamp(x, 0, t.Cols() - 1)};
      }
      // A single press that has not left its cell is still a click. Once dragged is set, moving
      // back to the anchor does select that one cell.
      if (!g->dragged && g->clicks == 1 && p == g->anchor) return GHOSTTY_NO_VALUE;
      g->dragged = true;
      return Extend(g, t, p, e->rectangle, out);
    }
    case GHOSTTY_SELECTION_GESTURE_EVENT_TICK: {
      // Ticks serve a drag held outside the surface. The function does not scroll by itself; it
      // extends the selection to the point's row in the viewport as it now stands.
      if (!g->pressed || !g->dragged) return GHOSTTY_NO_VALUE;
      g->autoscroll = AutoscrollOf(*e);
      uint32_t y = std::min<uint32_t>(e->point.y, uint32_t(t.Rows() - 1));
      AbsPoint q{t.ViewportTop() + y, std::min<int>(e->point.x, t.Cols() - 1)};
      return Extend(g, t, q, e->rectangle, out);
    }
    default:
      return GHOSTTY_INVALID_VALUE;
  }
}

}  // extern "C"
