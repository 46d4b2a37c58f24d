// Clipboard and drag data handed to a paste: a list of representations, each a format (a MIME
// type or a private toolkit format) and its bytes. A minimal record until the toolkit's
// transfer package provides its own `Data`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace navo::plugins::terminal {

struct Data {
  struct Item {
    std::string Format;
    std::string Bytes;
  };
  std::vector<Item> Items;

  // The formats in order.
  std::vector<std::string> Formats() const;
  // The bytes of a format; "transfer: representation unavailable" when the data has none.
  base::Result<std::string> Read(std::string_view format) const;
};

// One "text/plain" item.
Data TextData(std::string text);

// The toolkit's file-list format (file URLs, one per line).
inline constexpr std::string_view kFileListFormat = "application/x-navo-file-list";

}  // namespace navo::plugins::terminal
