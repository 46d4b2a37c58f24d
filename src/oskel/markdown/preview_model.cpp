// The parts of a preview that do not depend on the Markdown parser.
#include "oskel/markdown/markdown.h"

namespace oskel::markdown {

std::string Preview::Text() const {
  std::string out;
  for (const Block& b : blocks) {
    for (const Inline& r : b.Runs()) out += r.text;
    for (const auto& cell : b.cells) {
      for (const Inline& r : cell) out += r.text;
    }
    out += "\n";
  }
  return out;
}

void Preview::KeepPosition(const Preview* previous) {
  if (previous == nullptr) return;
  list = previous->list;
  scroll = previous->scroll;
  measure = previous->measure;
  measured = previous->measured;
  viewportW = previous->viewportW;
}

}  // namespace oskel::markdown
