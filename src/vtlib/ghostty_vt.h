/* libghostty-vt: a terminal emulation library with a C interface.
 *
 * Conventions:
 * - Functions return a GhosttyResult (0 success, negative failure) unless noted.
 * - Constructors take an allocator (only NULL, the default allocator, is supported; anything
 *   else gives GHOSTTY_INVALID_VALUE) and the address that receives the handle.
 * - Records whose first field is `size` must have it set to sizeof(record) by the caller; the
 *   library never reads or writes past the size it is given.
 * - Output buffers come with a capacity and a length pointer. When the buffer is too small the
 *   call returns GHOSTTY_OUT_OF_SPACE and stores the needed length, so the caller can retry.
 * - Text the library allocates for the caller is released with ghostty_free.
 * - Terminal callbacks are set as terminal options; each gets the terminal handle and the
 *   userdata word (option GHOSTTY_TERMINAL_OPT_USERDATA) first and returns a word.
 * - ghostty_type_json describes every record, enumeration and the packed cell of this header.
 *
 * Index: results and handles; enumerations; records; callbacks; option and query numbers;
 * functions.
 */
#ifndef GHOSTTY_VT_H
#define GHOSTTY_VT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(GHOSTTY_VT_BUILD)
#define GHOSTTY_API __declspec(dllexport)
#else
#define GHOSTTY_API __declspec(dllimport)
#endif
#else
#define GHOSTTY_API __attribute__((visibility("default")))
#endif

/* ---------------------------------------------------------------- results and handles */

typedef int32_t GhosttyResult;
enum {
  GHOSTTY_SUCCESS = 0,
  GHOSTTY_OUT_OF_MEMORY = -1,
  GHOSTTY_INVALID_VALUE = -2,
  GHOSTTY_OUT_OF_SPACE = -3,
  GHOSTTY_NO_VALUE = -4,
  GHOSTTY_IO_ERROR = -5,
  GHOSTTY_LIMIT_EXCEEDED = -6,
  GHOSTTY_REJECTED = -7,
};

typedef struct GhosttyAllocator GhosttyAllocator; /* only NULL is accepted */

typedef struct GhosttyTerminalImpl* GhosttyTerminal;
typedef struct GhosttyRenderStateImpl* GhosttyRenderState;
typedef struct GhosttyRenderStateRowIteratorImpl* GhosttyRenderStateRowIterator;
typedef struct GhosttyRenderStateRowCellsImpl* GhosttyRenderStateRowCells;
typedef struct GhosttyKeyEncoderImpl* GhosttyKeyEncoder;
typedef struct GhosttyKeyEventImpl* GhosttyKeyEvent;
typedef struct GhosttyMouseEncoderImpl* GhosttyMouseEncoder;
typedef struct GhosttyMouseEventImpl* GhosttyMouseEvent;
typedef struct GhosttySelectionGestureImpl* GhosttySelectionGesture;
typedef struct GhosttySelectionGestureEventImpl* GhosttySelectionGestureEvent;
typedef struct GhosttyFormatterImpl* GhosttyFormatter;

/* A packed 64-bit cell. Bits (see GHOSTTY_CELL_*): content tag 0-1, content 2-25 (arms:
 * CODEPOINT/CODEPOINT_GRAPHEME codepoint 0-20; BG_COLOR_PALETTE index 0-7; BG_COLOR_RGB r 0-7,
 * g 8-15, b 16-23), style id 26-41, wide 42-43, hyperlink 44, protected 45. */
typedef uint64_t GhosttyCell;
#define GHOSTTY_CELL_TAG_LSB 0
#define GHOSTTY_CELL_TAG_WIDTH 2
#define GHOSTTY_CELL_CONTENT_LSB 2
#define GHOSTTY_CELL_CONTENT_WIDTH 24
#define GHOSTTY_CELL_CODEPOINT_WIDTH 21
#define GHOSTTY_CELL_STYLE_LSB 26
#define GHOSTTY_CELL_STYLE_WIDTH 16
#define GHOSTTY_CELL_WIDE_LSB 42
#define GHOSTTY_CELL_WIDE_WIDTH 2
#define GHOSTTY_CELL_HYPERLINK_LSB 44
#define GHOSTTY_CELL_PROTECTED_LSB 45

/* ---------------------------------------------------------------- enumerations */

typedef enum {
  GHOSTTY_CELL_CONTENT_CODEPOINT = 0,
  GHOSTTY_CELL_CONTENT_CODEPOINT_GRAPHEME = 1,
  GHOSTTY_CELL_CONTENT_BG_COLOR_PALETTE = 2,
  GHOSTTY_CELL_CONTENT_BG_COLOR_RGB = 3,
} GhosttyCellContentTag;

typedef enum {
  GHOSTTY_CELL_WIDE_NARROW = 0,
  GHOSTTY_CELL_WIDE_WIDE = 1,
  GHOSTTY_CELL_WIDE_SPACER_TAIL = 2,
  GHOSTTY_CELL_WIDE_SPACER_HEAD = 3,
} GhosttyCellWide;

typedef enum {
  GHOSTTY_STYLE_COLOR_NONE = 0,
  GHOSTTY_STYLE_COLOR_PALETTE = 1,
  GHOSTTY_STYLE_COLOR_RGB = 2,
} GhosttyStyleColorTag;

typedef enum {
  GHOSTTY_SGR_UNDERLINE_NONE = 0,
  GHOSTTY_SGR_UNDERLINE_SINGLE = 1,
  GHOSTTY_SGR_UNDERLINE_DOUBLE = 2,
  GHOSTTY_SGR_UNDERLINE_CURLY = 3,
  GHOSTTY_SGR_UNDERLINE_DOTTED = 4,
  GHOSTTY_SGR_UNDERLINE_DASHED = 5,
} GhosttySgrUnderline;

typedef enum {
  GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BAR = 0,
  GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK = 1,
  GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_UNDERLINE = 2,
  GHOSTTY_RENDER_STATE_CURSOR_VISUAL_STYLE_BLOCK_HOLLOW = 3,
} GhosttyRenderStateCursorVisualStyle;

typedef enum {
  GHOSTTY_RENDER_STATE_DIRTY_FALSE = 0,
  GHOSTTY_RENDER_STATE_DIRTY_PARTIAL = 1,
  GHOSTTY_RENDER_STATE_DIRTY_FULL = 2,
} GhosttyRenderStateDirty;

