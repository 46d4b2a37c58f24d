// Selection of static text: one selection per window that starts in one
// selectable text element and runs through any number of others of the same
// scope (a box marked Selectable) in tree order. It is extended by dragging (by
// characters, words or lines), by Shift with the arrow keys across texts, and
// copied as the selected pieces joined by line feeds or handed to the scope's
// CopyData function.
//
// Each selectable text keeps a read-only editing engine (Editor) that mirrors
// its text; every frame the cross-element selection is copied into those
// engines (sync) so that the ordinary text painting shows it. This header holds
// the runtime-independent part: the selection, the frame's list of selectable
// texts (positions in window coordinates), ordering, hit testing over line
// boxes, presses, drags, keys, commands and the auto-scroll step. The element
// runtime collects the texts and calls these at its fixed points of the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "navo/transfer/transfer.h"
#include "navo/ui/element/types.h"
#include "navo/ui/input/keys.h"
#include "navo/ui/text/editor.h"
#include "navo/ui/text/richtext.h"

namespace navo::ui {

class TextEditor;

// A position in the selection: a text element and a rune offset into its text.
struct TextPoint {
  uint64_t id = 0;
  int64_t at = 0;
  bool operator==(const TextPoint&) const = default;
};

// One element's share of the selection: its whole text and the selected rune
// range of it.
struct SelectedText {
  uint64_t ID = 0;
  std::string Text;
  int64_t Start = 0, End = 0;
  bool operator==(const SelectedText&) const = default;
};

// A selectable text element of the current frame, as the runtime collected it.
struct SelectableText {
  uint64_t id = 0;
  uint64_t scope = 0;
  std::shared_ptr<Editor> ed;  // the read-only engine; its layout is the element's text layout
  float x = 0, y = 0;          // window position of the text's origin
  Rect visible;                // the element's visible rectangle, window coordinates
  bool disabled = false;
};

// The window's selection of static text.
class StaticTextSelection {
 public:
  uint64_t scope = 0;  // the scope element; 0: no selection
  TextPoint anchor, caret;
  std::pair<TextPoint, TextPoint> start;  // anchor and caret as the last press left them
  SelectUnit unit = SelectUnit::Rune;     // what a drag extends by
  bool dragging = false;
  float desiredX = 0;
  bool hasDesired = false;
  // The selectable texts of this frame in tree order.
  std::vector<SelectableText> texts;

  // ---- order ----
  // The index of the point's element among the texts of the selection's scope,
  // -1 when absent.
  int64_t textPointIndex(const TextPoint& p) const;
  // -1, 0 or 1: by index, then by offset.
  int compareTextPoints(const TextPoint& a, const TextPoint& b) const;
  struct Bounds {
    TextPoint start, end;
    bool nonEmpty = false;
  };
  // None without a scope or when an end's element is gone.
  std::optional<Bounds> textSelectionBounds() const;
  // The selection is non-empty and the element lies between its start and end
  // elements.
  bool textSelectionIncludes(uint64_t id) const;
  const SelectableText* find(uint64_t id) const;
  // The next text of the same scope in direction dir (+1, -1), none past either
  // end.
  const SelectableText* neighboringText(uint64_t id, int dir) const;
  void clear();

  // ---- reading ----
  // One piece per text from the start element to the end element; empty unless
  // the selection is non-empty and in this scope.
  std::vector<SelectedText> selectedTexts(uint64_t inScope) const;
  // The selected pieces joined with one line feed between two elements.
  static std::string joinSelected(const std::vector<SelectedText>& pieces);

  // ---- hit testing ----
  // The position at a window point in a text: above the first line gives 0, at
  // or below the bottom of the layout the text's length.
  static TextPoint textHit(const SelectableText& t, float x, float y);
  // The position at a window point in the scope: the hit element when the
  // runtime found one, else the nearest line box of the scope's laid-out texts
  // (earlier texts and lines win ties).
  std::optional<TextPoint> textSelectionAt(uint64_t inScope, float x, float y,
                                           const SelectableText* hitFirst = nullptr) const;
  // The word (SelectUnit::Word) or visual line (SelectUnit::Line) around an offset; else (offset,
  // offset).
  static std::pair<int64_t, int64_t> textUnit(const SelectableText& t, int64_t offset, SelectUnit unit);

  // ---- input ----
  // A primary press at position p of scope inScope with the click count: starts
  // or (with Shift in the same scope) extends the selection.
  void press(uint64_t inScope, const TextPoint& p, bool shift, int clicks);
  // A drag to position p.
  void moveTo(const TextPoint& p);
  // A key of the focused text element (Shift with arrows, Home, End; Ctrl with
  // A or C). `run` receives "selectAll" or "copy" for those two keys. True when
  // handled.
  bool key(uint64_t focused, Modifiers mods, Key k,
           const std::function<void(std::string_view)>& run = nullptr);
  // "copy" and "selectAll" from an element of scope inScope. `copy` gets the
  // selected pieces and their joined text. Always true (other names do
  // nothing).
  bool command(uint64_t inScope, std::string_view name,
               const std::function<void(const std::vector<SelectedText>&, const std::string&)>& copy);

  // ---- the frame ----
  // Brings a text's engine to the element's text. Unchanged: nothing. An append
  // (the engine was loaded and the new text begins with the old one) keeps the
  // engine's caret and anchor, so a growing text keeps its selection; any other
  // change resets them to 0.
  enum class Mirror { kSame, kAppended, kReplaced };
  static Mirror mirrorText(Editor& ed, std::string_view text, bool& loaded);
  // Copies the selection into the engines of the collected texts (every scoped
  // engine reset to 0 first); drops a selection whose end elements left.
  void sync();
  // The auto-scroll step while dragging with the pointer at local y in a
  // scroller h high: within 32-pixel bands at the edges, half the depth into
  // the band, at most 16 pixels.
  static float autoScrollStep(float y, float h);
};

// What a window keeps for its selectable texts and measured span lists: the
// selection, each selectable text's engine and scope by element id, and the
// 8-entry measurement cache.
struct WindowTexts {
  struct Element {
    std::shared_ptr<Editor> ed;
    uint64_t scope = 0;
    bool loaded = false;  // the engine has mirrored the element's text at least once
    uint64_t seen = 0;    // the frame that last prepared it
    // The key routing's view of the engine handed to the element's state; kept here so that a
    // frame finds the state holding it by one pointer compare (held, so its address is not
    // reused while compared).
    std::shared_ptr<TextEditor> view;
  };
  StaticTextSelection selection;
  std::unordered_map<uint64_t, Element> elements;
  MeasureCache measured;
  // The copy functions of scope elements (CopyData), by id, as the last build
  // set them.
  std::unordered_map<uint64_t, std::function<transfer::Data(const std::vector<SelectedText>&)>> copyData;
  // Records of elements not prepared since frame `before` are dropped.
  void forgetBefore(uint64_t before) {
    std::erase_if(elements, [before](const auto& kv) { return kv.second.seen < before; });
  }
};

}  // namespace navo::ui
