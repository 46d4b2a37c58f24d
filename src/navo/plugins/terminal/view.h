// The state behind a terminal's toolkit element: one ViewState per Terminal,
// made by the first View call and kept by the terminal. It holds what the
// element needs between frames: theme, font and grid metrics, the last render
// snapshot's colours and cursor, the row and shaping caches, the library's key
// and mouse encoders and selection gesture, a key press waiting for its text,
// the input-method composition, the pointer state and the clipboard reads
// waiting for an answer with the prompt that asks the user about them.
//
// Everything here runs on the UI thread. Calls into the library terminal and
// the encoders happen under the terminal's state lock, which is never held
// while the clipboard, the URL opener, a host hook or Feed runs (Feed takes the
// same lock).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "navo/plugins/terminal/internal/vt/vt.h"
#include "navo/plugins/terminal/terminal.h"
#include "navo/ui/element/element.h"
#include "navo/ui/input/input_event.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/widgets/menu.h"

namespace navo::plugins::terminal {

// A key press waiting for its text, or a press the host or a binding took.
struct PendingKey {
  uint32_t key = 0;        // library key code
  char32_t unshifted = 0;  // the key's unshifted character
  uint8_t mods = 0;        // toolkit modifier bits: Shift 1, Ctrl 2, Alt 4, Super 8
  bool repeat = false;
  bool taken = false;  // its text and release are swallowed
};

// One painted row: background spans, shaped glyph runs, decorations and the
// cells the box painter draws. Rebuilding keeps the lists' storage.
struct RowCache {
  struct Bg {
    int x0 = 0, x1 = 0;  // columns, end exclusive
    ui::Color c;
  };
  struct Run {
    std::vector<ui::Glyph> glyphs;  // x from the grid's left edge, layout units
    std::vector<uint16_t> cols;     // the column of each glyph
    ui::Color c;
  };
  struct Deco {
    int x0 = 0, x1 = 0;
    int kind = 0;  // 1..5 underline styles, 10 strikethrough, 11 overline
    ui::Color c;
  };
  struct BoxCell {
    int x = 0;
    char32_t r = 0;
    ui::Color c;
  };
  bool ok = false;
  uint64_t version = 0;  // the view's build count when the row was last built
  std::vector<Bg> bgs;
  std::vector<Run> runs;
  std::vector<Deco> decos;
  std::vector<BoxCell> boxes;
  int selA = 0, selB = 0;
  bool sel = false;
  std::vector<uint16_t> wide;  // columns where a wide character starts
  // The row's text as last drawn into the display list, appended again while the row, its place
  // and its selection are unchanged.
  ui::PaintRecord drawn;
};

// Shaped strings by face and text, least recently used first out.
// Cell size and baseline in device pixels from the font's widest printable ASCII advance and
// its metrics at `scale`: sizes round up, forgiving 0.05 px of a rounding error in the font.
struct CellMetrics {
  int cellW = 1, cellH = 1, baseline = 0;
};
CellMetrics cellMetrics(float widest, const ui::FontMetrics& m, float lineHeight, float scale);

// The grid that fits an element of w x h layout units at `scale`: insets of 6 and 4 units, at
// least one column and one row.
struct GridFit {
  int ox = 0, oy = 0, cols = 1, rows = 1;
};
GridFit gridFit(float w, float h, float scale, int cellW, int cellH);

class ShapeCache {
 public:
  using FaceRef = decltype(ui::Glyph::font);
  // A glyph of a placed run in under half the size of a ui::Glyph: its face is an index into the
  // entry's `faces`, so a full cache holds one font reference per face of a run, not per glyph.
  struct PlacedGlyph {
    float X = 0, Advance = 0;  // X from the run's first column
    uint32_t id = 0;
    uint16_t cluster = 0;
    uint16_t col = 0;  // the glyph's column from the run's first
    uint8_t runes = 0;
    uint8_t face = 0;
    uint8_t flags = 0;  // kThick, kFlat
  };
  static constexpr uint8_t kThick = 1, kFlat = 2;
  struct Entry {
    std::vector<ui::Glyph> glyphs;  // as the shaper gave them; released once the run is placed
    // Placed-run reuse: the run laid into its cells by the painter (each cluster centred or
    // squeezed) for the cell widths in `widths`. A warm row rebuild copies these instead of
    // grouping, measuring and re-centring the glyphs again. Empty until the painter first lays the
    // run out.
    std::vector<uint8_t> widths;
    std::vector<PlacedGlyph> placed;
    std::vector<FaceRef> faces;
    bool isPlaced = false;
    std::list<const std::string*>::iterator at;
  };
  explicit ShapeCache(size_t capacity) : cap_(capacity) {}
  // The cached entry, or null; a hit becomes the most recently used.
  Entry* lookup(const std::string& key);
  // The cached glyphs, or null; a hit becomes the most recently used.
  const std::vector<ui::Glyph>* find(const std::string& key) {
    Entry* e = lookup(key);
    return e != nullptr ? &e->glyphs : nullptr;
  }
  Entry& put(const std::string& key, std::vector<ui::Glyph> glyphs);
  size_t size() const { return map_.size(); }
  size_t capacity() const { return cap_; }
  void clear() {
    map_.clear();
    order_.clear();
  }
  // Bytes the entries hold (keys, glyphs and placed runs), for the memory benchmark.
  size_t bytes() const;
  // Strings shaped (misses) since the cache was made.
  uint64_t shapes = 0;