typedef enum {
  GHOSTTY_TERMINAL_SCROLL_VIEWPORT_TOP = 0,
  GHOSTTY_TERMINAL_SCROLL_VIEWPORT_BOTTOM = 1,
  GHOSTTY_TERMINAL_SCROLL_VIEWPORT_DELTA = 2,
  GHOSTTY_TERMINAL_SCROLL_VIEWPORT_ROW = 3,
} GhosttyTerminalScrollViewportTag;

typedef enum {
  GHOSTTY_POINT_TAG_ACTIVE = 0,   /* the active screen, rows 0..rows-1 */
  GHOSTTY_POINT_TAG_VIEWPORT = 1, /* what the viewport shows */
  GHOSTTY_POINT_TAG_SCREEN = 2,   /* scrollback and active screen, row 0 is the oldest */
  GHOSTTY_POINT_TAG_HISTORY = 3,  /* scrollback only */
} GhosttyPointTag;

typedef enum {
  GHOSTTY_KEY_ACTION_RELEASE = 0,
  GHOSTTY_KEY_ACTION_PRESS = 1,
  GHOSTTY_KEY_ACTION_REPEAT = 2,
} GhosttyKeyAction;

/* Physical keys (W3C UI Events code values). */
typedef enum {
  GHOSTTY_KEY_UNIDENTIFIED = 0,
  GHOSTTY_KEY_BACKQUOTE = 1,
  GHOSTTY_KEY_BACKSLASH = 2,
  GHOSTTY_KEY_BRACKET_LEFT = 3,
  GHOSTTY_KEY_BRACKET_RIGHT = 4,
  GHOSTTY_KEY_COMMA = 5,
  GHOSTTY_KEY_DIGIT_0 = 6, /* DIGIT_1..DIGIT_9 follow: 7..15 */
  GHOSTTY_KEY_DIGIT_9 = 15,
  GHOSTTY_KEY_EQUAL = 16,
  GHOSTTY_KEY_INTL_BACKSLASH = 17,
  GHOSTTY_KEY_INTL_RO = 18,
  GHOSTTY_KEY_INTL_YEN = 19,
  GHOSTTY_KEY_A = 20, /* B..Z follow: 21..45 */
  GHOSTTY_KEY_Z = 45,
  GHOSTTY_KEY_MINUS = 46,
  GHOSTTY_KEY_PERIOD = 47,
  GHOSTTY_KEY_QUOTE = 48,
  GHOSTTY_KEY_SEMICOLON = 49,
  GHOSTTY_KEY_SLASH = 50,
  GHOSTTY_KEY_ALT_LEFT = 51,
  GHOSTTY_KEY_ALT_RIGHT = 52,
  GHOSTTY_KEY_BACKSPACE = 53,
  GHOSTTY_KEY_CAPS_LOCK = 54,
  GHOSTTY_KEY_CONTEXT_MENU = 55,
  GHOSTTY_KEY_CONTROL_LEFT = 56,
  GHOSTTY_KEY_CONTROL_RIGHT = 57,
  GHOSTTY_KEY_ENTER = 58,
  GHOSTTY_KEY_META_LEFT = 59,
  GHOSTTY_KEY_META_RIGHT = 60,
  GHOSTTY_KEY_SHIFT_LEFT = 61,
  GHOSTTY_KEY_SHIFT_RIGHT = 62,
  GHOSTTY_KEY_SPACE = 63,
  GHOSTTY_KEY_TAB = 64,
  GHOSTTY_KEY_CONVERT = 65,
  GHOSTTY_KEY_KANA_MODE = 66,
  GHOSTTY_KEY_NON_CONVERT = 67,
  GHOSTTY_KEY_DELETE = 68,
  GHOSTTY_KEY_END = 69,
  GHOSTTY_KEY_HELP = 70,
  GHOSTTY_KEY_HOME = 71,
  GHOSTTY_KEY_INSERT = 72,
  GHOSTTY_KEY_PAGE_DOWN = 73,
  GHOSTTY_KEY_PAGE_UP = 74,
  GHOSTTY_KEY_ARROW_DOWN = 75,
  GHOSTTY_KEY_ARROW_LEFT = 76,
  GHOSTTY_KEY_ARROW_RIGHT = 77,
  GHOSTTY_KEY_ARROW_UP = 78,
  GHOSTTY_KEY_NUM_LOCK = 79,
  GHOSTTY_KEY_NUMPAD_0 = 80, /* NUMPAD_1..NUMPAD_9 follow: 81..89 */
  GHOSTTY_KEY_NUMPAD_9 = 89,
  GHOSTTY_KEY_NUMPAD_ADD = 90,
  GHOSTTY_KEY_NUMPAD_DECIMAL = 95,
  GHOSTTY_KEY_NUMPAD_DIVIDE = 96,
  GHOSTTY_KEY_NUMPAD_ENTER = 97,
  GHOSTTY_KEY_NUMPAD_EQUAL = 98,
  GHOSTTY_KEY_NUMPAD_MULTIPLY = 104,
  GHOSTTY_KEY_NUMPAD_SUBTRACT = 107,
  GHOSTTY_KEY_ESCAPE = 120,
  GHOSTTY_KEY_F1 = 121, /* F2..F25 follow: 122..145 */
  GHOSTTY_KEY_F12 = 132,
  GHOSTTY_KEY_F25 = 145,
} GhosttyKey;

/* Modifier bits of GhosttyMods. */
typedef uint16_t GhosttyMods;
#define GHOSTTY_MODS_SHIFT 0x01
#define GHOSTTY_MODS_CTRL 0x02
#define GHOSTTY_MODS_ALT 0x04
#define GHOSTTY_MODS_SUPER 0x08
#define GHOSTTY_MODS_CAPS_LOCK 0x10
#define GHOSTTY_MODS_NUM_LOCK 0x20

typedef enum {
  GHOSTTY_MOUSE_ACTION_PRESS = 0,
  GHOSTTY_MOUSE_ACTION_RELEASE = 1,
  GHOSTTY_MOUSE_ACTION_MOTION = 2,
} GhosttyMouseAction;

