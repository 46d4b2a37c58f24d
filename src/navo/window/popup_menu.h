// Popup menus drawn by the toolkit, for back ends without native ones: a menu snapshot is shown
// in a small frameless window of its own next to the point it was asked for, one row per visible
// item (separators as lines, the accelerator after the label, checked items marked, sub-menus
// with an arrow), in the owner's palette (light or dark). A sub-menu opens in a popup of its
// own beside its row when the pointer rests on the row, on a click, or with Right, Enter or
// Space; Left and Escape close it again, Up and Down move the highlight of the innermost popup.
// A click on an enabled item (or Enter on the highlighted one) closes every popup of the menu
// and reports the item's number; Escape in the outermost popup, a click elsewhere (the popups
// losing the focus) or ending it reports 0. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "navo/internal/platform/platform.h"

namespace navo::ui {
class Context;
struct Theme;
}  // namespace navo::ui

namespace navo {

class Window;

// Shows the menu at (x, y) in the owner's content coordinates (device-independent pixels; the
// owner's content origin without an owner's point). chosen gets the item's ID or 0, once.
void showToolkitPopup(const platform::Menu& menu, const std::shared_ptr<Window>& owner, double x, double y,
                      std::function<void(int)> chosen);
// The labels of every open toolkit popup as shown, one list per popup, oldest first.
std::vector<std::vector<std::string>> openPopupLabels();
// Chooses the item at the index of the shown rows of the newest popup (test hook); false when
// no popup is open or the row is a separator or disabled. A sub-menu row opens its sub-menu.
bool choosePopupRow(size_t row);
// Whether the newest popup draws with a dark palette (test hook); false without a popup.
bool popupIsDark();
// Dismisses every open popup.
void endPopups();

// The content a toolkit popup of the menu draws, for a surface the caller owns (a head-less
// engine): the rows as the popup shows them in the palette, with the row at index openRow of the
// shown rows lit as the one whose sub-menu is open (npos: none). Choosing a row does nothing.
std::function<void(ui::Context&)> toolkitPopupContent(const platform::Menu& menu, const ui::Theme& palette,
                                                      size_t openRow = static_cast<size_t>(-1));

}  // namespace navo