 private:
  size_t cap_;
  std::list<const std::string*> order_;  // the map's keys, most recent first
  std::unordered_map<std::string, Entry> map_;
};

// A cell style turned into colours.
struct Resolved {
  ui::Color fg, bg, ul;
  bool hasBg = false, hasUl = false;
  uint8_t variant = 0;
  bool invisible = false;
  uint32_t underline = 0;
  bool strike = false, overline = false;
  ui::Color ulColor() const { return hasUl ? ul : fg; }
};

struct ViewState {
  using Clock = std::chrono::system_clock;

  // Registers the view among the live ones under a fresh generation (see View's callbacks).
  ViewState();
  ~ViewState();
  ViewState(const ViewState&) = delete;
  ViewState& operator=(const ViewState&) = delete;
  uint64_t gen = 0;

  Terminal* t = nullptr;
  ui::Services services;
  std::string lang;
  const Theme* theme = nullptr;
  std::optional<Theme> themeValue;  // storage of `theme`
  std::optional<Theme> applied;
  fontKey font;
  std::array<ui::Font, 4> fonts;
  float scale = 0;
  int cellW = 0, cellH = 0, baseline = 0;
  int ox = 0, oy = 0;
  int cols = 0, rows = 0;
  vt::Colors colors{};
  vt::CursorState cursor;
  vt::Scrollbar scrollbar;
  std::vector<RowCache> lines;
  ShapeCache shaped{4096};
  // The key encoder has a lock of its own, not the state lock: the key path encodes without
  // waiting for the parser, and release (under the state lock, on whichever thread closes the
  // terminal) takes this one after it.
  std::mutex keysMu;
  std::unique_ptr<vt::KeyEncoder> keys;
  std::unique_ptr<vt::MouseEncoder> mouse;
  std::unique_ptr<vt::Gesture> gesture;
  std::optional<PendingKey> pending;
  std::string preedit;
  int preeditCaret = 0;
  bool focused = false;
  Clock::time_point blinkStart;
  std::pair<int, int> caretCell{0, 0};
  // Pointer and wheel state.
  bool selecting = false;     // a local selection gesture is under way
  bool reporting = false;     // a press was reported to the program and its release not yet
  ui::Point pointer{-1, -1};  // last pointer position, layout units
  bool hoverLink = false;
  bool linkPress = false;  // a press opened a link: events are swallowed until the release
  std::string opening;     // link to open once the current event is done
  bool openingPath = false;
  std::string copying;  // text for the clipboard once the current event is done
  RightClickAction rightClick = RightClickAction::RightClickMenu;
  float scrolled = 0;    // wheel distance (layout units) not yet whole rows
  float zoomed = 0;      // precise Ctrl+wheel distance not yet zoom steps
  bool ticking = false;  // selection autoscroll: the build asks for a frame every 40 ms
  // Clipboard reads waiting for an answer.
  std::vector<std::shared_ptr<clipboardRequest>> reads;
  // The toolkit's alert dialog asking the user about the first read: open while it is shown,
  // for the request `prompted` (compared, never followed).
  bool clipPrompt = false;
  const clipboardRequest* prompted = nullptr;
  bool clipOpen = false;

  // Counters the tests and benchmarks read.
  uint64_t rowsBuilt = 0;
  uint64_t rowsDrawn = 0;   // rows whose text was drawn anew (not appended from their record)
  uint64_t runsPlaced = 0;  // runs laid into cells anew (placed-run cache misses)
  // Bytes the view holds beyond the emulator (row caches, shaping cache, scratch), for the memory
  // benchmark.
  size_t bytes() const;

