// Contracts between the platform-neutral framework and a desktop back end: the drawing surface
// of a window with toolkit content and its optional capabilities, the surface's events, text
// input, accessibility snapshots, data drags, web-view placement, the clipboard, menus, theme
// and shell services, and the plain records that cross between them.
//
// Conventions: window coordinates are device-independent pixels (1/96 inch) from the top-left
// corner of the client area; every method runs on the UI thread unless it says otherwise; an
// operation the platform cannot perform returns base::kNotSupported ("not supported on this
// platform"). Optional surface capabilities are separate interfaces that a surface may also
// implement; callers find them with Find<T>(surface), a dynamic_cast.
//
// Sections: values and geometry · data drags · text input · accessibility · web views ·
// surface events · the surface and its capabilities · menus · clipboard, theme and shell ·
// external URLs.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "navo/transfer/transfer.h"

namespace navo::platform {

// ---- values and geometry ----

struct Point {
  int X = 0, Y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int Width = 0, Height = 0;
  bool operator==(const Size&) const = default;
};
// Device pixels or device-independent pixels, as the using operation says.
struct Rect {
  int X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const Rect&) const = default;
};
// Window coordinates.
struct RectF {
  double X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const RectF&) const = default;
  // The left and top edges belong to the rectangle, the right and bottom ones do not.
  bool Contains(double x, double y) const { return X <= x && x < X + W && Y <= y && y < Y + H; }
};
// Straight alpha.
struct Color {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool operator==(const Color&) const = default;
};

// Keys use the toolkit's numbering.
using Key = uint16_t;
using Modifiers = uint8_t;
inline constexpr Modifiers kModShift = 1;
inline constexpr Modifiers kModCtrl = 2;
inline constexpr Modifiers kModAlt = 4;
inline constexpr Modifiers kModSuper = 8;

// The pointer shape the toolkit asks for. The values are the toolkit's cursor numbering, a
// contract between the toolkit and every back end; a value without a name shows the arrow.
enum Cursor : uint8_t {
  kCursorArrow = 0,  // "default"
  kCursorPointer = 1,
  kCursorText = 2,
  kCursorMove = 3,
  kCursorResizeHorizontal = 4,    // "ew-resize"
  kCursorResizeVertical = 5,      // "ns-resize"
  kCursorResizeDiagonalDown = 6,  // top-left to bottom-right
  kCursorResizeDiagonalUp = 7,    // top-right to bottom-left
  kCursorNotAllowed = 8,
  kCursorCrosshair = 9,
  kCursorGrab = 10,
  kCursorGrabbing = 11,
  // Edge and split resizes: systems draw them as the two-way arrows.
  kCursorResizeNorth = 12,
  kCursorResizeEast = 13,
  kCursorResizeSouth = 14,
  kCursorResizeWest = 15,
  kCursorResizeColumn = 16,
  kCursorResizeRow = 17,
  kCursorVerticalText = 18,
  kCursorNone = 22,  // hides the pointer
};

// The button of a pointer press or release (SurfaceEvent::Button).
enum PointerButton : int { kButtonPrimary = 0, kButtonSecondary = 1, kButtonMiddle = 2 };

// Native handles of a surface for a GPU renderer. All zero: no native surface.
struct SurfaceNative {
  uintptr_t HWND = 0;     // the Windows window handle of the surface
  bool Composed = false;  // presented through the system compositor
  uintptr_t View = 0, Layer = 0, Widget = 0, GLArea = 0, Canvas = 0;  // other platforms
  bool operator==(const SurfaceNative&) const = default;
  bool Zero() const { return *this == SurfaceNative{}; }
};

// Application records the host reads.
struct Preferences {
  Color Accent;  // alpha 0 when the system gives none
  bool ReduceMotion = false;
  bool ReduceTransparency = false;
  bool HighContrast = false;
  double TextScale = 1;  // 1 for normal
  bool operator==(const Preferences&) const = default;
};
// Empty strings leave the platform default.
struct FontRendering {
  std::string Antialias, Hinting, Subpixels;
  bool operator==(const FontRendering&) const = default;
};
// A drawn caption: its height and the widths taken by system controls at its left and right.
struct TitleBar {
  int Height = 0, Left = 0, Right = 0;
  bool operator==(const TitleBar&) const = default;
};
// The system's formatting region.
struct Region {
  std::string Locale;
  int FirstWeekday = 0;
  int HourCycle = 0;
  bool operator==(const Region&) const = default;
};

// ---- data drags ----

