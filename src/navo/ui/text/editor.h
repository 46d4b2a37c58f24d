// The text-editing engine behind every single-line text input and multi-line text area (Editor),
// bound to a string the application owns or to a shared TextBuffer.
//
// One engine lives in the retained state of its element across frames. Keys, typed text,
// compositions and commands reach it as queued EditEvents applied by `process`; every user edit
// goes through the recorded primitive `replace`, which feeds the undo history (at most 200 steps;
// typing and Backspace runs within a second of each other coalesce into one step). All positions
// are rune offsets into the engine's paragraph buffer.
//
// What the engine needs of its window and element (clipboard, submit, the element's height and
// pointer, the caret blink, frames) it asks through its EditorSite, which the element runtime
// supplies; the default site has no clipboard and does nothing.
//
// Index of this header: value types (selection, history, styled ranges, options, the key hook's
// TextKey); EditorSite; Editor (fields, then operations by file: editor.cpp core edits and the
// queue, editor_history.cpp undo, editor_selection.cpp selection geometry, editor_navigation.cpp
// keys, commands and pointer, editor_layout.cpp display text and styled ranges, editor_input.cpp
// publishing to the bound buffer or string).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/internal/text/system.h"
#include "navo/internal/text/text.h"
#include "navo/ui/element/types.h"
#include "navo/ui/input/keyboard_records.h"
#include "navo/ui/text/richtext.h"
#include "navo/ui/text/text_buffer.h"
#include "navo/ui/text/textbuffer.h"

namespace navo::ui {

class Area;
class Editor;

// ---- value types ----

// What a pointer selection extends by, from the press's click count: runes (one click), words
// (two) or lines (three or more; the whole text where there are no lines).
enum class SelectUnit : uint8_t { Rune = 1, Word = 2, Line = 3 };

// The unit of a press with the given click count.
inline SelectUnit selectUnitOf(int clicks) { return static_cast<SelectUnit>(std::clamp(clicks, 1, 3)); }

// The engine's selection: caret (the moving end) and anchor with their affinities; after a visual
// extension (pointer, Shift and arrows) also the visually selected rune ranges, sorted and merged.
struct EditorSelection {
  int64_t caret = 0, anchor = 0;
  text::Affinity caretAffinity = text::Downstream, anchorAffinity = text::Downstream;
  bool visualSelection = false;
  std::vector<text::Range> selected;
  bool operator==(const EditorSelection&) const = default;
};

// One change of an undo step: the text at `at` that was removed and the text put in its place.
// An `app` change stands for the application replacing the whole text.
struct Change {
  int64_t at = 0;
  std::string removed, inserted;
  bool app = false;
  int64_t insertedRunes = 0;  // runes of inserted, kept so typing extends a change in O(1)
};

struct UndoStep {
  std::vector<Change> changes;
  int64_t caret = 0, anchor = 0;            // before the step
  int64_t caretAfter = 0, anchorAfter = 0;  // after its last change
  EditorSelection selectionBefore, selectionAfter;

  // The text as it was before the step, given the text now.
  std::string before(const std::string& current) const;
};

// A styled range of a text input: rune offsets, a text colour (ignored at alpha 0) and a font
// weight (ignored below 1).
struct TextRange {
  int64_t Start = 0, End = 0;
  ui::Color Color;
  int64_t Weight = 0;
  bool operator==(const TextRange&) const = default;
};

// A key offered to the application's key hook. Its Text and SetText work only while that hook
// runs; afterwards they abort.
class TextKey {
 public:
  ui::Key Key = ui::Key::kNone;
  Modifiers Mods = Modifiers::kNone;

  // The engine's whole text.
  std::string Text() const;
  // Replaces the engine's text: a buffer-bound engine sets its buffer and reloads; a string-bound
  // one loads the string, drops the composition and writes the bound string.
  void SetText(std::string_view s) const;

  // The run of the engine's key hook this key belongs to (shared with the engine, which clears
  // `ed` when it goes away).
  struct Run {
    Editor* ed = nullptr;
    bool keying = false;
    uint64_t seq = 0;
  };
  std::shared_ptr<Run> run;
  uint64_t seq = 0;

