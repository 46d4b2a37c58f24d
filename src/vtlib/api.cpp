// The terminal functions of the C interface: creation, options, queries, writing, the viewport.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "vtlib/handles.h"
#include "vtlib/terminal.h"

namespace vtlib {

// Lets a host program create, configure, query and scroll a terminal through plain C functions.
// Each handle is a Terminal pointer in disguise: the C functions check their arguments, turn the
// handle back into the object and call the matching method, and those that may run out of memory
// turn std::bad_alloc into a result code or drop the work. SetOption and Get share one pattern,
// where a number picks the field and also fixes the type behind the void pointer, so the caller
// must pass exactly that type. Changes that affect the whole view raise viewport_moved.
GhosttyResult Terminal::SetOption(uint32_t option, const void* value) {
  // For callbacks the value is the function pointer itself, not a pointer to one. The cast takes
  // its type from the slot, so a function of the wrong signature is not noticed here. Null clears
  // the slot.
  auto fn = [&](auto& slot) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(const_cast<void*>(value));
    return GHOSTTY_SUCCESS;
  };
  switch (option) {
    case GHOSTTY_TERMINAL_OPT_USERDATA: cb.userdata = const_cast<void*>(value); return GHOSTTY_SUCCESS;
    case GHOSTTY_TERMINAL_OPT_WRITE_PTY: return fn(cb.write_pty);
    case GHOSTTY_TERMINAL_OPT_BELL: return fn(cb.bell);
    case GHOSTTY_TERMINAL_OPT_TITLE_CHANGED: return fn(cb.title_changed);
    case GHOSTTY_TERMINAL_OPT_SIZE: return fn(cb.size);
    case GHOSTTY_TERMINAL_OPT_COLOR_SCHEME: return fn(cb.color_scheme);
    case GHOSTTY_TERMINAL_OPT_DEVICE_ATTRIBUTES: return fn(cb.device_attributes);
    case GHOSTTY_TERMINAL_OPT_PWD_CHANGED: return fn(cb.pwd_changed);
    case GHOSTTY_TERMINAL_OPT_CLIPBOARD_WRITE: return fn(cb.clipboard_write);
    case GHOSTTY_TERMINAL_OPT_CLIPBOARD_READ: return fn(cb.clipboard_read);
    case GHOSTTY_TERMINAL_OPT_NOTIFICATION: return fn(cb.notification);
    case GHOSTTY_TERMINAL_OPT_PROGRESS: return fn(cb.progress);
    case GHOSTTY_TERMINAL_OPT_RENDER_HOLD: return fn(cb.render_hold);
    case GHOSTTY_TERMINAL_OPT_FOREGROUND:
      if (!value) return GHOSTTY_INVALID_VALUE;
      // The current and the default colour are set together, so a later return to the default
      // gives this colour too.
      fg_ = default_fg_ = *static_cast<const GhosttyColorRgb*>(value);
      viewport_moved = true;
      return GHOSTTY_SUCCESS;
    case GHOSTTY_TERMINAL_OPT_BACKGROUND:
      if (!value) return GHOSTTY_INVALID_VALUE;
      bg_ = default_bg_ = *static_cast<const GhosttyColorRgb*>(value);
      viewport_moved = true;
      return GHOSTTY_SUCCESS;
    case GHOSTTY_TERMINAL_OPT_CURSOR_COLOR:
      // Null is allowed here, unlike for the foreground and background: it means that no cursor
      // colour is set. The old colour value stays behind but has_cursor_color_ is false.
      has_cursor_color_ = default_has_cursor_color_ = value != nullptr;
      if (value) cursor_color_ = default_cursor_color_ = *static_cast<const GhosttyColorRgb*>(value);
      viewport_moved = true;
      return GHOSTTY_SUCCESS;
    case GHOSTTY_TERMINAL_OPT_PALETTE:
      // The value must point to a full palette, since the whole array is copied. Null brings back
      // the built-in one.
      if (value) std::memcpy(default_palette_.colors, value, sizeof default_palette_.colors);
      else default_palette_ = DefaultPalette();
      palette_ = default_palette_;
      viewport_moved = true;
      return GHOSTTY_SUCCESS;
    case GHOSTTY_TERMINAL_OPT_IMAGE_STORAGE_LIMIT:
      // Images are not kept; any limit is accepted.
      return GHOSTTY_SUCCESS;
    case GHOSTTY_TERMINAL_OPT_SELECTION: {
      if (!value) {
        selection.active = false;
        return GHOSTTY_SUCCESS;
      }
      GhosttySelection s = ReadRecord(static_cast<const GhosttySelection*>(value));
      uint64_t a, b;
      // A selection end names its row by pointer, and FindRow turns that into a row number. Both
      // ends must be found before anything is stored, so a rejected call leaves the old selection
      // as it was.
      if (!s.start.node || !s.end.node || !FindRow(static_cast<Row*>(s.start.node), &a) ||
          !FindRow(static_cast<Row*>(s.end.node), &b))
        return GHOSTTY_INVALID_VALUE;
      selection.active = true;
      // Columns past the edge are pulled in to the last one: x 200 on an 80-column screen becomes
      // 79. The ends are stored in the order given, so the start may lie after the end.
      selection.start = AbsPoint{a, std::min<int>(s.start.x, cols_ - 1)};
      selection.end = AbsPoint{b, std::min<int>(s.end.x, cols_ - 1)};
      selection.rectangle = s.rectangle;
      return GHOSTTY_SUCCESS;
    }
    case GHOSTTY_TERMINAL_OPT_CURSOR_STYLE:
      if (!value) return GHOSTTY_INVALID_VALUE;
      if (*static_cast<const uint32_t*>(value) > 3) return GHOSTTY_INVALID_VALUE;
      cursor_style_ = default_cursor_style_ = *static_cast<const uint32_t*>(value);
      return GHOSTTY_SUCCESS;
    case GHOSTTY_TERMINAL_OPT_CURSOR_BLINK:
      if (!value) return GHOSTTY_INVALID_VALUE;
      default_cursor_blink_ = *static_cast<const bool*>(value);
      return GHOSTTY_SUCCESS;
    case GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT:
      if (!value) return GHOSTTY_INVALID_VALUE;
      // The clamp matters where size_t is narrower than 64 bits: a huge limit becomes the largest
      // size_t and does not wrap to a small one. Pruning follows at once, so a lowered limit takes
      // effect without waiting for new output.
      scrollback_limit_ = size_t(std::min<uint64_t>(*static_cast<const uint64_t*>(value), SIZE_MAX));
      PruneHistory();
      viewport_moved = true;
      return GHOSTTY_SUCCESS;
    case GHOSTTY_TERMINAL_OPT_MODE_DEFAULT:
    case GHOSTTY_TERMINAL_OPT_MODE: {
      if (!value) return GHOSTTY_INVALID_VALUE;
      auto m = *static_cast<const GhosttyTerminalModeConfig*>(value);
      // This check is what allows the lookups below to be dereferenced without a test, as
      // ModeKnown asks the same two tables.
      if (!ModeKnown(m.mode)) return GHOSTTY_INVALID_VALUE;
      // Setting a default also falls through to SetMode, so it changes the running terminal as
      // well as the value kept in mode_defaults_.
      if (option == GHOSTTY_TERMINAL_OPT_MODE_DEFAULT) {
        if (m.mode & GHOSTTY_MODE_ANSI) mode_defaults_.Set(*KnownAnsiMode(m.mode & 0x7FFF), m.value);
        else mode_defaults_.Set(*KnownDecMode(m.mode), m.value);
      }
      // Goes through SetMode and not straight to the flags, because DEC modes have side effects
      // such as switching the screen or moving the cursor.
      SetMode(m.mode, m.value);
      return GHOSTTY_SUCCESS;
    }
    case GHOSTTY_TERMINAL_OPT_TERMINFO_NAME: {
      if (!value) return GHOSTTY_INVALID_VALUE;
      auto s = *static_cast<const GhosttyString*>(value);
      // A null pointer is accepted only with length zero, which sets an empty name. 256 bytes is
      // the longest name taken.
      if (s.len > 256 || (!s.ptr && s.len)) return GHOSTTY_INVALID_VALUE;
      terminfo_name_.assign(reinterpret_cast<const char*>(s.ptr), s.len);
      return GHOSTTY_SUCCESS;
    }
    case GHOSTTY_TERMINAL_OPT_RESIZE_PULL_BACK:
      if (!value) return GHOSTTY_INVALID_VALUE;
      resize_pull_back_ = *static_cast<const bool*>(value);
      return GHOSTTY_SUCCESS;
    default: return GHOSTTY_INVALID_VALUE;
  }
}