typedef enum {
  GHOSTTY_MOUSE_BUTTON_UNKNOWN = 0,
  GHOSTTY_MOUSE_BUTTON_LEFT = 1,
  GHOSTTY_MOUSE_BUTTON_RIGHT = 2,
  GHOSTTY_MOUSE_BUTTON_MIDDLE = 3,
  GHOSTTY_MOUSE_BUTTON_FOUR = 4, /* wheel up */
  GHOSTTY_MOUSE_BUTTON_FIVE = 5, /* wheel down */
  GHOSTTY_MOUSE_BUTTON_SIX = 6,  /* wheel left */
  GHOSTTY_MOUSE_BUTTON_SEVEN = 7, /* wheel right */
  GHOSTTY_MOUSE_BUTTON_EIGHT = 8,
  GHOSTTY_MOUSE_BUTTON_NINE = 9,
  GHOSTTY_MOUSE_BUTTON_TEN = 10,
  GHOSTTY_MOUSE_BUTTON_ELEVEN = 11,
} GhosttyMouseButton;

typedef enum {
  GHOSTTY_MOUSE_TRACKING_NONE = 0,
  GHOSTTY_MOUSE_TRACKING_X10 = 1,    /* mode 9 */
  GHOSTTY_MOUSE_TRACKING_NORMAL = 2, /* mode 1000 */
  GHOSTTY_MOUSE_TRACKING_BUTTON = 3, /* mode 1002 */
  GHOSTTY_MOUSE_TRACKING_ANY = 4,    /* mode 1003 */
} GhosttyMouseTracking;

typedef enum {
  GHOSTTY_MOUSE_FORMAT_X10 = 0,
  GHOSTTY_MOUSE_FORMAT_UTF8 = 1,        /* mode 1005 */
  GHOSTTY_MOUSE_FORMAT_SGR = 2,         /* mode 1006 */
  GHOSTTY_MOUSE_FORMAT_URXVT = 3,       /* mode 1015 */
  GHOSTTY_MOUSE_FORMAT_SGR_PIXELS = 4,  /* mode 1016 */
} GhosttyMouseFormat;

/* Pointer shapes a program asks for with OSC 22. */
typedef enum {
  GHOSTTY_MOUSE_SHAPE_DEFAULT = 0,
  GHOSTTY_MOUSE_SHAPE_TEXT = 1,
  GHOSTTY_MOUSE_SHAPE_POINTER = 2,
  GHOSTTY_MOUSE_SHAPE_CROSSHAIR = 3,
  GHOSTTY_MOUSE_SHAPE_WAIT = 4,
  GHOSTTY_MOUSE_SHAPE_PROGRESS = 5,
  GHOSTTY_MOUSE_SHAPE_HELP = 6,
  GHOSTTY_MOUSE_SHAPE_MOVE = 7,
  GHOSTTY_MOUSE_SHAPE_NOT_ALLOWED = 8,
  GHOSTTY_MOUSE_SHAPE_GRAB = 9,
  GHOSTTY_MOUSE_SHAPE_EW_RESIZE = 10,
  GHOSTTY_MOUSE_SHAPE_NS_RESIZE = 11,
} GhosttyMouseShape;

typedef enum {
  GHOSTTY_CLIPBOARD_WRITE_RESULT_OK = 0,
  GHOSTTY_CLIPBOARD_WRITE_RESULT_DENIED = 1,
  GHOSTTY_CLIPBOARD_WRITE_RESULT_UNSUPPORTED = 2,
} GhosttyClipboardWriteResult;

typedef enum {
  GHOSTTY_CLIPBOARD_READ_RESULT_OK = 0,
  GHOSTTY_CLIPBOARD_READ_RESULT_DENIED = 1,
} GhosttyClipboardReadResult;

typedef enum {
  GHOSTTY_CLIPBOARD_LOCATION_CLIPBOARD = 0,
  GHOSTTY_CLIPBOARD_LOCATION_PRIMARY = 1,
} GhosttyClipboardLocation;

typedef enum {
  GHOSTTY_SELECTION_GESTURE_EVENT_PRESS = 0,
  GHOSTTY_SELECTION_GESTURE_EVENT_RELEASE = 1,
  GHOSTTY_SELECTION_GESTURE_EVENT_DRAG = 2,
  GHOSTTY_SELECTION_GESTURE_EVENT_TICK = 3,
} GhosttySelectionGestureEventType;

typedef enum {
  GHOSTTY_FORMATTER_EMIT_PLAIN = 0,
  GHOSTTY_FORMATTER_EMIT_VT = 1,
} GhosttyFormatterEmit;

typedef enum {
  GHOSTTY_FOCUS_GAINED = 0,
  GHOSTTY_FOCUS_LOST = 1,
} GhosttyFocusEvent;

typedef enum {
  GHOSTTY_PROGRESS_STATE_REMOVE = 0,
  GHOSTTY_PROGRESS_STATE_SET = 1,
  GHOSTTY_PROGRESS_STATE_ERROR = 2,
  GHOSTTY_PROGRESS_STATE_INDETERMINATE = 3,
  GHOSTTY_PROGRESS_STATE_PAUSE = 4,
} GhosttyProgressState;

/* Modes are numbered by their DEC private number; ANSI modes carry GHOSTTY_MODE_ANSI. */
typedef uint16_t GhosttyMode;
#define GHOSTTY_MODE_ANSI 0x8000
#define GHOSTTY_MODE_INSERT (GHOSTTY_MODE_ANSI | 4)
#define GHOSTTY_MODE_LINEFEED (GHOSTTY_MODE_ANSI | 20)
#define GHOSTTY_MODE_CURSOR_KEYS 1
#define GHOSTTY_MODE_ORIGIN 6
#define GHOSTTY_MODE_WRAPAROUND 7
#define GHOSTTY_MODE_CURSOR_BLINK 12
#define GHOSTTY_MODE_CURSOR_VISIBLE 25
#define GHOSTTY_MODE_BRACKETED_PASTE 2004
#define GHOSTTY_MODE_FOCUS_EVENT 1004
#define GHOSTTY_MODE_SYNC_OUTPUT 2026
#define GHOSTTY_MODE_GRAPHEME_CLUSTER 2027
#define GHOSTTY_MODE_PASTE_EVENTS 5522

/* ---------------------------------------------------------------- records */

typedef struct {
  uint8_t r, g, b;
} GhosttyColorRgb;

typedef union {
  uint8_t palette;
  GhosttyColorRgb rgb;
  uint64_t _padding;
} GhosttyStyleColorValue;

typedef struct {
  uint32_t tag; /* GhosttyStyleColorTag */
  GhosttyStyleColorValue value;
} GhosttyStyleColor;

