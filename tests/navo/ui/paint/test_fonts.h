// A Linux text engine over the test fonts only (tests/data/text/fonts-bgr.conf, which asks for
// BGR subpixel masks), for the tests that lay out and draw real text.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "navo/internal/text/ftengine.h"
#include "navo/internal/text/system.h"
#include "png_io.h"

namespace navo::ui::testing {

inline std::unique_ptr<text::Engine> TestEngine() {
  auto e = text::newFontconfigEngine(raster::testing::SourceDir() + "/tests/data/text/fonts-bgr.conf");
  EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().Message());
  return e ? std::move(*e) : std::make_unique<text::stubEngine>();
}

}  // namespace navo::ui::testing
