// The sessions' controls as the test probe reports them: the boxes of the last layout of the
// elements a whole-program test clicks.
#include "workbench/sessions/sessions_probe.h"

#include <algorithm>

#include "navo/ui/element/element.h"
#include "navo/ui/frame/engine.h"
#include "navo/ui/frame/node.h"

namespace pelko {

namespace ui = navo::ui;

const std::vector<std::string>& sessionProbeTexts() {
  static const std::vector<std::string> texts = {
      "New isolated session",
      "Claude Code",
      "Codex",
      "Custom",
      "Launch agent",
      "Save command",
      "Cancel config",
      "Preview group revert",
      "Undo last operation",
      // The confirmation bar's count, matched by its end.
      "* files · recovery checkpoint will be saved",
      "Confirm · no external writers",
      "Cancel",
      "Open shell",
  };
  return texts;
}

namespace {

base::Json box(const ui::Node* n) {
  ui::Rect r = n->LayoutBounds();
  return base::Json::array({r.X, r.Y, r.W, r.H});
}

bool placed(const ui::Node* n) {
  ui::Rect r = n->LayoutBounds();
  return r.W > 0 && r.H > 0;
}

void walk(const ui::Node* n, const std::vector<std::string>& texts, base::Json& targets, base::Json& inputs) {
  if (placed(n)) {
    for (const std::string* s : {&n->text, &n->label()}) {
      if (s->empty() || targets.contains(*s)) continue;
      for (const std::string& t : texts) {
        bool ends = t.starts_with('*') && s->ends_with(std::string_view(t).substr(1));
        if (t == *s || ends) {
          targets[*s] = box(n);
          break;
        }
      }
    }
    if ((n->flags & ui::flagEditable) != 0) inputs.push_back(box(n));
  }
  // A subtree kept whole holds its children of the last frame until its commit links them.
  const ui::Node* first = n->first != nullptr ? n->first : ui::keptChildren(n);
  for (const ui::Node* k = first; k != nullptr; k = k->next) walk(k, texts, targets, inputs);
}

}  // namespace

base::Json sessionProbeTargets(ui::Context& c, const std::vector<std::string>& texts) {
  base::Json targets = base::Json::object();
  base::Json inputs = base::Json::array();
  ui::Engine* rt = c.runtime();
  if (rt != nullptr && rt->build.root != nullptr) walk(rt->build.root, texts, targets, inputs);
  return {{"targets", targets}, {"inputs", inputs}};
}

}  // namespace pelko