// A native data drag started from the surface.
struct DragRequest {
  transfer::Data Data;
  transfer::Operation Operations = 0;
  std::string Session;
  double X = 0, Y = 0;           // the press point, window coordinates
  std::vector<uint8_t> Preview;  // 4 bytes per pixel, or empty
  int Width = 0, Height = 0;     // the preview's size in pixels
  int HotX = 0, HotY = 0;        // the pointer's place in the preview
  // A drag of an in-process value without data: only the process's own windows can take it.
  bool InProcess = false;
  std::function<void(const transfer::Result&)> Done;  // called exactly once
};

// An incoming data drag or drop. Owned by the back end until the receiver returns; the receiver
// writes Operation and Formats during that call.
struct DataDragEvent {
  transfer::Offer Offer;
  std::string Session;                    // when the drag started in this process
  std::any Local;                         // the in-process value of such a drag
  transfer::Data Data;                    // valid once Resolved
  transfer::Operation Operation = 0;      // set by the receiver, 0 refuses
  std::vector<transfer::Format> Formats;  // set by the receiver
  bool HasFiles = false;
  bool Resolved = false;
};

// ---- text input ----

// UTF-16 code units.
struct TextRange {
  int Start = 0, End = 0;
  bool operator==(const TextRange&) const = default;
};
struct TextSelection {
  TextRange Range;
  bool Reversed = false;  // the caret is at Start
};

// Answers the input method's questions about the focused text (implemented by the toolkit).
class TextInputClient {
 public:
  virtual ~TextInputClient() = default;
  struct Bounds {
    RectF Rect;
    TextRange Covered;
    bool OK = false;
  };
  virtual Bounds BoundsForRange(TextRange r) = 0;
  // The nearest text position and whether the point lies in the text.
  virtual std::pair<int, bool> IndexForPoint(double x, double y) = 0;
  virtual std::optional<TextRange> MarkedRange() = 0;
  // Null range: the marked text if any, else the selection. Ends the composition.
  virtual void ReplaceText(const TextRange* range, std::string_view text) = 0;
  virtual TextSelection Selection() = 0;
  virtual void SetMarkedText(const TextRange* range, std::string_view text, TextRange selected) = 0;
  // The text of the range clamped to the text, and the range returned.
  virtual std::pair<std::string, TextRange> TextForRange(TextRange r) = 0;
  virtual void UnmarkText() = 0;
};

struct TextInputState {
  bool Active = false;
  RectF Caret;
  std::string Text;        // an excerpt around the selection
  int Start = 0, End = 0;  // the selection in Text, code points
  TextInputClient* Client = nullptr;
  bool NoInputMethod = false;
};

// ---- accessibility ----

using AccessRole = uint8_t;
using AccessStates = uint32_t;
using AccessActions = uint8_t;
using AccessActionKind = uint8_t;

class WebView;

// Whether nodes of the role carry Min, Max, Now and Step: slider (7), progress (8), meter (34)
// and stepper (35).
constexpr bool Ranged(AccessRole r) { return r == 7 || r == 8 || r == 34 || r == 35; }

struct AccessTextRun {
  int Start = 0, End = 0;
  std::string Family;
  float Size = 0;
  int Weight = 0;
  bool Italic = false, Underline = false, Strikethrough = false;
  platform::Color Color, Background;
  std::string Link;
  int Heading = 0;
};

struct AccessNode {
  uint64_t ID = 0;
  int Parent = -1;
  AccessRole Role = 0;
  std::string Label, Value;
  RectF Bounds;
  AccessStates States = 0;
  double Min = 0, Max = 0, Now = 0, Step = 0;
  int SelStart = 0, SelEnd = 0;
  std::string Placeholder, Description;
  int Level = 0;
  int PosInSet = 0, SetSize = 0;
  AccessActions Actions = 0;
  std::shared_ptr<platform::WebView> WebView;
  std::vector<AccessTextRun> TextRuns;
};

struct AccessTree {
  std::vector<AccessNode> Nodes;  // parents before children
  uint64_t Focus = 0;
  std::vector<std::string> Announcements;
};

// ---- web views ----

struct WindowOptions;  // the window records of the application framework
class WindowHandler;

// A web view embedded in a surface.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual void Close() = 0;
  virtual void Focus() = 0;
  // Moves the keyboard focus into the page: its first focusable element, or its last when
  // backward.
  virtual void TabInto(bool backward) = 0;
  virtual void LoadURL(std::string_view url) = 0;
  virtual void LoadHTML(std::string_view html, std::string_view base_url) = 0;
  virtual std::string URL() = 0;
  virtual void Eval(std::string_view script) = 0;
  virtual void Reload(bool ignore_cache) = 0;
  virtual void StopLoading() = 0;
  virtual uintptr_t WebViewHandle() = 0;
};

// Where an embedded web view sits this frame.
struct WebViewPlacement {
  std::shared_ptr<platform::WebView> WebView;
  RectF Frame;
  RectF Clip;
  std::vector<RectF> Covers;  // areas inside the clip where the toolkit draws over the view