 private:
  Editor& live() const;
};

// Scratch of the styled-range merge, kept between builds: the ranges as given, their sorted
// distinct boundaries, their numbers in order of start, and three max-heaps of range numbers
// (every active range, those with a colour, those with a weight); and the merge's result, which
// the same ranges given again (an unchanged view gives them every build) take without merging.
struct RangeMerge {
  std::vector<ui::TextRange> given;
  std::vector<ui::TextRange> merged;
  std::vector<int64_t> points;
  std::vector<int32_t> starts;
  std::vector<int32_t> all, colors, weights;
};

// The options that hold for input arriving between frames: those the element was last shown with.
struct EditorOptions {
  bool readOnly = false;
  bool password = false;
  std::function<bool(std::string_view)> onPaste;
  std::function<bool(const TextKey&)> onTextKey;
};

// ---- what the engine asks of its window and element ----

class EditorSite {
 public:
  virtual ~EditorSite() = default;
  // The clipboard's plain text (empty when none), and writing it.
  virtual std::string readClipboard() { return {}; }
  virtual void writeClipboard(std::string_view text) { (void)text; }
  // Marks the element submitted with these modifiers and the pass's input consumed.
  virtual void submit(Modifiers mods) { (void)mods; }
  // Marks the pass's input consumed.
  virtual void consume() {}
  // The element's height at its last layout.
  virtual float height() { return 0; }
  // While the element is still pressed: the pointer in element coordinates.
  virtual std::optional<Point> pressedPointer() { return std::nullopt; }
  // The caret blink starts again (keys, edits, publishing).
  virtual void restartBlink() {}
  // Asks for a frame unless one is being built.
  virtual void requestFrame() {}
};

// ---- the engine ----

class Editor : public EditorSelection {
 public:
  using Time = std::chrono::system_clock::time_point;

  Editor();
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  // ---- fields ----
  Buffer buf;
  Graphemes graphemes;
  std::string compose;                  // the input method's composition, shown at the caret, not in buf
  int64_t composeCaret = 0;             // the caret inside the composition, runes
  platform::TextRange composeSelected;  // the selection inside the composition, UTF-16 units
  bool compositionActive = false;
  std::string* value = nullptr;  // the application's string (string-bound)
  bool nativeDirty = false;      // the platform changed the text; the string still held nativeValue
  std::string nativeValue;
  std::shared_ptr<TextBuffer> document;  // the bound buffer (buffer-bound)
  TextSnapshot published;                // the buffer state last loaded or published
  bool bufferDirty = false;              // a published change not yet reported as changed
  TextSnapshot nativeBufferBefore;       // the published state before that change
  std::vector<EditEvent> queue;
  bool multiline = false;
  bool readOnly = false;
  std::string source;  // the text a selectable static text mirrors into the engine
  bool password = false;
  std::function<bool(std::string_view)> onPaste;
  std::function<bool(const TextKey&)> onTextKey;
  std::shared_ptr<TextKey::Run> keyRun;  // keying and keySeq of the key hook
  EditorOptions shown;
  std::array<int64_t, 2> lines{0, 0};  // minimum and maximum visible lines of a text area
  std::string placeholder;
  std::vector<ui::TextRange> ranges;
  bool apart = false;  // ranges are sorted and without overlaps
  RangeMerge merge;
  std::vector<text::Span> paintStyles;  // scratch of rangeSpans, reused every frame
  std::vector<Span> paintSpans;
  SpanPaint painted;
  std::shared_ptr<const text::Layout> layout;  // the single-line layout
  uint64_t layoutVersion = 0, layoutGeneration = 0;
  std::string layoutCompose;
  bool layoutPassword = false;
  std::unique_ptr<Area> area;  // multi-line engines only
  float scrollX = 0, originX = 0, originY = 0;
  float desiredX = 0;
  bool hasDesired = false;
  std::deque<UndoStep> undo, redo;
  Time lastEdit{};
  std::function<Time()> now;  // the undo clock: the window's clock
  bool coalesce = false;
  bool dragging = false;
  SelectUnit dragUnit = SelectUnit::Rune;  // what the press's drag extends by
  std::pair<int64_t, int64_t> dragStart;   // anchor and caret when the press began
  Modifiers pressMods = Modifiers::kNone;
  float contentW = 0;
  text::System* sys = nullptr;  // the text system layouts come from
  std::unique_ptr<EditorSite> site;

