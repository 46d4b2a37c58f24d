// What the test probe of the real program reports of the sessions' controls: where the buttons
// and text fields a whole-program test clicks were placed by the last layout, so the test finds
// them whatever the window's size.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace navo::ui {
class Context;
}

namespace pelko {

// The texts whose elements are reported, in the order a session's road through the window
// meets them; one that begins with "*" stands for every text ending with the rest.
const std::vector<std::string>& sessionProbeTexts();

// {"targets": {text: [x, y, w, h]}, "inputs": [[x, y, w, h], ...]}: the first element of the
// build showing each text of sessionProbeTexts and
// every text field in tree order, each at the box of its last layout in window coordinates. An
// element that has not been laid out yet is left out.
base::Json sessionProbeTargets(navo::ui::Context& c, const std::vector<std::string>& texts);

}  // namespace pelko
