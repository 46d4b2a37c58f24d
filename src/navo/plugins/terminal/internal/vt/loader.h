// Opening a library file and looking up its exported names (dlopen or LoadLibrary).
#pragma once

#include <string>

#include "base/error.h"

namespace navo::plugins::terminal::vt::detail {

// A handle that stays open for the life of the process; errors carry the system's text.
base::Result<void*> OpenLibrary(const std::string& path);
base::Result<void*> Symbol(void* library, const char* name);

// Bit positions of the packed cell, learned from the type description at load.
struct BitField {
  unsigned lsb = 64, width = 0;
  uint64_t Of(uint64_t word) const {
    if (lsb >= 64) return 0;
    uint64_t v = word >> lsb;
    return width >= 64 ? v : (v & ((uint64_t{1} << width) - 1));
  }
};
struct CellBits {
  BitField tag, style, wide, hyperlink, codepoint, palette, r, g, b;
};
extern CellBits g_cell;

// Registers the terminal callbacks of a new terminal (the callbacks are process-wide).
void InstallCallbacks(void* terminalHandle, uint64_t id);

}  // namespace navo::plugins::terminal::vt::detail

namespace navo::plugins::terminal::vt::detail {
// One load attempt without the once-only memory (for tests of failing files).
base::Status TryLoad(const std::string& path);
}  // namespace navo::plugins::terminal::vt::detail
