// ghostty_type_json: the description of every record, enumeration and the packed cell, built from
// the header itself with sizeof and offsetof, so the description cannot drift from the layouts.
// The static_asserts pin the layouts programs binding this library rely on.
#include <cstddef>
#include <string>

#include "vtlib/ghostty_vt.h"

namespace {

#define CHECK_SIZE(T, n) static_assert(sizeof(T) == (n), #T " size")
#define CHECK_AT(T, f, n) static_assert(offsetof(T, f) == (n), #T "." #f " offset")

CHECK_SIZE(GhosttyColorRgb, 3);
CHECK_SIZE(GhosttyStyleColor, 16);
CHECK_AT(GhosttyStyleColor, value, 8);
CHECK_SIZE(GhosttyStyle, 72);
CHECK_AT(GhosttyStyle, fg_color, 8);
CHECK_AT(GhosttyStyle, bg_color, 24);
CHECK_AT(GhosttyStyle, underline_color, 40);
CHECK_AT(GhosttyStyle, bold, 56);
CHECK_AT(GhosttyStyle, overline, 63);
CHECK_AT(GhosttyStyle, underline, 64);
CHECK_SIZE(GhosttyRenderStateCursor, 24);
CHECK_AT(GhosttyRenderStateCursor, viewport_x, 10);
CHECK_AT(GhosttyRenderStateCursor, viewport_y, 12);
CHECK_AT(GhosttyRenderStateCursor, wide_tail, 14);
CHECK_AT(GhosttyRenderStateCursor, password_input, 17);
CHECK_AT(GhosttyRenderStateCursor, visual_style, 20);
CHECK_SIZE(GhosttyRenderStateColors, 792);
CHECK_AT(GhosttyRenderStateColors, foreground, 11);
CHECK_AT(GhosttyRenderStateColors, cursor_has_value, 17);
CHECK_AT(GhosttyRenderStateColors, palette, 18);
CHECK_SIZE(GhosttyRenderStateRowSelection, 16);
CHECK_AT(GhosttyRenderStateRowSelection, end_x, 10);
CHECK_SIZE(GhosttyCellsView, 16);
CHECK_SIZE(GhosttyString, 16);
CHECK_SIZE(GhosttyTerminalScrollbar, 24);
CHECK_SIZE(GhosttyTerminalScrollViewport, 24);
CHECK_AT(GhosttyTerminalScrollViewport, value, 8);
CHECK_SIZE(GhosttyTerminalModeConfig, 4);
CHECK_AT(GhosttyTerminalModeConfig, value, 2);
CHECK_SIZE(GhosttyGridRef, 24);
CHECK_AT(GhosttyGridRef, node, 8);
CHECK_AT(GhosttyGridRef, x, 16);
CHECK_AT(GhosttyGridRef, y, 18);
CHECK_SIZE(GhosttyPoint, 24);
CHECK_SIZE(GhosttyPointCoordinate, 8);
CHECK_AT(GhosttyPointCoordinate, y, 4);
CHECK_SIZE(GhosttySelection, 64);
CHECK_AT(GhosttySelection, end, 32);
CHECK_AT(GhosttySelection, rectangle, 56);
CHECK_SIZE(GhosttyTerminalSelectionFormatOptions, 24);
CHECK_AT(GhosttyTerminalSelectionFormatOptions, trim, 13);
CHECK_AT(GhosttyTerminalSelectionFormatOptions, selection, 16);
CHECK_SIZE(GhosttyMouseEncoderSize, 40);
CHECK_AT(GhosttyMouseEncoderSize, padding_left, 36);
CHECK_SIZE(GhosttyMousePosition, 8);
CHECK_SIZE(GhosttySelectionGestureGeometry, 16);
CHECK_SIZE(GhosttySurfacePosition, 16);
CHECK_SIZE(GhosttySizeReportSize, 12);
CHECK_AT(GhosttySizeReportSize, cell_height, 8);
CHECK_SIZE(GhosttyClipboardWrite, 72);
CHECK_AT(GhosttyClipboardWrite, contents, 16);
CHECK_AT(GhosttyClipboardWrite, name, 32);
CHECK_AT(GhosttyClipboardWrite, granted, 48);
CHECK_AT(GhosttyClipboardWrite, ctx, 56);
CHECK_AT(GhosttyClipboardWrite, reply, 64);
CHECK_SIZE(GhosttyClipboardContent, 32);
CHECK_SIZE(GhosttyClipboardWriteReply, 16);
CHECK_AT(GhosttyClipboardWriteReply, remember, 12);
CHECK_SIZE(GhosttyClipboardRead, 80);
CHECK_AT(GhosttyClipboardRead, list, 32);
CHECK_AT(GhosttyClipboardRead, name, 40);
CHECK_AT(GhosttyClipboardRead, granted, 56);
CHECK_AT(GhosttyClipboardRead, can_remember, 57);
CHECK_AT(GhosttyClipboardRead, reply, 72);
CHECK_SIZE(GhosttyClipboardReadReply, 56);
CHECK_AT(GhosttyClipboardReadReply, available, 32);
CHECK_AT(GhosttyClipboardReadReply, remember, 48);
CHECK_SIZE(GhosttyPaste, 56);
CHECK_AT(GhosttyPaste, source, 12);
CHECK_AT(GhosttyPaste, reader, 32);
CHECK_AT(GhosttyPaste, allow_unsafe, 48);
CHECK_SIZE(GhosttyMimeReader, 16);
CHECK_SIZE(GhosttyTerminalDesktopNotification, 40);
CHECK_SIZE(GhosttyTerminalProgressReport, 16);
CHECK_AT(GhosttyTerminalProgressReport, progress, 12);
CHECK_SIZE(GhosttyDeviceAttributes, 160);
CHECK_AT(GhosttyDeviceAttributes, secondary, 144);
CHECK_AT(GhosttyDeviceAttributes, tertiary, 152);
CHECK_AT(GhosttyDeviceAttributesPrimary, num_features, 136);
CHECK_SIZE(GhosttyRenderStateRowId, 16);
CHECK_SIZE(GhosttyFormatterTerminalOptions, 56);
CHECK_AT(GhosttyFormatterTerminalOptions, extra, 16);
CHECK_AT(GhosttyFormatterTerminalOptions, selection, 48);
CHECK_SIZE(GhosttyFormatterTerminalExtra, 32);
CHECK_AT(GhosttyFormatterTerminalExtra, keyboard, 13);
CHECK_AT(GhosttyFormatterTerminalExtra, screen, 16);
CHECK_SIZE(GhosttyFormatterScreenExtra, 16);
CHECK_AT(GhosttyFormatterScreenExtra, charsets, 13);

class Json {
 public:
  void BeginType(const char* name, const char* kind, size_t size) {
    Sep();
    out_ += "\"" + std::string(name) + "\":{\"kind\":\"" + kind + "\",\"size\":" + std::to_string(size);
  }
  void BeginFields() { out_ += ",\"fields\":{"; first_ = true; }
  void Field(const char* name, size_t offset, size_t size) {
    Sep();
    out_ += "\"" + std::string(name) + "\":{\"offset\":" + std::to_string(offset) + ",\"size\":" + std::to_string(size) + "}";
  }
  void BeginValues() { out_ += ",\"values\":{"; first_ = true; }
  void Value(const char* name, long long v) {
    Sep();
    out_ += "\"" + std::string(name) + "\":" + std::to_string(v);
  }
  void End() { out_ += "}"; first_ = false; }  // closes fields/values
  void EndType() { out_ += "}"; first_ = false; }
  void Raw(const std::string& s) { Sep(); out_ += s; }
  void SetFirst() { first_ = true; }
  std::string& Out() { return out_; }

