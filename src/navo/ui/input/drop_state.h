// What one window knows of the drags coming in from the platform (data drags and file drags) and
// of its own drop targets: the platform drag over the window and the engine's copy of it, the
// elements a data drag and a file drag are over, the drop formats last sent to the host, and the
// scratch hit chain of the drag steps (input/data_drags.cpp, input/drags.cpp, input/drops.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/transfer/transfer.h"

namespace navo::ui {

struct DropState {
  platform::DataDragEvent* incoming = nullptr;           // the platform drag over the window
  std::optional<platform::DataDragEvent> incomingEvent;  // the engine's copy that incoming points to
  uint64_t dataOver = 0;                                 // the element that drag is over
  uint64_t dropOver = 0;                                 // the file-drop target under a file drag
  std::vector<transfer::Format> dropFormats;             // the list last sent to the host
  std::vector<std::string_view> dropScratch;             // the next one, as views
  uint64_t dataTargetsAt = 0;       // the last frame in which an element declared a data drop target
  std::vector<uint64_t> dragChain;  // scratch hit chain of the drag steps
};

}  // namespace navo::ui