typedef struct {
  size_t size;
  GhosttyStyleColor fg_color;
  GhosttyStyleColor bg_color;
  GhosttyStyleColor underline_color;
  bool bold, italic, faint, blink, inverse, invisible, strikethrough, overline;
  uint32_t underline; /* GhosttySgrUnderline */
} GhosttyStyle;

typedef struct {
  size_t size;
  bool viewport_has_value;
  uint16_t viewport_x;
  uint16_t viewport_y;
  bool wide_tail;
  bool visible;
  bool blinking;
  bool password_input;
  uint32_t visual_style; /* GhosttyRenderStateCursorVisualStyle */
} GhosttyRenderStateCursor;

typedef struct {
  size_t size;
  GhosttyColorRgb background;
  GhosttyColorRgb foreground;
  GhosttyColorRgb cursor;
  bool cursor_has_value;
  GhosttyColorRgb palette[256];
} GhosttyRenderStateColors;

typedef struct {
  size_t size;
  uint16_t start_x; /* inclusive */
  uint16_t end_x;   /* inclusive */
} GhosttyRenderStateRowSelection;

typedef struct {
  const GhosttyCell* ptr;
  size_t len;
} GhosttyCellsView;

typedef struct {
  const uint8_t* ptr;
  size_t len;
} GhosttyString;

typedef struct {
  uint64_t total;
  uint64_t offset;
  uint64_t len;
} GhosttyTerminalScrollbar;

typedef union {
  int64_t delta;
  uint64_t row;
  uint64_t _padding[2];
} GhosttyTerminalScrollViewportValue;

typedef struct {
  uint32_t tag; /* GhosttyTerminalScrollViewportTag */
  GhosttyTerminalScrollViewportValue value;
} GhosttyTerminalScrollViewport;

typedef struct {
  uint16_t mode; /* GhosttyMode */
  bool value;
} GhosttyTerminalModeConfig;

/* A reference to one cell; valid until the terminal is next written, resized or reset. */
typedef struct {
  size_t size;
  void* node;
  uint16_t x;
  uint16_t y;
} GhosttyGridRef;

typedef struct {
  uint16_t x;
  uint32_t y;
} GhosttyPointCoordinate;

typedef union {
  GhosttyPointCoordinate coordinate;
  uint64_t _padding[2];
} GhosttyPointValue;

typedef struct {
  uint32_t tag; /* GhosttyPointTag */
  GhosttyPointValue value;
} GhosttyPoint;

typedef struct {
  size_t size;
  GhosttyGridRef start;
  GhosttyGridRef end;
  bool rectangle;
} GhosttySelection;

typedef struct {
  size_t size;
  uint32_t emit; /* GhosttyFormatterEmit */
  bool unwrap;
  bool trim;
  const GhosttySelection* selection; /* NULL: the terminal's selection */
} GhosttyTerminalSelectionFormatOptions;

typedef struct {
  size_t size;
  uint32_t screen_width, screen_height;
  uint32_t cell_width, cell_height;
  uint32_t padding_top, padding_bottom, padding_right, padding_left;
} GhosttyMouseEncoderSize;

typedef struct {
  float x, y;
} GhosttyMousePosition;

typedef struct {
  uint32_t columns;
  uint32_t cell_width;
  uint32_t padding_left;
  uint32_t screen_height;
} GhosttySelectionGestureGeometry;

typedef struct {
  double x, y;
} GhosttySurfacePosition;

typedef struct {
  uint16_t rows;
  uint16_t columns;
  uint32_t cell_width;
  uint32_t cell_height;
} GhosttySizeReportSize;

typedef struct {
  GhosttyString mime;
  GhosttyString data;
} GhosttyClipboardContent;

typedef struct {
  size_t size;
  uint32_t result; /* GhosttyClipboardWriteResult */
  bool remember;
} GhosttyClipboardWriteReply;

typedef struct GhosttyClipboardWrite GhosttyClipboardWrite;
struct GhosttyClipboardWrite {
  size_t size;
  uint32_t location; /* GhosttyClipboardLocation */
  const GhosttyClipboardContent* contents;
  size_t contents_len;
  GhosttyString name;
  bool granted;
  void* ctx;
  void (*reply)(const GhosttyClipboardWrite* request, const GhosttyClipboardWriteReply* reply);
};

typedef struct {
  size_t size;
  uint32_t result; /* GhosttyClipboardReadResult */
  const GhosttyClipboardContent* contents;
  size_t contents_len;
  const GhosttyString* available;
  size_t available_len;
  bool remember;
} GhosttyClipboardReadReply;

typedef struct GhosttyClipboardRead GhosttyClipboardRead;
struct GhosttyClipboardRead {
  size_t size;
  uint32_t location; /* GhosttyClipboardLocation */
  const GhosttyString* mimes;
  size_t mimes_len;
  bool list;
  GhosttyString name;
  bool granted;
  bool can_remember;
  void* ctx;
  void (*reply)(const GhosttyClipboardRead* request, const GhosttyClipboardReadReply* reply);
};

/* Reads up to `capacity` bytes of the offered data of `mime` starting at `offset`; returns the
 * count (0 at the end or when the data is not available). */
typedef struct {
  size_t (*read)(void* userdata, GhosttyString mime, size_t offset, uint8_t* buf, size_t capacity);
  void* userdata;
} GhosttyMimeReader;

typedef struct {
  size_t size;
  uint32_t location; /* GhosttyClipboardLocation */
  uint32_t source;   /* 0 keyboard or menu, 1 drop */
  const GhosttyString* mimes;
  size_t mimes_len;
  GhosttyMimeReader reader;
  bool allow_unsafe;
} GhosttyPaste;

typedef struct {
  size_t size;
  GhosttyString title;
  GhosttyString body;
} GhosttyTerminalDesktopNotification;

typedef struct {
  size_t size;
  int32_t state; /* GhosttyProgressState */
  int8_t progress; /* 0..100, -1 unknown */
} GhosttyTerminalProgressReport;

typedef struct {
  uint16_t conformance_level;
  uint16_t features[64];
  size_t num_features;
} GhosttyDeviceAttributesPrimary;

typedef struct {
  uint16_t device_type;
  uint16_t firmware_version;
  uint16_t rom_cartridge;
} GhosttyDeviceAttributesSecondary;