// The width written to out depends on data, from a bool to a whole struct, and nothing here can
// check it. An unknown number returns an error and leaves out untouched.
GhosttyResult Terminal::Get(uint32_t data, void* out) {
  if (!out) return GHOSTTY_INVALID_VALUE;
  const Screen& s = Active();
  switch (data) {
    case GHOSTTY_TERMINAL_DATA_COLUMNS: *static_cast<uint16_t*>(out) = uint16_t(cols_); return 0;
    case GHOSTTY_TERMINAL_DATA_ROWS: *static_cast<uint16_t*>(out) = uint16_t(rows_); return 0;
    case GHOSTTY_TERMINAL_DATA_CURSOR_X: *static_cast<uint16_t*>(out) = uint16_t(s.cursor.x); return 0;
    case GHOSTTY_TERMINAL_DATA_CURSOR_Y: *static_cast<uint16_t*>(out) = uint16_t(s.cursor.y); return 0;
    case GHOSTTY_TERMINAL_DATA_CURSOR_PENDING_WRAP: *static_cast<bool*>(out) = s.cursor.pending_wrap; return 0;
    case GHOSTTY_TERMINAL_DATA_ACTIVE_SCREEN: *static_cast<uint32_t*>(out) = alt_active_ ? 1 : 0; return 0;
    case GHOSTTY_TERMINAL_DATA_KITTY_KEYBOARD_FLAGS: *static_cast<uint32_t*>(out) = KittyFlags(); return 0;
    case GHOSTTY_TERMINAL_DATA_SCROLLBAR: {
      auto* sb = static_cast<GhosttyTerminalScrollbar*>(out);
      // With 100 history rows and a 24-row screen, total is 124 and len is 24. Rows already pruned
      // are taken off the offset, since total does not count them either.
      sb->total = s.history.size() + uint64_t(rows_);
      sb->offset = ViewportTop() - s.pruned;
      sb->len = uint64_t(rows_);
      return 0;
    }
    case GHOSTTY_TERMINAL_DATA_MOUSE_TRACKING:
      *static_cast<bool*>(out) = MouseTracking() != GHOSTTY_MOUSE_TRACKING_NONE;
      return 0;
    // The string is borrowed, not copied: it points into title_ and holds only until the title
    // changes or the terminal is freed. The working directory below works the same way.
    case GHOSTTY_TERMINAL_DATA_TITLE:
      *static_cast<GhosttyString*>(out) = GhosttyString{reinterpret_cast<const uint8_t*>(title_.data()), title_.size()};
      return 0;
    case GHOSTTY_TERMINAL_DATA_PWD:
      *static_cast<GhosttyString*>(out) = GhosttyString{reinterpret_cast<const uint8_t*>(pwd_.data()), pwd_.size()};
      return 0;
    // History is read from the primary screen even while the alternate screen is showing.
    case GHOSTTY_TERMINAL_DATA_SCROLLBACK_BYTES: *static_cast<uint64_t*>(out) = primary_.history_bytes; return 0;
    case GHOSTTY_TERMINAL_DATA_DROPPED_LINKS: *static_cast<uint64_t*>(out) = dropped_links_; return 0;
    // The alternate screen counts as being at the bottom, because ScrollViewport refuses to move
    // it.
    case GHOSTTY_TERMINAL_DATA_VIEWPORT_AT_BOTTOM:
      *static_cast<bool*>(out) = alt_active_ || scroll_back_ == 0;
      return 0;
    case GHOSTTY_TERMINAL_DATA_MODE: {
      auto* m = static_cast<GhosttyTerminalModeConfig*>(out);
      // The record is read and written: the caller fills in mode, and value comes back.
      if (!ModeKnown(m->mode)) return GHOSTTY_INVALID_VALUE;
      m->value = Mode(m->mode);
      return 0;
    }
    case GHOSTTY_TERMINAL_DATA_MOUSE_SHAPE: *static_cast<uint32_t*>(out) = mouse_shape_; return 0;
    default: return GHOSTTY_INVALID_VALUE;
  }
}

