// TextLines over a text area's height index and paragraph layouts, with the uniform fallback.
#include "navo/ui/text/textlines.h"

#include <algorithm>
#include <cmath>

#include "navo/ui/text/editor.h"
#include "navo/ui/text/textarea.h"

namespace navo::ui {

namespace {

constexpr float kFallbackLineHeight = 18;

}  // namespace

void TextLines::bind(const std::shared_ptr<Editor>& ed) {
  if (ed != nullptr) ed_ = ed;
}

Area* TextLines::area(Editor** out) const {
  std::shared_ptr<Editor> ed = ed_.lock();
  // Without a laid-out area, here a line height of zero or less, the result is null and callers
  // use the uniform height or a single 0 row.
  if (ed == nullptr || ed->area == nullptr || ed->area->line.Height <= 0) return nullptr;
  Area& a = *ed->area;
  // The height index may lag behind the buffer after an edit, so a differing version or paragraph
  // count triggers a sync before anyone reads it.
  if (a.version != ed->buf.version || a.hs.size() != ed->buf.paraCount()) a.sync(*ed, a.params);
  *out = ed.get();
  return &a;
}

float TextLines::lineHeight() const {
  std::shared_ptr<Editor> ed = ed_.lock();
  if (ed != nullptr && ed->layout != nullptr && !ed->layout->Lines.empty()) return ed->layout->Lines.front().Height;
  return kFallbackLineHeight;
}

int64_t TextLines::Count() const {
  std::shared_ptr<Editor> ed = ed_.lock();
  return ed == nullptr ? 0 : ed->buf.paraCount();
}

float TextLines::Top(int64_t n) const {
  Editor* ed = nullptr;
  // n may equal Count(), one past the last line; Height() relies on this to get the bottom of the
  // text.
  if (Area* a = area(&ed)) return float(a->hs.top(std::clamp<int64_t>(n, 0, Count())));
  return float(std::max<int64_t>(n, 0)) * lineHeight();
}

int64_t TextLines::At(float y) const {
  y = std::max(y, 0.0f);
  Editor* ed = nullptr;
  if (Area* a = area(&ed)) return a->hs.at(y);
  int64_t n = Count();
  // An empty text must return here, since the clamp below would otherwise get an upper bound of
  // -1.
  if (n == 0) return 0;
  // With the 18 fallback, y 40 gives 40 / 18 = 2, the third line; heights past the end give the
  // last line.
  return std::clamp<int64_t>(int64_t(y / lineHeight()), 0, n - 1);
}

std::vector<int64_t> TextLines::Rows(int64_t n) const {
  std::vector<int64_t> out;
  AppendRows(out, n);
  return out;
}

std::vector<int64_t>& TextLines::AppendRows(std::vector<int64_t>& out, int64_t n) const {
  Editor* ed = nullptr;
  Area* a = area(&ed);
  // Entries are appended and out is never cleared, so a caller can gather several lines in one
  // vector.
  if (a == nullptr || n < 0 || n >= Count()) {
    out.push_back(0);
    return out;
  }
  std::shared_ptr<const text::Layout> l = a->paraLayout(*ed, n);
  if (l->Lines.empty()) {
    out.push_back(0);
    return out;
  }
  int64_t start = ed->buf.start(n);
  // Row starts go through global() and then lose the line's own start, which makes them offsets
  // from the line rather than from the buffer.
  for (const text::Line& row : l->Lines) out.push_back(a->global(*ed, n, row.Start) - start);
  return out;
}

}  // namespace navo::ui
