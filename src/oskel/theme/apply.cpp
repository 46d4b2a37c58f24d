// Installing a palette into the toolkit theme of a build pass.
#include <map>
#include <memory>

#include "oskel/theme/theme.h"

namespace oskel::theme {
namespace {

// The toolkit keeps a pointer to the theme of a pass, so the theme Apply installs must outlive
// the pass. Each window (engine) gets one record on the UI thread, overwritten by every Apply:
// a pass never holds two of its own themes at once.
navo::ui::Theme& themeSlot(const void* window) {
  thread_local std::map<const void*, std::unique_ptr<navo::ui::Theme>> slots;
  auto& slot = slots[window];
  if (!slot) slot = std::make_unique<navo::ui::Theme>();
  return *slot;
}

}  // namespace

const Palette& Apply(navo::ui::Context& c, std::string_view id, std::string_view appearance,
                     std::string_view font) {
  navo::ui::Theme* current = c.Theme();
  navo::ui::Theme t = current ? *current : navo::ui::Theme{};
  bool dark = t.Dark;
  if (!appearance.empty()) dark = appearance == "dark";
  const Palette& p = For(id, dark);
  if (current == nullptr) return p;

  t.Dark = p.Dark;
  t.Background = p.Editor;
  t.Surface = p.Surface;
  t.SurfaceHover = p.SurfaceHover;
  t.SurfacePressed = p.SurfacePressed;
  t.Border = p.Border;
  t.Text = p.Text;
  t.TextMuted = p.Muted;
  t.Accent = p.Fill;
  t.AccentHover = p.FillHover;
  t.AccentPressed = p.FillPressed;
  t.AccentText = p.FillText;
  t.Danger = p.Danger;
  t.Warning = p.Modified;
  t.Success = p.Added;
  t.Selection = p.Selection;
  t.Focus = p.AccentDim;
  t.Inverse = p.Inverse;
  t.InverseText = p.InverseText;
  t.Scrollbar = p.Scrollbar;
  t.ScrollbarWidth = 8;
  t.Radius = 6;
  t.Spacing = 3.5f;
  t.FontSize = 13;
  if (p.Mono) t.Font = std::string(font);

  navo::ui::Theme& slot = themeSlot(c.runtime());
  slot = std::move(t);
  c.SetTheme(&slot);
  return p;
}

}  // namespace oskel::theme
