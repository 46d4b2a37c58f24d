#include "navo/ui/element/inner_text.h"

#include "navo/ui/frame/engine.h"

namespace navo::ui {

namespace {

void collect(const Node* n, std::string& out) {
  if (n == nullptr || (n->flags & flagInvisible) != 0) return;
  if (n->kind == kindText && !n->text.empty()) {
    if (!out.empty()) out += ' ';
    out += n->text;
    return;
  }
  for (const Node* c = n->first; c != nullptr; c = c->next) collect(c, out);
}

}  // namespace

std::string innerText(const Node* n) {
  std::string out;
  collect(n, out);
  return out;
}

}  // namespace navo::ui
