// What one window knows of the drags coming in from the platform (data drags and file drags) and
// of its own drop targets: the platform drag over the window and the engine's copy of it, the
// elements a data drag and a file drag are over, the drop formats last sent to the host, and the
// scratch hit chain of the drag steps (input/data_drags.cpp, input/drags.cpp, input/drops.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/transfer/transfer.h"

namespace navo::ui {

struct Engine;
struct State;

struct DropState {
  explicit DropState(Engine& engine) : rt(engine) {}
  Engine& rt;

  platform::DataDragEvent* incoming = nullptr;           // the platform drag over the window
  std::optional<platform::DataDragEvent> incomingEvent;  // the engine's copy that incoming points to
  uint64_t dataOver = 0;                                 // the element that drag is over
  uint64_t dropOver = 0;                                 // the file-drop target under a file drag
  std::vector<transfer::Format> dropFormats;             // the list last sent to the host
  std::vector<std::string_view> dropScratch;             // the next one, as views
  uint64_t dataTargetsAt = 0;       // the last frame in which an element declared a data drop target
  std::vector<uint64_t> dragChain;  // scratch hit chain of the drag steps

  // File drags (a position, or -1, -1 when the drag left) and drops; true when taken.
  bool fileDrag(float x, float y);
  bool fileDrop(const std::vector<std::string>& files, float x, float y);
  // The innermost enabled file-drop target at (x, y); 0 for none.
  uint64_t fileTarget(float x, float y);
  // Data drags from the platform: over the window, gone, dropped; true when taken.
  bool dragOver(platform::DataDragEvent* d, float x, float y);
  void clearOver();
  bool drop(platform::DataDragEvent* d, float x, float y);
  // The element taking a native drag at (x, y); fills the event's Operation and Formats.
  State* targetAt(platform::DataDragEvent* ev, float x, float y);
  // The frame step: sends the drop targets' formats to the host when they changed.
  void syncFormats();
  // The engine closes: every drag ends.
  void cancelAll();
};

}  // namespace navo::ui
