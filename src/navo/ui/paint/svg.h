// SVG documents of the toolkit: icons (single-colour masks tinted when drawn) and pictures (drawn
// in their own colours and cached per window). Both are drawn by the framework's SVG engine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "navo/internal/scene/scene.h"
#include "navo/internal/svg/svg.h"
#include "navo/internal/text/system.h"

namespace navo::ui {

// A parsed SVG document, shared and immutable.
struct SVG {
  svg::Doc doc;
  uint64_t id = 0;  // process-wide unique, from 1; names the document in icon mask keys
  float w = 0, h = 0;
  std::pair<float, float> Size() const { return {w, h}; }
};

// Parses and compiles a document; the engine's error is returned unchanged.
base::Result<std::shared_ptr<SVG>> ParseSVG(std::string_view bytes);
// As ParseSVG, aborting with "ui: <error>" on failure; for documents built into the program.
std::shared_ptr<SVG> MustParseSVG(std::string_view bytes);

// An icon's rotation normalised to [0, 360) in steps of 1/16 degree.
float iconRotation(float degrees);
// The canvas an icon of w x h device pixels turned by a normalised rotation is rendered into:
// centred on whole pixels with at least one pixel to spare on each side.
std::pair<int, int> iconCanvas(int w, int h, float rotation);
// The 64-bit key of an icon mask (document, size and rotation), seeded once per process.
uint64_t iconMaskKey(uint64_t svgID, int w, int h, float rotation);

// The scratch of one window for icon masks and pictures.
struct SvgScratch {
  std::vector<uint8_t> canvas;  // RGBA, premultiplied
  std::vector<uint8_t> mask;
  // Renders the icon into a cw x ch coverage mask: opaque black, fitted into a w x h box centred
  // on the canvas and turned by rotation degrees (filling the canvas when not turned).
  text::MaskPicture rasterizeIcon(const SVG& s, int w, int h, int cw, int ch, float rotation);

  // The picture cache.
  struct PictureKey {
    const SVG* s = nullptr;
    int w = 0, h = 0;
    uint32_t color = 0;  // RGBA of the current colour when the document uses it, else 0
    bool stretch = false;
    auto tie() const { return std::tie(s, w, h, color, stretch); }
    bool operator<(const PictureKey& o) const { return tie() < o.tie(); }
  };
  struct CachedPicture {
    std::shared_ptr<scene::Image> img;
    std::shared_ptr<const SVG> keep;  // the document stays alive while its picture is cached
    uint64_t used = 0;
  };
  std::map<PictureKey, CachedPicture> pictures;
  // The cached picture for a key, rendered when missing (reusing the storage of a picture of the
  // same document, size and stretch that this frame does not show).
  std::shared_ptr<scene::Image> Picture(const std::shared_ptr<const SVG>& s, const PictureKey& k,
                                        uint64_t frame);
  // Drops pictures not used for more than 30 frames.
  void Evict(uint64_t frame);
};

}  // namespace navo::ui
