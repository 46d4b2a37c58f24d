// Popup menus drawn by the toolkit, for back ends without native ones: a menu snapshot is shown
// in a small frameless window of its own next to the point it was asked for, one row per visible
// item (separators as lines, the accelerator after the label, checked items marked). A click on
// an enabled item closes the popup and reports the item's number; Escape, a click elsewhere
// (the popup losing focus) or ending it reports 0. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "navo/internal/platform/platform.h"

namespace navo {

class Window;

// Shows the menu at (x, y) in the owner's content coordinates (device-independent pixels; the
// owner's content origin without an owner's point). chosen gets the item's ID or 0, once.
void showToolkitPopup(const platform::Menu& menu, const std::shared_ptr<Window>& owner, double x, double y,
                      std::function<void(int)> chosen);
// The labels of every open toolkit popup as shown, one list per popup, oldest first.
std::vector<std::vector<std::string>> openPopupLabels();
// Chooses the item at the index of the shown rows of the newest popup (test hook); false when
// no popup is open or the row is a separator or disabled.
bool choosePopupRow(size_t row);
// Dismisses every open popup.
void endPopups();

}  // namespace navo
