// Texts with the selection written into them, for tables of editing cases: "|" marks the caret
// and "^" the anchor (left out for a plain caret). Offsets are runes.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings.h"
#include "navo/ui/text/text_buffer.h"
#include "oskel/editor/text_edit.h"

namespace oskel::editor::testing {

struct Marked {
  std::string text;
  Sel sel;
};

inline Marked parseMarked(const std::string& s) {
  Marked m;
  int64_t runes = 0, anchor = -1, caret = -1;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '|') {
      caret = runes;
      ++i;
      continue;
    }
    if (s[i] == '^') {
      anchor = runes;
      ++i;
      continue;
    }
    size_t n = static_cast<size_t>(std::max(1, base::DecodeRune(s, i).size));
    m.text.append(s, i, n);
    i += n;
    ++runes;
  }
  if (caret < 0) caret = runes;
  m.sel = Sel{anchor < 0 ? caret : anchor, caret};
  return m;
}

inline std::string renderMarked(const std::string& text, Sel sel) {
  std::string out;
  int64_t r = 0;
  auto marks = [&] {
    if (sel.anchor != sel.caret && sel.anchor == r) out += '^';
    if (sel.caret == r) out += '|';
  };
  for (size_t i = 0; i < text.size();) {
    marks();
    size_t n = static_cast<size_t>(std::max(1, base::DecodeRune(text, i).size));
    out.append(text, i, n);
    i += n;
    ++r;
  }
  marks();
  // An end beyond the text shows as a caret after the end, with its offset.
  if (sel.caret > r) out += "|@" + std::to_string(sel.caret);
  if (sel.anchor != sel.caret && sel.anchor > r) out += "^@" + std::to_string(sel.anchor);
  return out;
}

inline navo::ui::TextSnapshot snapOf(const std::string& text) {
  return navo::ui::TextBuffer(text).Snapshot();
}

// Applies edits whose offsets all refer to the same text, from the highest start down, as the
// document does. Overlapping or out-of-range edits are a failure of the operation under test and
// answer a text that names the problem.
inline std::string applyEdits(const std::string& text, std::vector<TextEdit> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const TextEdit& a, const TextEdit& b) { return a.start > b.start; });
  std::u32string runes;
  for (size_t i = 0; i < text.size();) {
    base::Decoded d = base::DecodeRune(text, i);
    runes.push_back(d.rune);
    i += static_cast<size_t>(std::max(1, d.size));
  }
  int64_t limit = static_cast<int64_t>(runes.size());
  for (const TextEdit& e : edits) {
    if (e.start < 0 || e.end < e.start || e.end > limit) return "<bad edit range>";
    std::u32string ins;
    for (size_t i = 0; i < e.text.size();) {
      base::Decoded d = base::DecodeRune(e.text, i);
      ins.push_back(d.rune);
      i += static_cast<size_t>(std::max(1, d.size));
    }
    runes.replace(static_cast<size_t>(e.start), static_cast<size_t>(e.end - e.start), ins);
    limit = e.start;  // the next edit must lie wholly before this one
  }
  std::string out;
  for (char32_t r : runes) base::AppendRune(out, r);
  return out;
}

inline std::string applyBatch(const std::string& text, const EditBatch& b) {
  return renderMarked(applyEdits(text, b.edits), b.sel);
}

}  // namespace oskel::editor::testing
