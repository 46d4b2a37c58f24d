// Conversions between the public handles and the library's objects.
#pragma once

#include <cstring>

#include "vtlib/ghostty_vt.h"
#include "vtlib/terminal.h"

namespace vtlib {

inline Terminal* AsTerminal(GhosttyTerminal h) { return reinterpret_cast<Terminal*>(h); }
inline GhosttyTerminal AsHandle(Terminal* t) { return reinterpret_cast<GhosttyTerminal>(t); }

// Copies a caller's size-prefixed record into a full local one: fields past the caller's size
// keep their zero values.
template <typename T>
T ReadRecord(const T* in) {
  T out{};
  if (!in) return out;
  size_t n = in->size < sizeof(T) ? in->size : sizeof(T);
  std::memcpy(&out, in, n);
  out.size = sizeof(T);
  return out;
}

}  // namespace vtlib
