// The interim string-bound input (see interim_input.h).
#include "navo/ui/widgets/interim_input.h"

#include <memory>
#include <vector>

#include "base/strings.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/widgets/overlay.h"

namespace navo::ui::interim {

namespace {

// Edits received between frames, waiting for the next build; shared with the
// input callback, which may outlive the element's state by a frame.
struct Pending {
  struct Edit {
    bool erase = false;  // Backspace, else insert text
    std::string text;
  };
  std::vector<Edit> edits;
  bool all = false;  // the whole text is selected
};

std::shared_ptr<Pending>* pendingOf(Element input) {
  Node* n = input.resolve();
  if (n == nullptr || !n->hasState()) return nullptr;
  return &coreLocal<std::shared_ptr<Pending>>(n, "interim input", [] { return std::make_shared<Pending>(); });
}

// Removes the last character (a whole UTF-8 sequence).
void dropLast(std::string& s) {
  if (s.empty()) return;
  size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i--;
  s.erase(i);
}

}  // namespace

Element textInput(Context& c, std::string* value, std::string_view placeholder) {
  const Theme& t = themeOf(c);
  Element input = Box(c).Row();
  std::shared_ptr<Pending>* slot = pendingOf(input);
  if (slot == nullptr || value == nullptr) return input;
  std::shared_ptr<Pending> p = *slot;
  input.Focusable().Cursor(CursorText).Role(RoleTextField).AlignItems(AlignCenter).Grow(1);
  input.HandleInput([p](InputEvent& ev) {
    if (ev.Kind == InputKind::kText && !ev.Text.empty()) {
      p->edits.push_back({false, ev.Text});
      return true;
    }
    if (ev.Kind == InputKind::kKeyDown && ev.Key == Key::kBackspace && ev.Mods == Modifiers::kNone) {
      p->edits.push_back({true, {}});
      return true;
    }
    return false;
  });
  std::string before = *value;
  for (const Pending::Edit& e : p->edits) {
    if (p->all) value->clear();
    p->all = false;
    if (e.erase)
      dropLast(*value);
    else
      value->append(e.text);
  }
  p->edits.clear();
  if (*value != before) input.SetChanged();
  input.Children([&] {
    if (value->empty())
      Text(c, placeholder).SingleLine().TextColor(t.TextMuted);
    else
      Text(c, *value).SingleLine();
  });
  return input;
}

void selectAll(Element input) {
  if (std::shared_ptr<Pending>* slot = pendingOf(input)) (*slot)->all = true;
}

bool allSelected(Element input) {
  std::shared_ptr<Pending>* slot = pendingOf(input);
  return slot != nullptr && (*slot)->all;
}

}  // namespace navo::ui::interim
