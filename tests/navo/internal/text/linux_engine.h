// The Linux engine's tests' common pieces: the engine over the tests' font configuration and a
// style shorthand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "navo/internal/text/ftengine.h"

namespace navo::text::testing {

inline std::string DataFile(const std::string& name) {
  const char* src = std::getenv("PELKO_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/data/text/" + name;
}

inline std::unique_ptr<Engine> MakeEngine(const char* conf = "fonts-grey.conf") {
  auto e = newFontconfigEngine(DataFile(conf));
  EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().Message());
  return e ? std::move(*e) : std::make_unique<stubEngine>();
}

inline Style S(std::string family = "", float size = 20, std::string lang = "") {
  Style s;
  s.Family = std::move(family);
  s.Size = size;
  s.Lang = std::move(lang);
  return s;
}

}  // namespace navo::text::testing