  // Scratch storage of the row build, kept between rows and frames so that a warm rebuild
  // allocates nothing: the open run's code points, columns and cell widths, a cell's grapheme
  // cluster, the row's resolved styles, the shaping key, and the glyph runs of rebuilt rows whose
  // vectors are handed to the next runs built (spare runs).
  std::u32string runText, cluster;
  std::vector<uint16_t> runCols;
  std::vector<uint8_t> runWidths;
  std::vector<std::pair<uint16_t, Resolved>> styles;
  std::string shapeKey;
  std::vector<RowCache::Run> spareRuns;
  std::vector<ui::Point> curlyPoints;  // the points of a curly underline being drawn
  // What the font key was last made from (the configured font, the zoomed size, the scale).
  terminal::Font keyedFont;
  float keyedSize = -1, keyedScale = 0;

  // The time of the event being handled (the engine's clock), for the blink
  // phase.
  Clock::time_point now;

  // ---- element and build (view.cpp) ----
  void build(ui::Context& c, ui::Element el);
  // Answers the clipboard reads in order, asking the user for those that need it
  // through the alert dialog (Deny, Allow; dismissal denies); later reads wait.
  void answerPending(ui::Context& c);
  void release();
  bool input(ui::InputEvent& ev);
  // ---- keys (view.cpp) ----
  bool keyDown(const ui::InputEvent& ev);
  bool keyUp(const ui::InputEvent& ev);
  void typed(const std::string& text);
  bool perform(Action action, bool performable);
  void zoom(int steps, bool reset);
  void sendKey(uint32_t action, uint32_t key, uint8_t mods, uint8_t consumed, const std::string& text,
               char32_t unshifted, bool composing);
  bool encodeKey(uint32_t action, uint32_t key, uint8_t mods, uint8_t consumed, const std::string& text,
                 char32_t unshifted, bool composing, bool scrollAndClear);
  void sendText(const std::string& text);
  // Scrolls the viewport to the bottom and clears the selection, under the state lock, only when
  // either moved since it last did (the terminal's viewMoved_).
  void toBottomUnselected();
  // ---- actions (view.cpp) ----
  bool copy(bool clear);
  bool paste();
  void clearSelection();
  void selectAll();
  bool scrollBack(Action action);
  bool clearScreen();
  void menu(ui::Menu& m);
  // ---- painting (paint.cpp) ----
  // Grid metrics from the font at the painter's scale, and the grid that fits
  // the box.
  void layout(ui::Rect r, float scale);
  void paint(ui::Painter& p, ui::Rect r);
  void buildRow(RowCache& row, vt::RenderState& rs, int ncols);
  // Shapes one run of code points (with their columns and cell widths) into the
  // row.
  void shapeRun(RowCache& row, const std::u32string& text, const std::vector<uint16_t>& cols,
                const std::vector<uint8_t>& widths, uint8_t variant, ui::Color c);
  ShapeCache::Entry& shape(std::u32string_view text, uint8_t variant, float factor);
  // Lays a run's shaped glyphs into its cells (grouping by cluster column, squeezing, centring):
  // x from the run's first column, and each glyph's column from it.
  void place(const std::vector<ui::Glyph>& glyphs, std::u32string_view text,
             const std::vector<uint16_t>& cols, const std::vector<uint8_t>& widths, uint8_t variant,
             std::vector<ui::Glyph>& placed, std::vector<uint16_t>& placedCols);
  void draw(ui::Painter& p, ui::Rect r);
  void drawText(ui::Painter& p, const RowCache& row, float x, float y, const ui::Color* over);
  void drawDeco(ui::Painter& p, float x, float y, const RowCache::Deco& d);
  struct CursorRect {
    bool show = false, block = false;
    ui::Rect r;  // layout units
    ui::Color c, text;
  };
  CursorRect cursorRect(float x, float y);
  void drawPreedit(ui::Painter& p, float x, float y);
  void drawScrollbar(ui::Painter& p, ui::Rect r);
  // ---- pointer (pointer.cpp) ----
  bool pointerInput(ui::InputEvent& ev);
  bool pointerEvent(const ui::InputEvent& ev);
  bool report(const ui::InputEvent& ev);
  void afterPointer();
  bool scroll(const ui::InputEvent& ev);
  // The viewport cell under a point in layout units, clamped into the grid.
  std::pair<int, int> cellAt(float x, float y) const;
  vt::Geometry geometry() const;
  // The link at a cell and whether it is a file path (state lock held).
  std::pair<std::string, bool> linkAt(int col, int row);
  // The link under a point while Ctrl is held and no selection or report is under way.
  std::pair<std::string, bool> linkUnder(ui::Modifiers mods, float x, float y);
  // Whether a link lies under the last pointer position with these modifiers (state lock held).
  bool linkUnder(ui::Modifiers mods);
  // One selection autoscroll step while a drag is above or below the grid (state lock held).
  void autoscroll();
};

// The terminal as an element: focusable, clipping, announced as "Terminal",
// painting the grid, taking raw input and offering a context menu.

}  // namespace navo::plugins::terminal
