// Helpers the document tests share (one translation unit may hold several of them).
#pragma once

#include <string>
#include <string_view>

#include "oskel/editor/document.h"

namespace oskel::editor::doctest {

inline std::string errorOf(const base::Status& s) { return s ? "" : s.error().Message(); }
template <typename T>
std::string errorOf(const base::Result<T>& r) {
  return r ? "" : r.error().Message();
}

// Types ASCII text at the view's caret the way the text area does: it writes the shared buffer, its selection
// is adopted into the view, and the next frame observes the change.
inline void typeAt(Document& d, std::string_view text) {
  int64_t caret = d.view().sel.caret;
  d.Buffer()->Replace(caret, caret, text);
  int64_t after = caret + static_cast<int64_t>(text.size());
  d.view().sel = Sel{after, after};
  d.core().observe();
}

}  // namespace oskel::editor::doctest
