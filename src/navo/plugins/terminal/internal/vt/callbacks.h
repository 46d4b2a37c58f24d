// The process-wide library callbacks and the map from userdata id to VT terminal.
#pragma once

#include <cstdint>

#include "navo/plugins/terminal/internal/vt/vt.h"
#include "vtlib/ghostty_vt.h"

namespace navo::plugins::terminal::vt {

struct Callbacks {
  // A new id (never reused) mapped to the terminal.
  static uint64_t Register(Terminal* t);
  static void Forget(uint64_t id);
  // The terminal of an id, or null; the map lock is released before the caller acts.
  static Terminal* Of(void* userdata);

  static uintptr_t WritePty(GhosttyTerminal, void* ud, const uint8_t* data, size_t len);
  static uintptr_t Bell(GhosttyTerminal, void* ud);
  static uintptr_t Title(GhosttyTerminal, void* ud);
  static uintptr_t Pwd(GhosttyTerminal, void* ud);
  static uintptr_t Hold(GhosttyTerminal, void* ud, bool hold);
  static uintptr_t Size(GhosttyTerminal, void* ud, GhosttySizeReportSize* out);
  static uintptr_t Scheme(GhosttyTerminal, void* ud, uint32_t* dark);
  static uintptr_t Attributes(GhosttyTerminal, void* ud, GhosttyDeviceAttributes* out);
  static uintptr_t ClipWrite(GhosttyTerminal, void* ud, const GhosttyClipboardWrite* req);
  static uintptr_t ClipRead(GhosttyTerminal, void* ud, const GhosttyClipboardRead* req);
  static uintptr_t Notification(GhosttyTerminal, void* ud, const GhosttyTerminalDesktopNotification* n);
  static uintptr_t Progress(GhosttyTerminal, void* ud, const GhosttyTerminalProgressReport* p);
  static size_t PasteRead(void* ud, GhosttyString mime, size_t offset, uint8_t* buf, size_t cap);
};

}  // namespace navo::plugins::terminal::vt