typedef struct {
  uint32_t unit_id;
} GhosttyDeviceAttributesTertiary;

typedef struct {
  GhosttyDeviceAttributesPrimary primary;
  GhosttyDeviceAttributesSecondary secondary;
  GhosttyDeviceAttributesTertiary tertiary;
} GhosttyDeviceAttributes;

typedef struct {
  uint64_t bits[2];
} GhosttyRenderStateRowId;

typedef struct {
  size_t size;
  bool cursor, style, hyperlink, protection, kitty_keyboard, charsets;
} GhosttyFormatterScreenExtra;

typedef struct {
  size_t size;
  bool palette, modes, scrolling_region, tabstops, pwd, keyboard;
  GhosttyFormatterScreenExtra screen;
} GhosttyFormatterTerminalExtra;

typedef struct {
  size_t size;
  uint32_t emit; /* GhosttyFormatterEmit */
  bool unwrap;
  bool trim;
  GhosttyFormatterTerminalExtra extra;
  const GhosttySelection* selection; /* NULL: everything */
} GhosttyFormatterTerminalOptions;

/* ---------------------------------------------------------------- callbacks */

typedef uintptr_t (*GhosttyTerminalWritePtyFn)(GhosttyTerminal, void* userdata, const uint8_t* data, size_t len);
typedef uintptr_t (*GhosttyTerminalNotifyFn)(GhosttyTerminal, void* userdata); /* bell, title, pwd */
typedef uintptr_t (*GhosttyTerminalRenderHoldFn)(GhosttyTerminal, void* userdata, bool hold);
typedef uintptr_t (*GhosttyTerminalSizeFn)(GhosttyTerminal, void* userdata, GhosttySizeReportSize* out);
typedef uintptr_t (*GhosttyTerminalColorSchemeFn)(GhosttyTerminal, void* userdata, uint32_t* dark_out);
typedef uintptr_t (*GhosttyTerminalDeviceAttributesFn)(GhosttyTerminal, void* userdata, GhosttyDeviceAttributes* out);
typedef uintptr_t (*GhosttyTerminalClipboardWriteFn)(GhosttyTerminal, void* userdata, const GhosttyClipboardWrite*);
typedef uintptr_t (*GhosttyTerminalClipboardReadFn)(GhosttyTerminal, void* userdata, const GhosttyClipboardRead*);
typedef uintptr_t (*GhosttyTerminalNotificationFn)(GhosttyTerminal, void* userdata, const GhosttyTerminalDesktopNotification*);
typedef uintptr_t (*GhosttyTerminalProgressFn)(GhosttyTerminal, void* userdata, const GhosttyTerminalProgressReport*);

/* ---------------------------------------------------------------- option and query numbers */

/* ghostty_terminal_set: the value is the word itself for USERDATA and the callbacks, otherwise a
 * pointer to the value (NULL resets where noted). */
typedef enum {
  GHOSTTY_TERMINAL_OPT_USERDATA = 0,
  GHOSTTY_TERMINAL_OPT_WRITE_PTY = 1,        /* GhosttyTerminalWritePtyFn */
  GHOSTTY_TERMINAL_OPT_BELL = 2,             /* GhosttyTerminalNotifyFn */
  GHOSTTY_TERMINAL_OPT_TITLE_CHANGED = 5,    /* GhosttyTerminalNotifyFn */
  GHOSTTY_TERMINAL_OPT_SIZE = 6,             /* GhosttyTerminalSizeFn; returns 1 when answered */
  GHOSTTY_TERMINAL_OPT_COLOR_SCHEME = 7,     /* GhosttyTerminalColorSchemeFn; returns 1 when answered */
  GHOSTTY_TERMINAL_OPT_DEVICE_ATTRIBUTES = 8, /* GhosttyTerminalDeviceAttributesFn; returns 1 when answered */
  GHOSTTY_TERMINAL_OPT_FOREGROUND = 11,      /* GhosttyColorRgb* */
  GHOSTTY_TERMINAL_OPT_BACKGROUND = 12,      /* GhosttyColorRgb* */
  GHOSTTY_TERMINAL_OPT_CURSOR_COLOR = 13,    /* GhosttyColorRgb* or NULL */
  GHOSTTY_TERMINAL_OPT_PALETTE = 14,         /* GhosttyColorRgb[256] or NULL (built-in) */
  GHOSTTY_TERMINAL_OPT_IMAGE_STORAGE_LIMIT = 15, /* uint64_t*; images are not stored, 0 only */
  GHOSTTY_TERMINAL_OPT_SELECTION = 21,       /* GhosttySelection* or NULL */
  GHOSTTY_TERMINAL_OPT_CURSOR_STYLE = 22,    /* uint32_t* GhosttyRenderStateCursorVisualStyle */
  GHOSTTY_TERMINAL_OPT_CURSOR_BLINK = 23,    /* bool* */
  GHOSTTY_TERMINAL_OPT_PWD_CHANGED = 25,     /* GhosttyTerminalNotifyFn */
  GHOSTTY_TERMINAL_OPT_CLIPBOARD_WRITE = 26, /* GhosttyTerminalClipboardWriteFn */
  GHOSTTY_TERMINAL_OPT_SCROLLBACK_LIMIT = 27, /* uint64_t* bytes */
  GHOSTTY_TERMINAL_OPT_NOTIFICATION = 29,    /* GhosttyTerminalNotificationFn */
  GHOSTTY_TERMINAL_OPT_PROGRESS = 30,        /* GhosttyTerminalProgressFn */
  GHOSTTY_TERMINAL_OPT_MODE_DEFAULT = 33,    /* GhosttyTerminalModeConfig*: value after a reset */
  GHOSTTY_TERMINAL_OPT_MODE = 34,            /* GhosttyTerminalModeConfig* */
  GHOSTTY_TERMINAL_OPT_TERMINFO_NAME = 37,   /* GhosttyString*: answer of XTGETTCAP name */
  GHOSTTY_TERMINAL_OPT_CLIPBOARD_READ = 38,  /* GhosttyTerminalClipboardReadFn */
  GHOSTTY_TERMINAL_OPT_RESIZE_PULL_BACK = 40, /* bool*: growing rows pulls scrollback back */
  GHOSTTY_TERMINAL_OPT_RENDER_HOLD = 41,     /* GhosttyTerminalRenderHoldFn */
} GhosttyTerminalOption;