  // Whether pointer input at a window point belongs to the web view: inside the clip and in
  // none of the covers.
  bool At(double x, double y) const {
    if (!Clip.Contains(x, y)) return false;
    for (const RectF& c : Covers)
      if (c.Contains(x, y)) return false;
    return true;
  }
};

// ---- surface events ----

enum class SurfaceEventKind : uint8_t {
  Paint = 0,        // the surface needs a frame now
  Resized = 1,      // resized or otherwise needs a new frame soon
  PointerMove = 2,  // X, Y, Mods
  PointerDown = 3,  // X, Y, Button, Clicks, Mods
  PointerUp = 4,    // X, Y, Button, Mods
  PointerLeave = 5,
  Scroll = 6,            // X, Y, DX or DY, Precise, Mods
  KeyDown = 7,           // Key, PhysicalKey, Mods, Repeat
  KeyUp = 8,             // Key, PhysicalKey, Mods
  ModifiersChanged = 9,  // Mods
  Text = 10,             // Text; Replace, From, To
  Composition = 11,      // Text, Caret; Replace, From, To; empty Text ends it
  FocusIn = 12,
  FocusOut = 13,
  EditCommand = 14,   // Text: "undo", "redo", "cut", "copy", "paste", ...
  FileDragOver = 15,  // X, Y
  FileDragLeave = 16,
  FileDrop = 17,  // X, Y, Files
  AccessQuery = 18,
  AccessAction = 19,  // ID, Action; Text; From, To
  Visible = 20,       // visible again after being occluded
  DataDragOver = 21,  // X, Y, Drag
  DataDragLeave = 22,
  DataDrop = 23,            // X, Y, Drag
  GPUReset = 24,            // a GPU renderer must be made anew
  WebViewPointerDown = 25,  // X, Y, Button, Mods
  WebViewTabOut = 26,       // WebView, Key = Tab, Mods = Shift when going backwards
};

struct SurfaceEvent {
  SurfaceEventKind Kind = SurfaceEventKind::Paint;
  double X = 0, Y = 0;
  int Button = kButtonPrimary;  // a PointerButton
  int Clicks = 0;
  double DX = 0, DY = 0;  // positive DY moves towards the end of the content
  bool Precise = false;
  platform::Key Key = 0, PhysicalKey = 0;
  Modifiers Mods = 0;
  bool Repeat = false;
  std::string Text;
  int Caret = 0;  // code points
  bool Replace = false;
  int From = 0, To = 0;
  std::vector<std::string> Files;
  DataDragEvent* Drag = nullptr;
  uint64_t ID = 0;
  AccessActionKind Action = 0;
  std::shared_ptr<platform::WebView> WebView;
};

// ---- the surface and its capabilities ----

// The client area in device-independent pixels and the scale factor (DPI / 96).
struct SurfaceSize {
  double Width = 0, Height = 0, Scale = 1;
};

// The drawing and input surface of a window with toolkit content (implemented by the back end,
// called by the toolkit's window host). Methods in slot order.
class Surface {
 public:
  virtual ~Surface() = default;
  // Ends a native data drag started from this surface; its Done reports it cancelled.
  virtual void CancelDataDrag() = 0;
  virtual SurfaceNative Native() = 0;
  virtual base::Result<std::shared_ptr<WebView>> NewWebView(const WindowOptions* options,
                                                            WindowHandler* handler) = 0;
  // Positions, clips and stacks (later above) the named web views; others are hidden.
  virtual void PlaceWebViews(const std::vector<WebViewPlacement>& placements) = 0;
  // Shows a software frame: rows of BGRA pixels, top row first, stride bytes apart. A frame
  // that PixelsWellFormed refuses (a buffer shorter than stride x height, a stride below
  // 4 x width, or a zero width or height) is ignored.
  virtual void PresentPixels(std::span<const uint8_t> pixels, int stride, int width, int height) = 0;
  // Hertz, 0 when unknown.
  virtual double RefreshRate() = 0;
  // Asks for a paint event soon; repeated requests before it arrives give one event.
  virtual void RequestFrame() = 0;
  virtual void SetCursor(Cursor c) = 0;
  virtual void SetDropFormats(const std::vector<transfer::Format>& formats) = 0;
  virtual void SetTextInput(const TextInputState& state) = 0;
  virtual SurfaceSize Size() = 0;
  // Done is called once with the result, possibly before this returns.
  virtual void StartDataDrag(DragRequest request) = 0;
  virtual void UpdateAccessibility(const AccessTree* tree) = 0;
};

