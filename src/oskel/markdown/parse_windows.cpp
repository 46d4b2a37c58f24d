// The Windows build carries no cmark-gfm yet: a preview says so instead of showing a wrong
// rendering, and the source stays editable.
#include "oskel/markdown/markdown.h"

namespace oskel::markdown {

std::shared_ptr<Preview> Parse(std::string_view, const std::string& path, const std::string& root,
                               const Preview*, const StillCurrent&) {
  auto pv = std::make_shared<Preview>();
  pv->path = path;
  pv->root = root;
  Block b;
  Inline run;
  run.text = "Markdown preview: not supported on this platform";
  run.raw = true;
  b.runs.push_back(std::move(run));
  pv->blocks.push_back(std::move(b));
  return pv;
}

}  // namespace oskel::markdown
