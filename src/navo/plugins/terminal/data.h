// Clipboard and drag data handed to a paste: the toolkit's transfer record (items offering
// formats, each with its bytes).
#pragma once

#include <string_view>

#include "navo/transfer/transfer.h"

namespace navo::plugins::terminal {

using Data = navo::transfer::Data;
using navo::transfer::TextData;

// The toolkit's file-list format (file URLs, one per line).
inline constexpr std::string_view kFileListFormat = navo::transfer::kFileList;

}  // namespace navo::plugins::terminal