// The position is kept as scroll_back_, the number of rows above the bottom: 0 is the live screen
// and the history size is the very top. Every branch keeps it within that range.
void Terminal::ScrollViewport(const GhosttyTerminalScrollViewport& s) {
  if (alt_active_) return;
  uint64_t hist = primary_.history.size();
  uint64_t before = scroll_back_;
  switch (s.tag) {
    case GHOSTTY_TERMINAL_SCROLL_VIEWPORT_TOP: scroll_back_ = hist; break;
    case GHOSTTY_TERMINAL_SCROLL_VIEWPORT_BOTTOM: scroll_back_ = 0; break;
    case GHOSTTY_TERMINAL_SCROLL_VIEWPORT_DELTA: {
      int64_t d = s.value.delta;
      // Negating the smallest int64 would overflow, so one is added before the negation and again
      // after it: -3 gives 2, then 3 rows up. A positive delta moves down and stops at 0 without
      // wrapping below it.
      if (d < 0) scroll_back_ = std::min<uint64_t>(hist, scroll_back_ + uint64_t(-(d + 1)) + 1);
      else scroll_back_ = uint64_t(d) >= scroll_back_ ? 0 : scroll_back_ - uint64_t(d);
      break;
    }
    // Rows count from the oldest one kept: with 100 history rows, row 30 gives a scroll_back_ of
    // 70, and row 100 or more gives the bottom.
    case GHOSTTY_TERMINAL_SCROLL_VIEWPORT_ROW: scroll_back_ = hist - std::min<uint64_t>(s.value.row, hist); break;
    default: return;
  }
  if (scroll_back_ != before) viewport_moved = true;
}

}  // namespace vtlib

