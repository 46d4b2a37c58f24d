// The user32 menu bar reader of the menu probe.
#include <windows.h>

#include <set>

#include "base/wide.h"
#include "workbench/selftest/native_checks.h"

namespace pelko {

// True when every wanted label is among the menu bar's item texts. Order, duplicates and extra
// items do not matter, and an empty list passes as soon as a bar exists.
bool menuBarHoldsLabels(uintptr_t handle, const std::vector<std::string>& labels) {
  HWND hwnd = reinterpret_cast<HWND>(handle);
  if (hwnd == nullptr) return false;
  HMENU bar = ::GetMenu(hwnd);
  if (bar == nullptr) return false;
  const int count = ::GetMenuItemCount(bar);
  // GetMenuItemCount answers -1 on failure.
  if (count < 0 || count > 32) return false;
  std::set<std::string> shown;
  for (int i = 0; i < count; ++i) {
    wchar_t text[128];
    const int n = ::GetMenuStringW(bar, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    if (n < 1 || n > 127) continue;
    std::string label = base::Narrow(std::wstring_view(text, static_cast<size_t>(n)));
    // Drops the mnemonic mark, so "&File" matches "File".
    std::erase(label, '&');
    shown.insert(std::move(label));
  }
  for (const std::string& l : labels) {
    if (!shown.contains(l)) return false;
  }
  return true;
}

}  // namespace pelko
