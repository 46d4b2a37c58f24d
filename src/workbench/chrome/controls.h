// The small controls the chrome and the root view draw with: a text button in the palette's
// surface colours (or its fill colours for a primary button).
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "navo/ui/element/element.h"
#include "oskel/theme/theme.h"

namespace pelko {

struct ButtonLook {
  float height = 26;
  float fontSize = 11;
  float paddingX = 10;
  bool primary = false;
  bool disabled = false;
  std::optional<navo::ui::Color> color{};  // the text's colour; none: the palette's
};

// A button showing text, labelled with label (the text when empty); pressing runs onClick.
navo::ui::Element textButton(navo::ui::Context& c, const oskel::theme::Palette& pal, std::string_view text,
                             const ButtonLook& look, std::function<void()> onClick,
                             std::string_view label = {});

}  // namespace pelko
