// Two composite widgets driven by state the caller owns: the alert dialog (a
// modal card over a dimmed window, returning the button chosen) and the find
// bar (a query field, a match counter, previous, next and done, stepping the
// caller's current-match index through the caller's match count). Neither
// searches or decides anything itself; both are rebuilt every frame from the
// caller's open flag.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "navo/ui/element/element.h"

namespace navo::ui {

// Results of AlertDialog: -1 closed or nothing chosen in this pass, 0..n-1 the
// button clicked in this pass, -2 dismissed by Escape. When the result is not
// -1 the open flag has been cleared.
inline constexpr int kAlertNone = -1;
inline constexpr int kAlertEscaped = -2;

// While *open: a modal card with the title, the message and the buttons (the
// last one primary and focused when first shown). A click on the dimmed window
// does not close it.
int AlertDialog(Context& c, bool* open, std::string_view title, std::string_view message,
                const std::vector<std::string>& buttons);
int coreAlertDialog(Context& c, bool* open, std::string_view title, std::string_view message,
                    const std::vector<std::string>& buttons);

// While *open: the find bar over *query with count matches; *current is kept
// within [0, count - 1] (0 without matches) and stepped, wrapping, by the
// previous and next buttons, Enter and Shift+Enter in the query and F3 and
// Shift+F3 in the window. A change of *current raises a change notice on the
// bar; Escape in the query and Done clear *open. Each opening focuses the query
// and selects its whole text. Closed, an invisible placeholder.
Element coreFindBar(Context& c, bool* open, std::string* query, int count, int* current);
Element FindBar(Context& c, bool* open, std::string* query, int count, int* current);

}  // namespace navo::ui
