// The binding's table of libghostty-vt functions: every exported name the binding resolves, in
// the order they are looked up (which decides the missing name a failed load reports), and typed
// access to the process-wide slots that hold their addresses.
#pragma once

#include "navo/plugins/terminal/internal/vt/vt.h"
#include "vtlib/ghostty_vt.h"

#define NAVO_VT_FUNCTIONS(X)                   \
  X(ghostty_terminal_new)                      \
  X(ghostty_terminal_free)                     \
  X(ghostty_terminal_reset)                    \
  X(ghostty_terminal_resize)                   \
  X(ghostty_terminal_set)                      \
  X(ghostty_terminal_get)                      \
  X(ghostty_terminal_vt_write)                 \
  X(ghostty_terminal_compress)                 \
  X(ghostty_terminal_compression_activity)     \
  X(ghostty_terminal_scroll_viewport)          \
  X(ghostty_terminal_grid_ref)                 \
  X(ghostty_render_state_new)                  \
  X(ghostty_render_state_free)                 \
  X(ghostty_render_state_begin_update)         \
  X(ghostty_render_state_end_update)           \
  X(ghostty_render_state_clean)                \
  X(ghostty_render_state_get)                  \
  X(ghostty_render_state_row_iterator_new)     \
  X(ghostty_render_state_row_iterator_free)    \
  X(ghostty_render_state_row_iterator_next)    \
  X(ghostty_render_state_row_get)              \
  X(ghostty_render_state_row_cells_new)        \
  X(ghostty_render_state_row_cells_free)       \
  X(ghostty_render_state_row_cells_select)     \
  X(ghostty_render_state_row_cells_get)        \
  X(ghostty_key_encoder_new)                   \
  X(ghostty_key_encoder_free)                  \
  X(ghostty_key_encoder_setopt)                \
  X(ghostty_key_encoder_setopt_from_terminal)  \
  X(ghostty_key_encoder_encode)                \
  X(ghostty_key_event_new)                     \
  X(ghostty_key_event_free)                    \
  X(ghostty_key_event_set_action)              \
  X(ghostty_key_event_set_key)                 \
  X(ghostty_key_event_set_mods)                \
  X(ghostty_key_event_set_consumed_mods)       \
  X(ghostty_key_event_set_composing)           \
  X(ghostty_key_event_set_utf8)                \
  X(ghostty_key_event_set_unshifted_codepoint) \
  X(ghostty_mouse_encoder_new)                 \
  X(ghostty_mouse_encoder_free)                \
  X(ghostty_mouse_encoder_setopt)              \
  X(ghostty_mouse_encoder_setopt_from_terminal) \
  X(ghostty_mouse_encoder_reset)               \
  X(ghostty_mouse_encoder_encode)              \
  X(ghostty_mouse_event_new)                   \
  X(ghostty_mouse_event_free)                  \
  X(ghostty_mouse_event_set_action)            \
  X(ghostty_mouse_event_set_button)            \
  X(ghostty_mouse_event_clear_button)          \
  X(ghostty_mouse_event_set_mods)              \
  X(ghostty_mouse_event_set_position)          \
  X(ghostty_focus_encode)                      \
  X(ghostty_paste_encode)                      \
  X(ghostty_terminal_paste)                    \
  X(ghostty_paste_is_safe)                     \
  X(ghostty_free)                              \
  X(ghostty_selection_gesture_new)             \
  X(ghostty_selection_gesture_free)            \
  X(ghostty_selection_gesture_reset)           \
  X(ghostty_selection_gesture_get)             \
  X(ghostty_selection_gesture_event_new)       \
  X(ghostty_selection_gesture_event_free)      \
  X(ghostty_selection_gesture_event_set)       \
  X(ghostty_selection_gesture_event)           \
  X(ghostty_terminal_select_all)               \
  X(ghostty_terminal_selection_format_alloc)   \
  X(ghostty_grid_ref_hyperlink_uri)            \
  X(ghostty_grid_ref_graphemes)                \
  X(ghostty_grid_ref_cell)                     \
  X(ghostty_type_json)                         \
  X(ghostty_formatter_terminal_new)            \
  X(ghostty_formatter_format_alloc)            \
  X(ghostty_formatter_free)

namespace navo::plugins::terminal::vt {

// The library's terminal behind a Terminal.
inline GhosttyTerminal TerminalHandle(Terminal& t) { return static_cast<GhosttyTerminal>(t.handle()); }

}  // namespace navo::plugins::terminal::vt

namespace navo::plugins::terminal::vt::detail {

enum class Fn : int {
#define NAVO_VT_ENUM(name) name,
  NAVO_VT_FUNCTIONS(NAVO_VT_ENUM)
#undef NAVO_VT_ENUM
      kCount
};

inline constexpr int kFunctionCount = static_cast<int>(Fn::kCount);
static_assert(kFunctionCount == 74);

// The address of each function, filled once by the load and only read afterwards.
extern void* g_slots[kFunctionCount];
extern const char* const kFunctionNames[kFunctionCount];

}  // namespace navo::plugins::terminal::vt::detail

// The loaded function `name`, typed as the header declares it.
#define GHOSTTY(name)                                      \
  (reinterpret_cast<decltype(::name)*>(               \
      ::navo::plugins::terminal::vt::detail::g_slots[static_cast<int>( \
          ::navo::plugins::terminal::vt::detail::Fn::name)]))
