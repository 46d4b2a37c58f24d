// A document opened from a real file of a temporary folder, for tests through the Document handle.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "marked_text.h"
#include "oskel/editor/document.h"
#include "support/temp_dir.h"

namespace oskel::editor::doctest {

// A document opened from a real file of a temporary folder.
struct Opened {
  support::TempDir dir;
  DocumentPtr doc;

  Opened(const std::string& name, const std::string& text) {
    const std::string root = support::RealPath(dir.Path());
    const std::string path = dir.Write(name, text);
    auto r = Open(root, support::RealPath(path), nullptr);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    if (r) doc = *r;
  }
  // Puts a selection written into the text ("|" caret, "^" anchor) into the view as the text area would.
  void select(const std::string& marked) {
    Sel s = testing::parseMarked(marked).sel;
    doc->SelectKeepFocus(s.anchor, s.caret);
    doc->view().focusNext = false;
  }
  std::string marked() const { return testing::renderMarked(doc->Text(), doc->view().current()); }
  size_t steps() const { return doc->core().hist.undo.size(); }
};

}  // namespace oskel::editor::doctest
