// An interim single-line input bound to a string, for the find bar's query
// until the toolkit's text input is available: typed text is appended,
// Backspace removes the last character, and a whole-text selection (selectAll)
// makes the next typing or Backspace replace everything. Edits that arrive
// between frames are applied at the next build of the input, where a change of
// the string raises the input's change notice.
#pragma once

#include <string>
#include <string_view>

#include "navo/ui/element/element.h"

namespace navo::ui::interim {

// Grows to fill its row; shows the placeholder in TextMuted while the text is
// empty.
Element textInput(Context& c, std::string* value, std::string_view placeholder);
// Selects the whole text of an input made by textInput in this pass.
void selectAll(Element input);
// Whether the whole text of such an input is selected.
bool allSelected(Element input);

}  // namespace navo::ui::interim
