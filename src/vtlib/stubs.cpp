// Placeholder bodies: every call fails until the emulator is in place.
#include "vtlib/ghostty_vt.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
GHOSTTY_API GhosttyResult ghostty_terminal_new(const GhosttyAllocator* allocator, GhosttyTerminal* out, uint16_t columns, uint16_t rows) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_terminal_free(GhosttyTerminal terminal) {  }
GHOSTTY_API void ghostty_terminal_reset(GhosttyTerminal terminal) {  }
GHOSTTY_API GhosttyResult ghostty_terminal_resize(GhosttyTerminal terminal, uint16_t columns, uint16_t rows, uint32_t cell_width, uint32_t cell_height) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_terminal_set(GhosttyTerminal terminal, uint32_t option, const void* value) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_terminal_get(GhosttyTerminal terminal, uint32_t data, void* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_terminal_vt_write(GhosttyTerminal terminal, const uint8_t* data, size_t len) {  }
GHOSTTY_API GhosttyResult ghostty_terminal_compress(GhosttyTerminal terminal, uint32_t flags, uint32_t* status) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_terminal_compression_activity(GhosttyTerminal terminal, uint64_t* counter) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_terminal_scroll_viewport(GhosttyTerminal terminal, GhosttyTerminalScrollViewport scroll) {  }
GHOSTTY_API GhosttyResult ghostty_terminal_grid_ref(GhosttyTerminal terminal, GhosttyPoint point, GhosttyGridRef* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_terminal_select_all(GhosttyTerminal terminal, GhosttySelection* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_terminal_selection_format_alloc(GhosttyTerminal terminal, const GhosttyAllocator* allocator, GhosttyTerminalSelectionFormatOptions options, uint8_t** out, size_t* out_len) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_terminal_paste(GhosttyTerminal terminal, const GhosttyPaste* paste, bool* delivered) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_render_state_new(const GhosttyAllocator* allocator, GhosttyRenderState* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_render_state_free(GhosttyRenderState state) {  }
GHOSTTY_API GhosttyResult ghostty_render_state_begin_update(GhosttyRenderState state, GhosttyTerminal terminal) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_render_state_end_update(GhosttyRenderState state) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_render_state_clean(GhosttyRenderState state) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_render_state_get(GhosttyRenderState state, uint32_t data, void* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_render_state_row_iterator_new(const GhosttyAllocator* allocator, GhosttyRenderStateRowIterator* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_render_state_row_iterator_free(GhosttyRenderStateRowIterator iterator) {  }
GHOSTTY_API bool ghostty_render_state_row_iterator_next(GhosttyRenderStateRowIterator iterator) { return false; }
GHOSTTY_API GhosttyResult ghostty_render_state_row_get(GhosttyRenderStateRowIterator iterator, uint32_t data, void* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_render_state_row_cells_new(const GhosttyAllocator* allocator, GhosttyRenderStateRowCells* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_render_state_row_cells_free(GhosttyRenderStateRowCells cells) {  }
GHOSTTY_API GhosttyResult ghostty_render_state_row_cells_select(GhosttyRenderStateRowCells cells, uint16_t x) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_render_state_row_cells_get(GhosttyRenderStateRowCells cells, uint32_t data, void* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_key_encoder_new(const GhosttyAllocator* allocator, GhosttyKeyEncoder* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_key_encoder_free(GhosttyKeyEncoder encoder) {  }
GHOSTTY_API GhosttyResult ghostty_key_encoder_setopt(GhosttyKeyEncoder encoder, uint32_t option, const void* value) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_key_encoder_setopt_from_terminal(GhosttyKeyEncoder encoder, GhosttyTerminal terminal) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_key_encoder_encode(GhosttyKeyEncoder encoder, GhosttyKeyEvent event, uint8_t* buf, size_t capacity, size_t* out_len) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_key_event_new(const GhosttyAllocator* allocator, GhosttyKeyEvent* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_key_event_free(GhosttyKeyEvent event) {  }
GHOSTTY_API void ghostty_key_event_set_action(GhosttyKeyEvent event, uint32_t action) {  }
GHOSTTY_API void ghostty_key_event_set_key(GhosttyKeyEvent event, uint32_t key) {  }
GHOSTTY_API void ghostty_key_event_set_mods(GhosttyKeyEvent event, uint16_t mods) {  }
GHOSTTY_API void ghostty_key_event_set_consumed_mods(GhosttyKeyEvent event, uint16_t mods) {  }
GHOSTTY_API void ghostty_key_event_set_composing(GhosttyKeyEvent event, bool composing) {  }
GHOSTTY_API void ghostty_key_event_set_utf8(GhosttyKeyEvent event, const uint8_t* text, size_t len) {  }
GHOSTTY_API void ghostty_key_event_set_unshifted_codepoint(GhosttyKeyEvent event, uint32_t codepoint) {  }
GHOSTTY_API GhosttyResult ghostty_mouse_encoder_new(const GhosttyAllocator* allocator, GhosttyMouseEncoder* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_mouse_encoder_free(GhosttyMouseEncoder encoder) {  }
GHOSTTY_API GhosttyResult ghostty_mouse_encoder_setopt(GhosttyMouseEncoder encoder, uint32_t option, const void* value) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_mouse_encoder_setopt_from_terminal(GhosttyMouseEncoder encoder, GhosttyTerminal terminal) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_mouse_encoder_reset(GhosttyMouseEncoder encoder) {  }
GHOSTTY_API GhosttyResult ghostty_mouse_encoder_encode(GhosttyMouseEncoder encoder, GhosttyMouseEvent event, uint8_t* buf, size_t capacity, size_t* out_len) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_mouse_event_new(const GhosttyAllocator* allocator, GhosttyMouseEvent* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_mouse_event_free(GhosttyMouseEvent event) {  }
GHOSTTY_API void ghostty_mouse_event_set_action(GhosttyMouseEvent event, uint32_t action) {  }
GHOSTTY_API void ghostty_mouse_event_set_button(GhosttyMouseEvent event, uint32_t button) {  }
GHOSTTY_API void ghostty_mouse_event_clear_button(GhosttyMouseEvent event) {  }
GHOSTTY_API void ghostty_mouse_event_set_mods(GhosttyMouseEvent event, uint16_t mods) {  }
GHOSTTY_API void ghostty_mouse_event_set_position(GhosttyMouseEvent event, GhosttyMousePosition position) {  }
GHOSTTY_API GhosttyResult ghostty_focus_encode(uint32_t event, uint8_t* buf, size_t capacity, size_t* out_len) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_paste_encode(uint8_t* data, size_t len, bool bracketed, uint8_t* buf, size_t capacity, size_t* out_len) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API bool ghostty_paste_is_safe(const uint8_t* data, size_t len) { return false; }
GHOSTTY_API void ghostty_free(const GhosttyAllocator* allocator, uint8_t* ptr, size_t len) {  }
GHOSTTY_API GhosttyResult ghostty_selection_gesture_new(const GhosttyAllocator* allocator, GhosttySelectionGesture* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_selection_gesture_free(GhosttySelectionGesture gesture, GhosttyTerminal terminal) {  }
GHOSTTY_API void ghostty_selection_gesture_reset(GhosttySelectionGesture gesture) {  }
GHOSTTY_API GhosttyResult ghostty_selection_gesture_get(GhosttySelectionGesture gesture, uint32_t data, void* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_selection_gesture_event_new(const GhosttyAllocator* allocator, GhosttySelectionGestureEvent* out, uint32_t type) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_selection_gesture_event_free(GhosttySelectionGestureEvent event) {  }
GHOSTTY_API GhosttyResult ghostty_selection_gesture_event_set(GhosttySelectionGestureEvent event, uint32_t option, const void* value) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_selection_gesture_event(GhosttySelectionGesture gesture, GhosttyTerminal terminal, GhosttySelectionGestureEvent event, GhosttySelection* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_grid_ref_hyperlink_uri(const GhosttyGridRef* ref, uint8_t* buf, size_t capacity, size_t* out_len) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_grid_ref_graphemes(const GhosttyGridRef* ref, uint32_t* buf, size_t capacity, size_t* out_len) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_grid_ref_cell(const GhosttyGridRef* ref, GhosttyCell* out) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_formatter_terminal_new(const GhosttyAllocator* allocator, GhosttyFormatter* out, GhosttyTerminal terminal, GhosttyFormatterTerminalOptions options) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API GhosttyResult ghostty_formatter_format_alloc(GhosttyFormatter formatter, const GhosttyAllocator* allocator, uint8_t** out, size_t* out_len) { return GHOSTTY_INVALID_VALUE; }
GHOSTTY_API void ghostty_formatter_free(GhosttyFormatter formatter) {  }
}