 private:
  void Sep() {
    if (!first_) out_ += ",";
    first_ = false;
  }
  std::string out_;
  bool first_ = true;
};

#define RECORD(T) j.BeginType(#T, "struct", sizeof(T)); j.BeginFields()
#define F(T, f) j.Field(#f, offsetof(T, f), sizeof(((T*)nullptr)->f))
#define END_RECORD() j.End(); j.EndType()
#define ENUM(T) j.BeginType(#T, "enum", sizeof(uint32_t)); j.BeginValues()
#define V(name, value) j.Value(name, value)
#define END_ENUM() j.End(); j.EndType()

std::string Bits(const char* name, int lsb, int width) {
  return "\"" + std::string(name) + "\":{\"lsb\":" + std::to_string(lsb) + ",\"width\":" + std::to_string(width) + "}";
}

std::string Build() {
  Json j;
  j.Out() = "{\"abi\":{\"pointer_size\":" + std::to_string(sizeof(void*)) + "},\"types\":{";
  j.SetFirst();

  RECORD(GhosttyColorRgb); F(GhosttyColorRgb, r); F(GhosttyColorRgb, g); F(GhosttyColorRgb, b); END_RECORD();
  RECORD(GhosttyStyleColor); F(GhosttyStyleColor, tag); F(GhosttyStyleColor, value); END_RECORD();
  RECORD(GhosttyStyle);
  F(GhosttyStyle, size); F(GhosttyStyle, fg_color); F(GhosttyStyle, bg_color); F(GhosttyStyle, underline_color);
  F(GhosttyStyle, bold); F(GhosttyStyle, italic); F(GhosttyStyle, faint); F(GhosttyStyle, blink);
  F(GhosttyStyle, inverse); F(GhosttyStyle, invisible); F(GhosttyStyle, strikethrough); F(GhosttyStyle, overline);
  F(GhosttyStyle, underline);
  END_RECORD();
  RECORD(GhosttyRenderStateCursor);
  F(GhosttyRenderStateCursor, size); F(GhosttyRenderStateCursor, viewport_has_value);
  F(GhosttyRenderStateCursor, viewport_x); F(GhosttyRenderStateCursor, viewport_y);
  F(GhosttyRenderStateCursor, wide_tail); F(GhosttyRenderStateCursor, visible); F(GhosttyRenderStateCursor, blinking);
  F(GhosttyRenderStateCursor, password_input); F(GhosttyRenderStateCursor, visual_style);
  END_RECORD();
  RECORD(GhosttyRenderStateColors);
  F(GhosttyRenderStateColors, size); F(GhosttyRenderStateColors, background); F(GhosttyRenderStateColors, foreground);
  F(GhosttyRenderStateColors, cursor); F(GhosttyRenderStateColors, cursor_has_value); F(GhosttyRenderStateColors, palette);
  END_RECORD();
  RECORD(GhosttyRenderStateRowSelection);
  F(GhosttyRenderStateRowSelection, size); F(GhosttyRenderStateRowSelection, start_x); F(GhosttyRenderStateRowSelection, end_x);
  END_RECORD();
  RECORD(GhosttyCellsView); F(GhosttyCellsView, ptr); F(GhosttyCellsView, len); END_RECORD();
  RECORD(GhosttyString); F(GhosttyString, ptr); F(GhosttyString, len); END_RECORD();
  RECORD(GhosttyTerminalScrollbar);
  F(GhosttyTerminalScrollbar, total); F(GhosttyTerminalScrollbar, offset); F(GhosttyTerminalScrollbar, len);
  END_RECORD();
  RECORD(GhosttyTerminalScrollViewport); F(GhosttyTerminalScrollViewport, tag); F(GhosttyTerminalScrollViewport, value); END_RECORD();
  RECORD(GhosttyTerminalModeConfig); F(GhosttyTerminalModeConfig, mode); F(GhosttyTerminalModeConfig, value); END_RECORD();
  RECORD(GhosttyGridRef); F(GhosttyGridRef, size); F(GhosttyGridRef, node); F(GhosttyGridRef, x); F(GhosttyGridRef, y); END_RECORD();
  RECORD(GhosttyPoint); F(GhosttyPoint, tag); F(GhosttyPoint, value); END_RECORD();
  RECORD(GhosttyPointCoordinate); F(GhosttyPointCoordinate, x); F(GhosttyPointCoordinate, y); END_RECORD();
  RECORD(GhosttySelection);
  F(GhosttySelection, size); F(GhosttySelection, start); F(GhosttySelection, end); F(GhosttySelection, rectangle);
  END_RECORD();
  RECORD(GhosttyTerminalSelectionFormatOptions);
  F(GhosttyTerminalSelectionFormatOptions, size); F(GhosttyTerminalSelectionFormatOptions, emit);
  F(GhosttyTerminalSelectionFormatOptions, unwrap); F(GhosttyTerminalSelectionFormatOptions, trim);
  F(GhosttyTerminalSelectionFormatOptions, selection);
  END_RECORD();
  RECORD(GhosttyMouseEncoderSize);
  F(GhosttyMouseEncoderSize, size); F(GhosttyMouseEncoderSize, screen_width); F(GhosttyMouseEncoderSize, screen_height);
  F(GhosttyMouseEncoderSize, cell_width); F(GhosttyMouseEncoderSize, cell_height); F(GhosttyMouseEncoderSize, padding_top);
  F(GhosttyMouseEncoderSize, padding_bottom); F(GhosttyMouseEncoderSize, padding_right); F(GhosttyMouseEncoderSize, padding_left);
  END_RECORD();
  RECORD(GhosttyMousePosition); F(GhosttyMousePosition, x); F(GhosttyMousePosition, y); END_RECORD();
  RECORD(GhosttySelectionGestureGeometry);
  F(GhosttySelectionGestureGeometry, columns); F(GhosttySelectionGestureGeometry, cell_width);
  F(GhosttySelectionGestureGeometry, padding_left); F(GhosttySelectionGestureGeometry, screen_height);
  END_RECORD();
  RECORD(GhosttySurfacePosition); F(GhosttySurfacePosition, x); F(GhosttySurfacePosition, y); END_RECORD();
  RECORD(GhosttySizeReportSize);
  F(GhosttySizeReportSize, rows); F(GhosttySizeReportSize, columns); F(GhosttySizeReportSize, cell_width);
  F(GhosttySizeReportSize, cell_height);
  END_RECORD();
  RECORD(GhosttyClipboardWrite);
  F(GhosttyClipboardWrite, size); F(GhosttyClipboardWrite, location); F(GhosttyClipboardWrite, contents);
  F(GhosttyClipboardWrite, contents_len); F(GhosttyClipboardWrite, name); F(GhosttyClipboardWrite, granted);
  F(GhosttyClipboardWrite, ctx); F(GhosttyClipboardWrite, reply);
  END_RECORD();
  RECORD(GhosttyClipboardContent); F(GhosttyClipboardContent, mime); F(GhosttyClipboardContent, data); END_RECORD();
  RECORD(GhosttyClipboardWriteReply);
  F(GhosttyClipboardWriteReply, size); F(GhosttyClipboardWriteReply, result); F(GhosttyClipboardWriteReply, remember);
  END_RECORD();
  RECORD(GhosttyClipboardRead);
  F(GhosttyClipboardRead, size); F(GhosttyClipboardRead, location); F(GhosttyClipboardRead, mimes);
  F(GhosttyClipboardRead, mimes_len); F(GhosttyClipboardRead, list); F(GhosttyClipboardRead, name);
  F(GhosttyClipboardRead, granted); F(GhosttyClipboardRead, can_remember); F(GhosttyClipboardRead, ctx);
  F(GhosttyClipboardRead, reply);
  END_RECORD();
  RECORD(GhosttyClipboardReadReply);
  F(GhosttyClipboardReadReply, size); F(GhosttyClipboardReadReply, result); F(GhosttyClipboardReadReply, contents);
  F(GhosttyClipboardReadReply, contents_len); F(GhosttyClipboardReadReply, available);
  F(GhosttyClipboardReadReply, available_len); F(GhosttyClipboardReadReply, remember);
  END_RECORD();
  RECORD(GhosttyPaste);
  F(GhosttyPaste, size); F(GhosttyPaste, location); F(GhosttyPaste, source); F(GhosttyPaste, mimes);
  F(GhosttyPaste, mimes_len); F(GhosttyPaste, reader); F(GhosttyPaste, allow_unsafe);
  END_RECORD();
  RECORD(GhosttyMimeReader); F(GhosttyMimeReader, read); F(GhosttyMimeReader, userdata); END_RECORD();
  RECORD(GhosttyTerminalDesktopNotification);
  F(GhosttyTerminalDesktopNotification, size); F(GhosttyTerminalDesktopNotification, title);
  F(GhosttyTerminalDesktopNotification, body);
  END_RECORD();
  RECORD(GhosttyTerminalProgressReport);
  F(GhosttyTerminalProgressReport, size); F(GhosttyTerminalProgressReport, state); F(GhosttyTerminalProgressReport, progress);
  END_RECORD();
  RECORD(GhosttyDeviceAttributes);
  F(GhosttyDeviceAttributes, primary); F(GhosttyDeviceAttributes, secondary); F(GhosttyDeviceAttributes, tertiary);
  END_RECORD();
  RECORD(GhosttyDeviceAttributesPrimary);
  F(GhosttyDeviceAttributesPrimary, conformance_level); F(GhosttyDeviceAttributesPrimary, features);
  F(GhosttyDeviceAttributesPrimary, num_features);
  END_RECORD();
  RECORD(GhosttyDeviceAttributesSecondary);
  F(GhosttyDeviceAttributesSecondary, device_type); F(GhosttyDeviceAttributesSecondary, firmware_version);
  F(GhosttyDeviceAttributesSecondary, rom_cartridge);
  END_RECORD();
  RECORD(GhosttyDeviceAttributesTertiary); F(GhosttyDeviceAttributesTertiary, unit_id); END_RECORD();
  RECORD(GhosttyRenderStateRowId); F(GhosttyRenderStateRowId, bits); END_RECORD();
  RECORD(GhosttyFormatterTerminalOptions);
  F(GhosttyFormatterTerminalOptions, size); F(GhosttyFormatterTerminalOptions, emit); F(GhosttyFormatterTerminalOptions, unwrap);
  F(GhosttyFormatterTerminalOptions, trim); F(GhosttyFormatterTerminalOptions, extra); F(GhosttyFormatterTerminalOptions, selection);
  END_RECORD();
  RECORD(GhosttyFormatterTerminalExtra);
  F(GhosttyFormatterTerminalExtra, size); F(GhosttyFormatterTerminalExtra, palette); F(GhosttyFormatterTerminalExtra, modes);
  F(GhosttyFormatterTerminalExtra, scrolling_region); F(GhosttyFormatterTerminalExtra, tabstops);
  F(GhosttyFormatterTerminalExtra, pwd); F(GhosttyFormatterTerminalExtra, keyboard); F(GhosttyFormatterTerminalExtra, screen);
  END_RECORD();
  RECORD(GhosttyFormatterScreenExtra);
  F(GhosttyFormatterScreenExtra, size); F(GhosttyFormatterScreenExtra, cursor); F(GhosttyFormatterScreenExtra, style);
  F(GhosttyFormatterScreenExtra, hyperlink); F(GhosttyFormatterScreenExtra, protection);
  F(GhosttyFormatterScreenExtra, kitty_keyboard); F(GhosttyFormatterScreenExtra, charsets);
  END_RECORD();

  ENUM(GhosttyKey);
  V("UNIDENTIFIED", GHOSTTY_KEY_UNIDENTIFIED); V("BACKQUOTE", GHOSTTY_KEY_BACKQUOTE); V("BACKSLASH", GHOSTTY_KEY_BACKSLASH);
  V("BRACKET_LEFT", GHOSTTY_KEY_BRACKET_LEFT); V("BRACKET_RIGHT", GHOSTTY_KEY_BRACKET_RIGHT); V("COMMA", GHOSTTY_KEY_COMMA);
  for (int i = 0; i <= 9; ++i) V(("DIGIT_" + std::to_string(i)).c_str(), GHOSTTY_KEY_DIGIT_0 + i);
  V("EQUAL", GHOSTTY_KEY_EQUAL);
  for (int i = 0; i < 26; ++i) V(std::string(1, char('A' + i)).c_str(), GHOSTTY_KEY_A + i);
  V("MINUS", GHOSTTY_KEY_MINUS); V("PERIOD", GHOSTTY_KEY_PERIOD); V("QUOTE", GHOSTTY_KEY_QUOTE);
  V("SEMICOLON", GHOSTTY_KEY_SEMICOLON); V("SLASH", GHOSTTY_KEY_SLASH); V("BACKSPACE", GHOSTTY_KEY_BACKSPACE);
  V("CONTEXT_MENU", GHOSTTY_KEY_CONTEXT_MENU); V("ENTER", GHOSTTY_KEY_ENTER); V("SPACE", GHOSTTY_KEY_SPACE);
  V("TAB", GHOSTTY_KEY_TAB); V("DELETE", GHOSTTY_KEY_DELETE); V("END", GHOSTTY_KEY_END); V("HOME", GHOSTTY_KEY_HOME);
  V("INSERT", GHOSTTY_KEY_INSERT); V("PAGE_DOWN", GHOSTTY_KEY_PAGE_DOWN); V("PAGE_UP", GHOSTTY_KEY_PAGE_UP);
  V("ARROW_DOWN", GHOSTTY_KEY_ARROW_DOWN); V("ARROW_LEFT", GHOSTTY_KEY_ARROW_LEFT);
  V("ARROW_RIGHT", GHOSTTY_KEY_ARROW_RIGHT); V("ARROW_UP", GHOSTTY_KEY_ARROW_UP); V("ESCAPE", GHOSTTY_KEY_ESCAPE);
  for (int i = 1; i <= 25; ++i) V(("F" + std::to_string(i)).c_str(), GHOSTTY_KEY_F1 + i - 1);
  END_ENUM();
  ENUM(GhosttyKeyAction); V("RELEASE", 0); V("PRESS", 1); V("REPEAT", 2); END_ENUM();
  ENUM(GhosttyMouseAction); V("PRESS", 0); V("RELEASE", 1); V("MOTION", 2); END_ENUM();
  ENUM(GhosttyMouseButton);
  {
    const char* names[] = {"UNKNOWN", "LEFT", "RIGHT", "MIDDLE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE", "TEN", "ELEVEN"};
    for (int i = 0; i < 12; ++i) V(names[i], i);
  }
  END_ENUM();
  ENUM(GhosttyRenderStateCursorVisualStyle); V("BAR", 0); V("BLOCK", 1); V("UNDERLINE", 2); V("BLOCK_HOLLOW", 3); END_ENUM();
  ENUM(GhosttyRenderStateDirty); V("FALSE", 0); V("PARTIAL", 1); V("FULL", 2); END_ENUM();
  ENUM(GhosttyCellWide); V("NARROW", 0); V("WIDE", 1); V("SPACER_TAIL", 2); V("SPACER_HEAD", 3); END_ENUM();
  ENUM(GhosttyCellContentTag); V("CODEPOINT", 0); V("CODEPOINT_GRAPHEME", 1); V("BG_COLOR_PALETTE", 2); V("BG_COLOR_RGB", 3); END_ENUM();
  ENUM(GhosttyStyleColorTag); V("NONE", 0); V("PALETTE", 1); V("RGB", 2); END_ENUM();
  ENUM(GhosttySgrUnderline);
  V("NONE", 0); V("SINGLE", 1); V("DOUBLE", 2); V("CURLY", 3); V("DOTTED", 4); V("DASHED", 5);
  END_ENUM();
  ENUM(GhosttyTerminalScrollViewportTag); V("TOP", 0); V("BOTTOM", 1); V("DELTA", 2); V("ROW", 3); END_ENUM();
  ENUM(GhosttyPointTag); V("ACTIVE", 0); V("VIEWPORT", 1); V("SCREEN", 2); V("HISTORY", 3); END_ENUM();
  ENUM(GhosttyClipboardWriteResult); V("OK", 0); V("DENIED", 1); V("UNSUPPORTED", 2); END_ENUM();
  ENUM(GhosttyClipboardReadResult); V("OK", 0); V("DENIED", 1); END_ENUM();
  ENUM(GhosttySelectionGestureEventType); V("PRESS", 0); V("RELEASE", 1); V("DRAG", 2); V("TICK", 3); END_ENUM();
  ENUM(GhosttyMouseTracking); V("NONE", 0); V("X10", 1); V("NORMAL", 2); V("BUTTON", 3); V("ANY", 4); END_ENUM();
  ENUM(GhosttyMouseFormat); V("X10", 0); V("UTF8", 1); V("SGR", 2); V("URXVT", 3); V("SGR_PIXELS", 4); END_ENUM();
  ENUM(GhosttyResult);
  V("SUCCESS", 0); V("OUT_OF_MEMORY", -1); V("INVALID_VALUE", -2); V("OUT_OF_SPACE", -3); V("NO_VALUE", -4);
  V("IO_ERROR", -5); V("LIMIT_EXCEEDED", -6); V("REJECTED", -7);
  END_ENUM();

  // The packed cell: fields by bit position and width; "content" is a union selected by the tag.
  std::string codepoint = "{\"bits\":{" + Bits("codepoint", 0, GHOSTTY_CELL_CODEPOINT_WIDTH) + "}}";
  j.Raw("\"GhosttyCell\":{\"kind\":\"packed\",\"size\":8,\"bits\":{" +
        Bits("content_tag", GHOSTTY_CELL_TAG_LSB, GHOSTTY_CELL_TAG_WIDTH) + "," +
        "\"content\":{\"lsb\":" + std::to_string(GHOSTTY_CELL_CONTENT_LSB) +
        ",\"width\":" + std::to_string(GHOSTTY_CELL_CONTENT_WIDTH) + ",\"arms\":{" +
        "\"CODEPOINT\":" + codepoint + ",\"CODEPOINT_GRAPHEME\":" + codepoint + "," +
        "\"BG_COLOR_PALETTE\":{\"bits\":{" + Bits("index", 0, 8) + "}}," +
        "\"BG_COLOR_RGB\":{\"bits\":{" + Bits("r", 0, 8) + "," + Bits("g", 8, 8) + "," + Bits("b", 16, 8) + "}}}}," +
        Bits("style_id", GHOSTTY_CELL_STYLE_LSB, GHOSTTY_CELL_STYLE_WIDTH) + "," +
        Bits("wide", GHOSTTY_CELL_WIDE_LSB, GHOSTTY_CELL_WIDE_WIDTH) + "," +
        Bits("hyperlink", GHOSTTY_CELL_HYPERLINK_LSB, 1) + "," + Bits("protected", GHOSTTY_CELL_PROTECTED_LSB, 1) + "}}");
  j.Out() += "}}";
  return j.Out();
}

}  // namespace

extern "C" GHOSTTY_API const char* ghostty_type_json(void) {
  static const std::string json = Build();
  return json.c_str();
}
