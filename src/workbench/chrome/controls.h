// The small controls the chrome and the root view draw with: a text button in the palette's
// surface colours (or its fill colours for a primary button), and the key of what a chrome view
// kept whole shows.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/hash.h"
#include "navo/ui/element/element.h"
#include "oskel/theme/theme.h"

namespace pelko {

// The inputs of a chrome view whose children the window keeps whole while they are unchanged
// (Element::KeepWhole): everything its builder reads, folded into one key. A read left out of it
// leaves the view stale, so each view folds its texts, states and sizes where it reads them.
struct ViewInputs {
  uint64_t h = 0x243F6A8885A308D3ull;
  ViewInputs& num(uint64_t v) {
    h = base::HashMix(h, v);
    return *this;
  }
  ViewInputs& flag(bool b) { return num(b ? 0x5bd1e995u : 0x1b873593u); }
  ViewInputs& text(std::string_view s) { return num(std::hash<std::string_view>{}(s)).num(s.size()); }
  ViewInputs& color(navo::ui::Color c) {
    return num(uint64_t{c.R} | uint64_t{c.G} << 8 | uint64_t{c.B} << 16 | uint64_t{c.A} << 24);
  }
  ViewInputs& size(float v) { return num(std::bit_cast<uint32_t>(v)); }
  // A palette: the shared palettes are made once and never change, so its address stands for it.
  ViewInputs& palette(const oskel::theme::Palette& p) { return num(reinterpret_cast<uintptr_t>(&p)); }
  uint64_t key() const { return h; }
};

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