// Whether a software frame can be shown as given: width and height above 0, a stride of at
// least 4 x width (narrower rows would overlap and the last row would read past the buffer),
// and a buffer of at least stride x height bytes. Every surface checks frames with it.
bool PixelsWellFormed(size_t bytes, int stride, int width, int height);

// As PresentPixels, with the rectangles (device pixels) changed since the last frame; used
// instead of PresentPixels when offered.
class DamageSurface {
 public:
  virtual ~DamageSurface() = default;
  virtual void PresentDamage(std::span<const uint8_t> pixels, int stride, int width, int height,
                             const std::vector<Rect>& damage) = 0;
};
// The window shows a system backdrop material behind the toolkit content.
class MaterialSurface {
 public:
  virtual ~MaterialSurface() = default;
  virtual bool ShowsMaterial() = 0;
};
// The window is fully hidden; frames are held until a Visible event.
class OccludableSurface {
 public:
  virtual ~OccludableSurface() = default;
  virtual bool Occluded() = 0;
};
// The display takes wide-gamut output.
class WideGamutSurface {
 public:
  virtual ~WideGamutSurface() = default;
  virtual bool WideGamut() = 0;
};
// The host has been idle for 2 s and released its frame buffer; the surface may release its own.
class IdleSurface {
 public:
  virtual ~IdleSurface() = default;
  virtual void Idle() = 0;
};

// The optional capability T of a surface, or null when it does not offer it.
template <class T>
T* Find(Surface* s) {
  return dynamic_cast<T*>(s);
}

// ---- menus ----

enum class MenuItemType : int { Normal = 0, Separator = 1, Submenu = 2, Checkbox = 3, Radio = 4 };

struct Menu;

struct MenuItem {
  int ID = 0;  // reported back when chosen
  MenuItemType Type = MenuItemType::Normal;
  std::string Label;
  std::string Role;                                        // a standard command such as an edit command
  std::string Accelerator;                                 // "CmdOrCtrl+X"; shown after a tab in the label
  bool Enabled = false, Visible = false, Checked = false;  // items not Visible are left out
  std::string ToolTip;
  std::shared_ptr<Menu> Submenu;
};

struct Menu {
  std::vector<std::shared_ptr<MenuItem>> Items;
  bool RightToLeft = false;
};

// ---- clipboard, theme and shell ----

// The system clipboard. Every read and write reports its failure as an error; a failed read
// returns no data at all.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The platform's own format names.
  virtual std::vector<std::string> AvailableFormats() = 0;
  virtual base::Status Clear() = 0;
  // At shutdown: releases the data this program put on the clipboard.
  virtual void Close() = 0;
  // Makes data written with WriteData stay after the program ends.
  virtual base::Status Flush() = 0;
  // The transfer formats available.
  virtual std::vector<transfer::Format> Formats() = 0;
  virtual base::Result<transfer::Data> ReadData(const std::vector<transfer::Format>& formats) = 0;
  virtual base::Result<std::string> ReadHTML() = 0;
  virtual base::Result<std::string> ReadImage() = 0;  // PNG bytes
  virtual base::Result<std::string> ReadText() = 0;
  // released is called when the clipboard lets go of the data (may be empty).
  virtual base::Status WriteData(const transfer::Data& data, std::function<void()> released) = 0;
  virtual base::Status WriteHTML(std::string_view html) = 0;
  virtual base::Status WriteImage(std::string_view png) = 0;
  virtual base::Status WriteText(std::string_view text) = 0;
};

// The system theme.
class Theme {
 public:
  virtual ~Theme() = default;
  virtual platform::FontRendering FontRendering() = 0;
  // True for the source "dark", false for "light", else the system's app setting.
  virtual bool IsDark() = 0;
  virtual platform::Preferences Preferences() = 0;
  // "light", "dark", anything else follows the system.
  virtual void SetSource(std::string_view source) = 0;
  // Empty for the toolkit default.
  virtual std::string UIFont() = 0;
};

// Shell services.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual void Beep() = 0;
  virtual base::Result<std::string> FileIcon(std::string_view path, int size) = 0;
  virtual base::Status OpenApplication(std::string_view path) = 0;
  // Opens a URL with the system's handler; only URLs that CheckExternalURL accepts.
  virtual base::Status OpenExternal(std::string_view url) = 0;
  virtual base::Status OpenPath(std::string_view path) = 0;
  virtual void ShowItemInFolder(std::string_view path) = 0;
  virtual base::Status TrashItem(std::string_view path) = 0;
};

// ---- external URLs ----

// Whether a URL may be handed to the system to open: only http, https (with a host) and mailto
// URLs, free of control characters and blanks. Anything else (file:, UNC paths, javascript:,
// custom schemes, arguments such as "-x") is refused with an error naming the URL.
base::Status CheckExternalURL(std::string_view url);

}  // namespace navo::platform
