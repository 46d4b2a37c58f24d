// What the test probe of the real program reports of the review: the comment root and its draft,
// the notes of the selected session's root with their places, and the selected session's review
// list (layer, layout, rows, cursor, selection), so a whole-program test can follow a comment
// from the diff to the agent's terminal without reading pixels.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace navo::ui {
class Context;
}

namespace pelko {

class Application;

// The texts of the review's controls whose boxes the probe reports (the layer buttons, the
// overlay's text area by its label and its buttons).
const std::vector<std::string>& reviewProbeTexts();

// {"root", "draft": note or null, "text", "notes": [...], "model": {...} or null, "targets":
// {text: [x, y, w, h]}}.
base::Json reviewProbe(Application& app, navo::ui::Context& c);

}  // namespace pelko