  static constexpr size_t kMaxUndo = 200;

  // ---- core edits and the queue (editor.cpp) ----
  // Applies and empties the queue.
  void process();
  // Types text over the selection.
  void insert(std::string_view text);
  // Deletes runes a..b as an undo step of its own.
  void deleteRange(int64_t a, int64_t b);
  // The recorded edit primitive.
  void replace(int64_t a, int64_t b, std::string_view text);
  // The unrecorded primitive: replaces in the buffer and tells the text area.
  void edit(int64_t a, int64_t b, std::string_view text);
  // Moves the composition into the text.
  void commitCompose();
  std::string String() const { return buf.string(); }
  int64_t length() const { return buf.n; }
  // The selection as one span (lo, hi).
  std::pair<int64_t, int64_t> span() const;
  EditorSelection& selection() { return *this; }
  const EditorSelection& selection() const { return *this; }
  // Asks the text area, if any, to bring the caret into view at its next layout.
  void revealCaret();
  // The text system layouts come from (the process-wide one unless sys is set).
  text::System& textSystem();
  // A text area that has been synchronised at least once answers geometry (brought up to date
  // first when the text moved on without it); before that the engine answers as without a layout.
  bool areaReady();

  // ---- undo (editor_history.cpp) ----
  void record(bool coalesce);
  // Undo (false) or redo (true).
  void takeBack(bool redo);
  // The application replaced the bound string.
  void setText(std::string_view text);

  // ---- selection geometry (editor_selection.cpp) ----
  std::vector<text::Range> selectedRanges() const;
  std::string selectedText() const;
  void move(int64_t offset, bool extend);
  void movePosition(text::CaretPosition pos, bool extend);
  std::vector<text::Range> visualRanges();
  text::CaretPosition visualNext(int dir);
  text::CaretPosition collapseVisual(int dir);
  bool caretParagraphRTL();
  text::CaretPosition hitPosition(float x, float y);
  int64_t hit(float x, float y) { return hitPosition(x, y).Index; }
  // A display offset (composition inserted at the caret) to a text offset, and back.
  int64_t textIndex(int64_t d) const;
  int64_t displayIndex(int64_t t) const;
  void selectAll();

  // ---- keys, commands and pointer (editor_navigation.cpp) ----
  bool wants(Modifiers mods, Key key) const;
  void key(Modifiers mods, Key key);
  void command(std::string_view name);
  // Offers a key to the application's key hook; true when the hook took it.
  bool textKey(Modifiers mods, Key key);
  std::pair<int64_t, int64_t> lineEdges(int64_t offset);
  void vertical(int64_t lines, bool extend);
  void press(int clicks, int button, float x, float y);
  void drag(float x, float y);
  void release() { dragging = false; }
  // The height of one line for page moves.
  float lineHeight();

  // ---- display text and styled ranges (editor_layout.cpp) ----
  std::string displayText() const;
  // The single-line layout for these parameters, reshaped only when they, the buffer, the
  // composition, the password flag or the text system's generation changed.
  const std::shared_ptr<const text::Layout>& shapeInput(const text::Params& p);
  bool laidOut() const;
  // Merges the styled ranges of this build into sorted, disjoint pieces.
  void sortRanges();
  // The index of the first styled range that reaches rune offset a.
  size_t inReach(int64_t a);
  // The style key of runes a..b (empty when no range there sets a weight), and their colour
  // spans (null when no range there sets a colour).
  std::string rangeKey(int64_t a, int64_t b);
  const SpanPaint* rangeSpans(int64_t a, int64_t b);

  // ---- publishing to the bound buffer or string (editor_input.cpp) ----
  // Binds the engine to a TextBuffer and loads its snapshot.
  void bindBuffer(std::shared_ptr<TextBuffer> b);
  void loadBuffer(const TextSnapshot& s);
  void syncBuffer();
  void publish();

 private:
  // Sets caret and anchor after an edit and records them in the newest step.
  void collapseAfterEdit(int64_t at);
};

// The number of runes of a string (ill-formed bytes count one each).
int64_t runeCount(std::string_view s);

}  // namespace navo::ui
