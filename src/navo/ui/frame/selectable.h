// The element runtime's side of static-text selection: the window's selectable
// texts and their engines (WindowTexts), whether an element's selection shows,
// and the copy function a selectable scope may set.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "navo/transfer/transfer.h"
#include "navo/ui/frame/selectable_texts.h"
#include "navo/ui/text/textselection.h"

namespace navo::ui {

class Engine;
struct Node;

// The window's record of selectable texts, made on first use.
WindowTexts& windowTexts(Engine& e);
// The read-only engine of a selectable text element, null when it has none.
Editor* selectableEngine(Engine& e, uint64_t id);
// Whether the selection of a selectable text shows: the window has focus, the
// element is not disabled, and either the selection lies in its scope and the
// focused element is an enabled text of that scope, or it has no scope and is
// focused itself. Notes that window focus was read.
bool textSelectionVisible(Engine& e, const Node* n);
// A key or an edit-menu command of a selectable text element for the window's
// selection; false when the element has no scope (the key or command then goes
// to its own engine).
bool textSelectionKey(Engine& e, uint64_t id, Modifiers mods, Key key);
bool textSelectionCommand(Engine& e, uint64_t id, std::string_view name);
// A secondary press at window point (x, y) whose hit chain is `chain`, before the
// runtime's edit menu opens: the text under the point (through textSelectionAt
// when the chain names a selectable box) gets textSelectionMenu. Answers the id of
// the text that took it, 0 when none did.
uint64_t textSelectionSecondaryPress(Engine& e, const std::vector<uint64_t>& chain, float x, float y);
// The secondary press on a text element of a scope: a press inside a non-empty
// selection that shows keeps it for the menu's "copy"; elsewhere the selection
// collapses to the point. The element is focused, without a ring. False for a
// text without scope.
bool textSelectionMenu(Engine& e, uint64_t id, float x, float y);
// Sets the function that turns the selection of the scope element n into
// transfer data for the clipboard, in place of the joined text (for this frame;
// set again by every build).
void CopyData(Node* n, std::function<transfer::Data(const std::vector<SelectedText>&)> fn);

}  // namespace navo::ui
