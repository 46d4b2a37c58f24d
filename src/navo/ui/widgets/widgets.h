// The toolkit's ready-made widgets: buttons, check boxes, links, split panes, the number input
// and the indicators. Each takes the build Context first, builds in the current pass and returns
// the element it made (the zero Element outside a frame). Lengths are in the theme's spacing
// units (Theme::Space).
#pragma once

#include <functional>
#include <string_view>

#include "navo/ui/element/element.h"
#include "navo/ui/paint/path.h"

namespace navo::ui {

struct Node;

// ---- buttons, check boxes and links (base.cpp) ----
// An unstyled pressable row for custom content.
Element ButtonBase(Context& c);
// A push button in the default or the primary style.
Element Button(Context& c, std::string_view label);
Element PrimaryButton(Context& c, std::string_view label);
// A push button in the default style that is one text element: its label centred on one line in
// the box, without padding (the caller sizes the box; FixedLineHeight of the box's height centres
// it vertically). For small controls repeated in every row of a long list.
Element CompactButton(Context& c, std::string_view label);
// A check box bound to *value: a click on the row flips it once and raises a change notice.
Element Checkbox(Context& c, bool* value, std::string_view label);
// A link: inside a router a bare path is pushed on it; other targets open outside the program
// only when their scheme is http, https or mailto (any other target is logged and dropped).
Element Link(Context& c, std::string_view text, std::string_view target);

// Internal pieces the other widgets share.
Element button(Context& c, std::string_view label, bool primary);
void styleButton(Context& c, Node* n, bool primary);
// The check mark's polyline in a box.
Path checkPath(Rect r);
// Whether a link target may be handed to the host's open-URL service.
bool openableURL(std::string_view url);

// ---- split panes (split.cpp) ----
// Two panes with a 1 px divider dragged with the pointer or moved with the arrow keys; *size is
// the first pane's length in pixels, or its share in percent.
Element split(Context& c, float* size, const std::function<void()>& first,
              const std::function<void()>& second, bool vertical, bool percent);
Element coreSplitVertical(Context& c, float* size, const std::function<void()>& first,
                          const std::function<void()>& second);
// The clamping rules of a split (exposed for tests): the first pane's shown length for a stored
// size, and the stored value a requested pixel length gives (false: nothing is stored).
struct SplitMetrics {
  float L = 0;   // the container's length along the axis at the last layout
  float m = 40;  // the minimum pane length
  bool percent = false;
  float displayed(float size) const;
  bool store(float x, float& out) const;
};

// ---- number input (number.cpp) ----
Element NumberInput(Context& c, double* value, double min, double max, double step);
// Digits after the point in the shortest decimal writing of step; x with that many digits.
int stepDecimals(double step);
std::string formatNumber(double x, int decimals);
// The value a candidate gives: clamped (the minimum wins), rounded half away from zero.
double settleNumber(double x, double min, double max, int decimals);

// ---- indicators (indicators.cpp) ----
// A progress bar: a fraction 0..1, or a negative value (or NaN) for the sliding bar.
Element Progress(Context& c, double value);
// Twelve fading spokes, one step every 75 ms.
Element Spinner(Context& c);
// The determinate fill of a progress bar of box x, w: its left edge and width.
std::pair<float, float> progressFill(double value, float x, float w, bool fromRight);
// The spinner's active spoke and the milliseconds until the next step at ms since the epoch.
std::pair<int, int64_t> spinnerStep(int64_t ms);
// Makes out the disclosure chevron in a box, turned by degrees (negated right to left). out's
// earlier commands go, their storage kept: a painter that reuses one path allocates once.
Path& disclosurePath(Path& out, bool rtl, float x, float y, float w, float h, float degrees);

}  // namespace navo::ui