typedef enum {
  GHOSTTY_TERMINAL_DATA_COLUMNS = 1,        /* uint16_t */
  GHOSTTY_TERMINAL_DATA_ROWS = 2,           /* uint16_t */
  GHOSTTY_TERMINAL_DATA_CURSOR_X = 3,       /* uint16_t */
  GHOSTTY_TERMINAL_DATA_CURSOR_Y = 4,       /* uint16_t */
  GHOSTTY_TERMINAL_DATA_CURSOR_PENDING_WRAP = 5, /* bool */
  GHOSTTY_TERMINAL_DATA_ACTIVE_SCREEN = 6,  /* uint32_t: 0 primary, 1 alternate */
  GHOSTTY_TERMINAL_DATA_KITTY_KEYBOARD_FLAGS = 7, /* uint32_t */
  GHOSTTY_TERMINAL_DATA_SCROLLBAR = 9,      /* GhosttyTerminalScrollbar */
  GHOSTTY_TERMINAL_DATA_MOUSE_TRACKING = 11, /* bool */
  GHOSTTY_TERMINAL_DATA_TITLE = 12,         /* GhosttyString, valid until the next write */
  GHOSTTY_TERMINAL_DATA_PWD = 13,           /* GhosttyString, valid until the next write */
  GHOSTTY_TERMINAL_DATA_SCROLLBACK_BYTES = 14, /* uint64_t: bytes the scrollback holds */
  GHOSTTY_TERMINAL_DATA_VIEWPORT_AT_BOTTOM = 32, /* bool */
  GHOSTTY_TERMINAL_DATA_MODE = 37,          /* GhosttyTerminalModeConfig in (mode) and out (value) */
  GHOSTTY_TERMINAL_DATA_MOUSE_SHAPE = 41,   /* uint32_t GhosttyMouseShape */
  GHOSTTY_TERMINAL_DATA_DROPPED_LINKS = 64, /* uint64_t: OSC 8 links not kept (past the limit of distinct links) */
} GhosttyTerminalData;

typedef enum {
  GHOSTTY_RENDER_STATE_DATA_COLUMNS = 1,    /* uint16_t */
  GHOSTTY_RENDER_STATE_DATA_ROWS = 2,       /* uint16_t */
  GHOSTTY_RENDER_STATE_DATA_DIRTY = 3,      /* uint32_t GhosttyRenderStateDirty */
  GHOSTTY_RENDER_STATE_DATA_ROW_ITERATOR = 4, /* GhosttyRenderStateRowIterator*: points it at the rows */
  GHOSTTY_RENDER_STATE_DATA_CURSOR = 18,    /* GhosttyRenderStateCursor */
  GHOSTTY_RENDER_STATE_DATA_COLORS = 19,    /* GhosttyRenderStateColors */
} GhosttyRenderStateData;

typedef enum {
  GHOSTTY_RENDER_STATE_ROW_DATA_DIRTY = 1,     /* bool */
  GHOSTTY_RENDER_STATE_ROW_DATA_WRAPPED = 2,   /* bool */
  GHOSTTY_RENDER_STATE_ROW_DATA_CELLS = 3,     /* GhosttyRenderStateRowCells*: points it at the row */
  GHOSTTY_RENDER_STATE_ROW_DATA_SELECTION = 4, /* GhosttyRenderStateRowSelection; NO_VALUE when none */
  GHOSTTY_RENDER_STATE_ROW_DATA_RAW_CELLS = 5, /* GhosttyCellsView, valid until the next update */
  GHOSTTY_RENDER_STATE_ROW_DATA_ID = 7,        /* GhosttyRenderStateRowId */
} GhosttyRenderStateRowData;

typedef enum {
  GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_RAW = 1,          /* GhosttyCell */
  GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_STYLE = 2,        /* GhosttyStyle */
  GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES_LEN = 3, /* uint32_t: code points of the cell */
  GHOSTTY_RENDER_STATE_ROW_CELLS_DATA_GRAPHEMES = 4,    /* uint32_t[GRAPHEMES_LEN] */
} GhosttyRenderStateRowCellsData;

typedef enum {
  GHOSTTY_KEY_ENCODER_OPT_CURSOR_KEY_APPLICATION = 0, /* bool */
  GHOSTTY_KEY_ENCODER_OPT_KEYPAD_KEY_APPLICATION = 1, /* bool */
  GHOSTTY_KEY_ENCODER_OPT_IGNORE_KEYPAD_WITH_NUMLOCK = 2, /* bool */
  GHOSTTY_KEY_ENCODER_OPT_ALT_ESC_PREFIX = 3,         /* bool */
  GHOSTTY_KEY_ENCODER_OPT_MODIFY_OTHER_KEYS_STATE_2 = 4, /* bool */
  GHOSTTY_KEY_ENCODER_OPT_KITTY_FLAGS = 5,            /* uint8_t */
  GHOSTTY_KEY_ENCODER_OPT_MACOS_OPTION_AS_ALT = 6,    /* uint32_t 0 or 1 */
} GhosttyKeyEncoderOption;

/* Kitty keyboard protocol flags. */
#define GHOSTTY_KITTY_KEY_DISAMBIGUATE 1
#define GHOSTTY_KITTY_KEY_REPORT_EVENTS 2
#define GHOSTTY_KITTY_KEY_REPORT_ALTERNATES 4
#define GHOSTTY_KITTY_KEY_REPORT_ALL 8
#define GHOSTTY_KITTY_KEY_REPORT_ASSOCIATED 16

typedef enum {
  GHOSTTY_MOUSE_ENCODER_OPT_EVENT = 0,   /* uint32_t GhosttyMouseTracking */
  GHOSTTY_MOUSE_ENCODER_OPT_FORMAT = 1,  /* uint32_t GhosttyMouseFormat */
  GHOSTTY_MOUSE_ENCODER_OPT_SIZE = 2,    /* GhosttyMouseEncoderSize */
  GHOSTTY_MOUSE_ENCODER_OPT_ANY_BUTTON_PRESSED = 3, /* bool */
  GHOSTTY_MOUSE_ENCODER_OPT_TRACK_LAST_CELL = 4,    /* bool: motion within one cell reports once */
} GhosttyMouseEncoderOption;

