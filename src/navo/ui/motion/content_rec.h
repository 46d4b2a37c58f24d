// The retained record of an element's content transition: the content painted last, the content
// it replaced and the progress between them. Internal to the toolkit and its tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "navo/ui/motion/channel.h"
#include "navo/ui/paint/color.h"

namespace navo::text {
class Layout;
}

namespace navo::ui {

struct SVG;
struct Bitmap;

struct ContentRec {
  uint64_t frame = 0;  // the paint pass that last used the record
  std::string text;    // the content as last painted
  std::shared_ptr<const text::Layout> tl;
  std::shared_ptr<SVG> svg;
  std::shared_ptr<Bitmap> image;
  std::string oldText;  // the content being replaced
  std::shared_ptr<const text::Layout> oldTL;
  std::shared_ptr<SVG> oldSVG;
  std::shared_ptr<Bitmap> oldImg;
  float oldX = 0, oldY = 0;  // the content origin at the change
  Color oldColor;
  Channel k;           // progress from the old content (0) to the new (1)
  bool still = false;  // reduced motion at the change: fading only
};

}  // namespace navo::ui