using namespace vtlib;

extern "C" {

GHOSTTY_API GhosttyResult ghostty_terminal_new(const GhosttyAllocator* allocator, GhosttyTerminal* out, uint16_t columns, uint16_t rows) {
  // Custom allocators are not supported, so the argument must be null.
  if (allocator || !out || columns == 0 || rows == 0) return GHOSTTY_INVALID_VALUE;
  // Widened to size_t before multiplying, so the product is not formed in int.
  if (size_t(columns) * rows > kMaxCells) return GHOSTTY_LIMIT_EXCEEDED;
  Terminal* t = nullptr;
  try {
    t = new Terminal(columns, rows);
  } catch (const std::bad_alloc&) {
    return GHOSTTY_OUT_OF_MEMORY;
  }
  // The terminal keeps its own handle because its callbacks pass it back to the host.
  t->handle = AsHandle(t);
  *out = t->handle;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_terminal_free(GhosttyTerminal terminal) { delete AsTerminal(terminal); }

GHOSTTY_API void ghostty_terminal_reset(GhosttyTerminal terminal) {
  if (terminal) AsTerminal(terminal)->FullReset();
}

GHOSTTY_API GhosttyResult ghostty_terminal_resize(GhosttyTerminal terminal, uint16_t columns, uint16_t rows, uint32_t cell_width, uint32_t cell_height) {
  if (!terminal) return GHOSTTY_INVALID_VALUE;
  try {
    return AsTerminal(terminal)->Resize(columns, rows, cell_width, cell_height);
  } catch (const std::bad_alloc&) {
    return GHOSTTY_OUT_OF_MEMORY;
  }
}

// Some options allocate, such as the terminfo name, hence the catch.
GHOSTTY_API GhosttyResult ghostty_terminal_set(GhosttyTerminal terminal, uint32_t option, const void* value) {
  if (!terminal) return GHOSTTY_INVALID_VALUE;
  try {
    return AsTerminal(terminal)->SetOption(option, value);
  } catch (const std::bad_alloc&) {
    return GHOSTTY_OUT_OF_MEMORY;
  }
}

GHOSTTY_API GhosttyResult ghostty_terminal_get(GhosttyTerminal terminal, uint32_t data, void* out) {
  if (!terminal) return GHOSTTY_INVALID_VALUE;
  return AsTerminal(terminal)->Get(data, out);
}

GHOSTTY_API void ghostty_terminal_vt_write(GhosttyTerminal terminal, const uint8_t* data, size_t len) {
  if (!terminal || !data || !len) return;
  // No exception may cross the C interface; memory exhaustion drops the rest of this write.
  try {
    AsTerminal(terminal)->Write(data, len);
  } catch (const std::bad_alloc&) {
  }
}

GHOSTTY_API GhosttyResult ghostty_terminal_compress(GhosttyTerminal terminal, uint32_t flags, uint32_t* status) {
  (void)flags;
  if (!terminal) return GHOSTTY_INVALID_VALUE;
  // Rows are stored compactly as they scroll off; there is nothing further to compress.
  if (status) *status = 0;
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API GhosttyResult ghostty_terminal_compression_activity(GhosttyTerminal terminal, uint64_t* counter) {
  if (!terminal || !counter) return GHOSTTY_INVALID_VALUE;
  *counter = 0;
  // The counter never moves, so a host that polls it sees no compression activity.
  return GHOSTTY_SUCCESS;
}

GHOSTTY_API void ghostty_terminal_scroll_viewport(GhosttyTerminal terminal, GhosttyTerminalScrollViewport scroll) {
  if (terminal) AsTerminal(terminal)->ScrollViewport(scroll);
}

GHOSTTY_API GhosttyResult ghostty_terminal_paste(GhosttyTerminal terminal, const GhosttyPaste* paste, bool* delivered) {
  if (!terminal || !paste || !delivered) return GHOSTTY_INVALID_VALUE;
  // Works on a copy taken through ReadRecord and not on the caller's struct directly.
  GhosttyPaste p = ReadRecord(paste);
  return AsTerminal(terminal)->Paste(p, delivered);
}

GHOSTTY_API void ghostty_free(const GhosttyAllocator* allocator, uint8_t* ptr, size_t len) {
  (void)allocator;
  (void)len;
  // The pointer must come from malloc or a relative, not from new. Null does nothing.
  std::free(ptr);
}

}  // extern "C"