typedef enum {
  GHOSTTY_SELECTION_GESTURE_EVENT_OPT_CELL = 0,      /* GhosttyGridRef* or NULL */
  GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POSITION = 1,  /* GhosttySurfacePosition* */
  GHOSTTY_SELECTION_GESTURE_EVENT_OPT_DISTANCE = 2,  /* double*: pixels a press may move and still repeat */
  GHOSTTY_SELECTION_GESTURE_EVENT_OPT_TIME = 3,      /* uint64_t* nanoseconds */
  GHOSTTY_SELECTION_GESTURE_EVENT_OPT_INTERVAL = 4,  /* uint64_t* nanoseconds between repeated presses */
  GHOSTTY_SELECTION_GESTURE_EVENT_OPT_RECTANGLE = 7, /* bool* */
  GHOSTTY_SELECTION_GESTURE_EVENT_OPT_GEOMETRY = 8,  /* GhosttySelectionGestureGeometry* */
  GHOSTTY_SELECTION_GESTURE_EVENT_OPT_POINT = 9,     /* GhosttyPointCoordinate* (viewport) */
} GhosttySelectionGestureEventOption;

typedef enum {
  GHOSTTY_SELECTION_GESTURE_DATA_DRAGGED = 1,    /* bool */
  GHOSTTY_SELECTION_GESTURE_DATA_AUTOSCROLL = 2, /* uint32_t: 0 none, 1 up, 2 down */
} GhosttySelectionGestureData;

/* ---------------------------------------------------------------- functions */

/* Terminal. */
GHOSTTY_API GhosttyResult ghostty_terminal_new(const GhosttyAllocator* allocator, GhosttyTerminal* out, uint16_t columns, uint16_t rows);
GHOSTTY_API void ghostty_terminal_free(GhosttyTerminal terminal);
GHOSTTY_API void ghostty_terminal_reset(GhosttyTerminal terminal);
/* Fails with GHOSTTY_LIMIT_EXCEEDED and keeps the screen when the size cannot be held. */
GHOSTTY_API GhosttyResult ghostty_terminal_resize(GhosttyTerminal terminal, uint16_t columns, uint16_t rows, uint32_t cell_width, uint32_t cell_height);
GHOSTTY_API GhosttyResult ghostty_terminal_set(GhosttyTerminal terminal, uint32_t option, const void* value);
GHOSTTY_API GhosttyResult ghostty_terminal_get(GhosttyTerminal terminal, uint32_t data, void* out);
GHOSTTY_API void ghostty_terminal_vt_write(GhosttyTerminal terminal, const uint8_t* data, size_t len);
/* Compression of the scrollback: status 1 when something was compressed, else 0. */
GHOSTTY_API GhosttyResult ghostty_terminal_compress(GhosttyTerminal terminal, uint32_t flags, uint32_t* status);
GHOSTTY_API GhosttyResult ghostty_terminal_compression_activity(GhosttyTerminal terminal, uint64_t* counter);
GHOSTTY_API void ghostty_terminal_scroll_viewport(GhosttyTerminal terminal, GhosttyTerminalScrollViewport scroll);
GHOSTTY_API GhosttyResult ghostty_terminal_grid_ref(GhosttyTerminal terminal, GhosttyPoint point, GhosttyGridRef* out);
GHOSTTY_API GhosttyResult ghostty_terminal_select_all(GhosttyTerminal terminal, GhosttySelection* out);
GHOSTTY_API GhosttyResult ghostty_terminal_selection_format_alloc(GhosttyTerminal terminal, const GhosttyAllocator* allocator, GhosttyTerminalSelectionFormatOptions options, uint8_t** out, size_t* out_len);
/* Offers a paste to a program that enabled mode 5522; *delivered tells whether it was sent. */
GHOSTTY_API GhosttyResult ghostty_terminal_paste(GhosttyTerminal terminal, const GhosttyPaste* paste, bool* delivered);

/* Render state. */
GHOSTTY_API GhosttyResult ghostty_render_state_new(const GhosttyAllocator* allocator, GhosttyRenderState* out);
GHOSTTY_API void ghostty_render_state_free(GhosttyRenderState state);
GHOSTTY_API GhosttyResult ghostty_render_state_begin_update(GhosttyRenderState state, GhosttyTerminal terminal);
GHOSTTY_API GhosttyResult ghostty_render_state_end_update(GhosttyRenderState state);
GHOSTTY_API GhosttyResult ghostty_render_state_clean(GhosttyRenderState state);
GHOSTTY_API GhosttyResult ghostty_render_state_get(GhosttyRenderState state, uint32_t data, void* out);
GHOSTTY_API GhosttyResult ghostty_render_state_row_iterator_new(const GhosttyAllocator* allocator, GhosttyRenderStateRowIterator* out);
GHOSTTY_API void ghostty_render_state_row_iterator_free(GhosttyRenderStateRowIterator iterator);
GHOSTTY_API bool ghostty_render_state_row_iterator_next(GhosttyRenderStateRowIterator iterator);
GHOSTTY_API GhosttyResult ghostty_render_state_row_get(GhosttyRenderStateRowIterator iterator, uint32_t data, void* out);
GHOSTTY_API GhosttyResult ghostty_render_state_row_cells_new(const GhosttyAllocator* allocator, GhosttyRenderStateRowCells* out);
GHOSTTY_API void ghostty_render_state_row_cells_free(GhosttyRenderStateRowCells cells);
GHOSTTY_API GhosttyResult ghostty_render_state_row_cells_select(GhosttyRenderStateRowCells cells, uint16_t x);
GHOSTTY_API GhosttyResult ghostty_render_state_row_cells_get(GhosttyRenderStateRowCells cells, uint32_t data, void* out);

