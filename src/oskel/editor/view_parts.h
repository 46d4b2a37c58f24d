// Private pieces of the editor view shared by its files: the wrapped-row index over a text
// area's engine, the highlighter's source over a snapshot, text painting helpers and the change
// widgets. Not for use outside oskel/editor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "navo/ui/element/element.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/document.h"
#include "oskel/editor/editor_view.h"
#include "oskel/highlight/highlight.h"

namespace navo::ui {
class Editor;
}

namespace oskel::editor::view {

// The wrapped rows of a text area, read from its engine's paragraph layouts (brought up to date
// with the buffer first). Ready only once the area has laid out a line.
class AreaRows final : public RowIndex {
 public:
  AreaRows() = default;  // no rows: not ready
  explicit AreaRows(navo::ui::Editor* ed);
  bool ready() const { return ready_; }
  float Top(int64_t n) const override;
  int64_t At(float y) const override;
  std::vector<int64_t> Rows(int64_t n) const override;

 private:
  navo::ui::Editor* ed_ = nullptr;
  bool ready_ = false;
};

// The highlighter's view of a snapshot.
class SnapshotSource final : public highlight::Source {
 public:
  explicit SnapshotSource(navo::ui::TextSnapshot snap) : snap_(std::move(snap)) {}
  int64_t LineCount() const override { return snap_.LineCount(); }
  std::pair<int64_t, int64_t> LineRange(int64_t n) const override { return snap_.LineRange(n); }
  std::string Slice(int64_t start, int64_t end) const override { return snap_.Slice(start, end); }
  uint64_t Version() const override { return snap_.Version(); }

 private:
  navo::ui::TextSnapshot snap_;
};

// Draws a text with its top-left corner at (x, y); answers its advance.
float DrawText(navo::ui::Painter& p, std::string_view text, const navo::ui::Font& f, float x, float y,
               navo::ui::Color c);
// Draws a text vertically centred in a row of height h whose top is y.
float DrawCentred(navo::ui::Painter& p, std::string_view text, const navo::ui::Font& f, float x, float y,
                  float h, navo::ui::Color c);

// The editor font as a painter font, at a size.
navo::ui::Font EditorFont(const FontMetrics& font, float size);

// What the change widgets need of the frame.
struct ChangeFrame {
  const Geometry* g = nullptr;
  LineSpan span;
  float lineH = 0;
  float gutter = 0;
  float viewW = 0, viewH = 0;
  float scroll = 0;
  size_t stickyRows = 0;
  const theme::Palette* pal = nullptr;
};

// The gutter buttons over the visible hunks and, while a peek is open and its hunk still exists,
// the peek panel with its content. Built as absolutely placed children of the current parent.
void changeWidgets(navo::ui::Context& c, Document& doc, const ChangeFrame& f);

}  // namespace oskel::editor::view
