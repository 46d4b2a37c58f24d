// A review input for tests: a file's two texts, both sides present, in a layer ("" for none).
#pragma once

#include <string>

#include "oskel/review/review.h"

namespace support {

inline oskel::review::Input ReviewInput(std::string path, std::string oldText, std::string newText,
                                        std::string layer = "") {
  oskel::review::Input in;
  in.Path = std::move(path);
  in.Old = std::move(oldText);
  in.New = std::move(newText);
  in.OldExists = in.NewExists = true;
  in.Layer = std::move(layer);
  return in;
}

}  // namespace support
