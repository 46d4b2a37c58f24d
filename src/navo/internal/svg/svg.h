// A compiled SVG document: parsed once, immutable, drawn any number of times at any size from any
// thread. The package reads untrusted bytes and does no input or output at all: references into
// other files, entities and external document types are never expanded, opened or fetched, and
// every kind of nesting, element count, style matching and drawing work is bounded.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace navo::svg {

struct DocData;

// An 8-bit colour, not premultiplied.
struct Color8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A drawing target: 8-bit premultiplied RGBA pixels. Bounds are [minX, maxX) x [minY, maxY);
// pixel (x, y) starts at byte (y - minY) * stride + (x - minX) * 4.
struct Target {
  uint8_t* pix = nullptr;
  int64_t stride = 0;
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
};

class Doc {
 public:
  Doc() = default;
  // The document's intrinsic size in user units (never negative).
  std::pair<double, double> Size() const;
  // Whether some paint takes the colour supplied when drawing.
  bool UsesCurrentColor() const;
  // Fits the view box into the whole target (honouring preserveAspectRatio unless stretch) and
  // draws over what the target holds.
  void Draw(const Target& dst, Color8 current, bool stretch) const;
  // Fits the document into a bw x bh box centred on the target's centre, turned by deg degrees
  // (clockwise on a y-down image).
  void DrawRotated(const Target& dst, Color8 current, double bw, double bh, double deg) const;

  const DocData* Data() const { return d_.get(); }
  explicit Doc(std::shared_ptr<const DocData> d) : d_(std::move(d)) {}

 private:
  std::shared_ptr<const DocData> d_;
};

// Reads a document. Errors: "svg: <reader error>", "svg: too many elements",
// "svg: no svg element", "svg: too many style declarations".
base::Result<Doc> Parse(std::string_view bytes);

}  // namespace navo::svg