/* Key encoder. */
GHOSTTY_API GhosttyResult ghostty_key_encoder_new(const GhosttyAllocator* allocator, GhosttyKeyEncoder* out);
GHOSTTY_API void ghostty_key_encoder_free(GhosttyKeyEncoder encoder);
GHOSTTY_API GhosttyResult ghostty_key_encoder_setopt(GhosttyKeyEncoder encoder, uint32_t option, const void* value);
GHOSTTY_API GhosttyResult ghostty_key_encoder_setopt_from_terminal(GhosttyKeyEncoder encoder, GhosttyTerminal terminal);
GHOSTTY_API GhosttyResult ghostty_key_encoder_encode(GhosttyKeyEncoder encoder, GhosttyKeyEvent event, uint8_t* buf, size_t capacity, size_t* out_len);
GHOSTTY_API GhosttyResult ghostty_key_event_new(const GhosttyAllocator* allocator, GhosttyKeyEvent* out);
GHOSTTY_API void ghostty_key_event_free(GhosttyKeyEvent event);
GHOSTTY_API void ghostty_key_event_set_action(GhosttyKeyEvent event, uint32_t action);
GHOSTTY_API void ghostty_key_event_set_key(GhosttyKeyEvent event, uint32_t key);
GHOSTTY_API void ghostty_key_event_set_mods(GhosttyKeyEvent event, uint16_t mods);
GHOSTTY_API void ghostty_key_event_set_consumed_mods(GhosttyKeyEvent event, uint16_t mods);
GHOSTTY_API void ghostty_key_event_set_composing(GhosttyKeyEvent event, bool composing);
/* The text is copied. */
GHOSTTY_API void ghostty_key_event_set_utf8(GhosttyKeyEvent event, const uint8_t* text, size_t len);
GHOSTTY_API void ghostty_key_event_set_unshifted_codepoint(GhosttyKeyEvent event, uint32_t codepoint);

/* Mouse encoder. */
GHOSTTY_API GhosttyResult ghostty_mouse_encoder_new(const GhosttyAllocator* allocator, GhosttyMouseEncoder* out);
GHOSTTY_API void ghostty_mouse_encoder_free(GhosttyMouseEncoder encoder);
GHOSTTY_API GhosttyResult ghostty_mouse_encoder_setopt(GhosttyMouseEncoder encoder, uint32_t option, const void* value);
GHOSTTY_API GhosttyResult ghostty_mouse_encoder_setopt_from_terminal(GhosttyMouseEncoder encoder, GhosttyTerminal terminal);
GHOSTTY_API void ghostty_mouse_encoder_reset(GhosttyMouseEncoder encoder);
GHOSTTY_API GhosttyResult ghostty_mouse_encoder_encode(GhosttyMouseEncoder encoder, GhosttyMouseEvent event, uint8_t* buf, size_t capacity, size_t* out_len);
GHOSTTY_API GhosttyResult ghostty_mouse_event_new(const GhosttyAllocator* allocator, GhosttyMouseEvent* out);
GHOSTTY_API void ghostty_mouse_event_free(GhosttyMouseEvent event);
GHOSTTY_API void ghostty_mouse_event_set_action(GhosttyMouseEvent event, uint32_t action);
GHOSTTY_API void ghostty_mouse_event_set_button(GhosttyMouseEvent event, uint32_t button);
GHOSTTY_API void ghostty_mouse_event_clear_button(GhosttyMouseEvent event);
GHOSTTY_API void ghostty_mouse_event_set_mods(GhosttyMouseEvent event, uint16_t mods);
GHOSTTY_API void ghostty_mouse_event_set_position(GhosttyMouseEvent event, GhosttyMousePosition position);

/* Focus and paste. */
GHOSTTY_API GhosttyResult ghostty_focus_encode(uint32_t event, uint8_t* buf, size_t capacity, size_t* out_len);
/* Encodes pasted text. `data` may be changed in place. ESC and C0 controls other than tab, CR and
 * LF are dropped, so pasted text can never end the bracket or start a sequence; without
 * brackets, LF becomes CR. */
GHOSTTY_API GhosttyResult ghostty_paste_encode(uint8_t* data, size_t len, bool bracketed, uint8_t* buf, size_t capacity, size_t* out_len);
/* Whether text is safe to paste without asking: no newline and no bracketed-paste end. */
GHOSTTY_API bool ghostty_paste_is_safe(const uint8_t* data, size_t len);
GHOSTTY_API void ghostty_free(const GhosttyAllocator* allocator, uint8_t* ptr, size_t len);

/* Selection gestures. */
GHOSTTY_API GhosttyResult ghostty_selection_gesture_new(const GhosttyAllocator* allocator, GhosttySelectionGesture* out);
GHOSTTY_API void ghostty_selection_gesture_free(GhosttySelectionGesture gesture, GhosttyTerminal terminal);
GHOSTTY_API void ghostty_selection_gesture_reset(GhosttySelectionGesture gesture);
GHOSTTY_API GhosttyResult ghostty_selection_gesture_get(GhosttySelectionGesture gesture, uint32_t data, void* out);
GHOSTTY_API GhosttyResult ghostty_selection_gesture_event_new(const GhosttyAllocator* allocator, GhosttySelectionGestureEvent* out, uint32_t type);
GHOSTTY_API void ghostty_selection_gesture_event_free(GhosttySelectionGestureEvent event);
GHOSTTY_API GhosttyResult ghostty_selection_gesture_event_set(GhosttySelectionGestureEvent event, uint32_t option, const void* value);
/* Applies an event; writes the resulting selection (GHOSTTY_NO_VALUE when there is none). */
GHOSTTY_API GhosttyResult ghostty_selection_gesture_event(GhosttySelectionGesture gesture, GhosttyTerminal terminal, GhosttySelectionGestureEvent event, GhosttySelection* out);

/* Selection and cells. */
GHOSTTY_API GhosttyResult ghostty_grid_ref_hyperlink_uri(const GhosttyGridRef* ref, uint8_t* buf, size_t capacity, size_t* out_len);
/* Code points of the cell's grapheme cluster (GHOSTTY_OUT_OF_SPACE with the needed count). */
GHOSTTY_API GhosttyResult ghostty_grid_ref_graphemes(const GhosttyGridRef* ref, uint32_t* buf, size_t capacity, size_t* out_len);
GHOSTTY_API GhosttyResult ghostty_grid_ref_cell(const GhosttyGridRef* ref, GhosttyCell* out);

/* Formatter. */
GHOSTTY_API GhosttyResult ghostty_formatter_terminal_new(const GhosttyAllocator* allocator, GhosttyFormatter* out, GhosttyTerminal terminal, GhosttyFormatterTerminalOptions options);
GHOSTTY_API GhosttyResult ghostty_formatter_format_alloc(GhosttyFormatter formatter, const GhosttyAllocator* allocator, uint8_t** out, size_t* out_len);
GHOSTTY_API void ghostty_formatter_free(GhosttyFormatter formatter);

/* NUL-terminated JSON describing every record, enumeration and the packed cell; never freed. */
GHOSTTY_API const char* ghostty_type_json(void);

#ifdef __cplusplus
}
#endif

#endif /* GHOSTTY_VT_H */
