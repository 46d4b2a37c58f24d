// The kinds, bits and plain values of an element's per-pass record (node.h): element kinds, the
// behaviour, owns, logical and text-style bits, lengths, text styles, shadows, fills, grid cells,
// measurements and what the layout keeps of a box between frames. Internal to the toolkit.
#pragma once

#include <algorithm>
#include <any>
#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <source_location>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "navo/internal/platform/platform.h"
#include "navo/transfer/transfer.h"
#include "navo/ui/paint/color.h"
#include "navo/ui/input/input_event.h"
#include "navo/ui/input/key_hash.h"
#include "navo/ui/input/keyboard_records.h"
#include "navo/ui/input/keys.h"
#include "navo/ui/paint/painter.h"
#include "navo/ui/frame/switches.h"
#include "navo/ui/frame/frame_stats.h"
#include "navo/ui/frame/inspector_state.h"
#include "navo/ui/layout/text_measure.h"
#include "navo/ui/paint/transform.h"
#include "navo/ui/element/types.h"
#include "navo/ui/motion/motion.h"
#include "navo/ui/theme/follow.h"
#include "navo/ui/frame/webview.h"
#include "navo/ui/widgets/menu.h"
#include "navo/ui/widgets/menu_records.h"

namespace navo::ui {

using Time = std::chrono::system_clock::time_point;
using Duration = std::chrono::nanoseconds;

struct Engine;
struct PlaceOrigin;
struct SvgScratch;
struct BuildContext;
struct Node;
struct State;
struct MotionState;
struct ContentRec;
struct DragRec;
class Context;
class Element;

// Element kinds; they enter element ids.
enum Kind : uint8_t { kindBox = 0, kindText = 1, kindImage = 2, kindTextInput = 3, kindIcon = 4 };

// Behaviour bits of node::flags.
enum : uint32_t {
  flagPress = 0x1,
  flagFocusable = 0x2,
  flagEditable = 0x4,
  flagDragWindow = 0x8,
  flagScrollX = 0x10,
  flagScrollY = 0x20,
  flagClipX = 0x40,
  flagClipY = 0x80,
  flagOutOfFlow = 0x100,
  flagDisabled = 0x200,
  flagPointerPos = 0x400,
  flagPassThrough = 0x800,
  flagDrags = 0x1000,
  flagHover = 0x2000,
  flagNoFocusRing = 0x4000,
  flagFileDrop = 0x8000,
  flagContextMenu = 0x10000,
  flagSelectable = 0x20000,
  flagInvisible = 0x40000,
  flagDebug = 0x80000,
  flagModal = 0x400000,
  flagMenuButton = 0x1000000,
  flagKeepFocus = 0x2000000,
  flagValueDrop = 0x4000000,
  flagInert = 0x8000000,
  flagRouterPage = 0x10000000,
  flagDividers = 0x40000000,
  flagUnselectable = 0x80000000,
};

// Bits of node::owns: what this pass filled beyond the hot fields, so a clear reads and resets
// only that, and the commit and the painter read the line of the rare properties, shadows and
// gradients only where some are set. The text, the grid tracks, the text style, the fields of
// NodeTail that setters fill, the pose a drag gives (the other writers of NodeTail are told apart
// by kind, flags, poseSet and originSet: see Node::tailUsed), the rare properties, the shadows or
// gradients, and the transform (every writer goes through Node::Transform).
enum : uint8_t {
  ownsText = 0x1,
  ownsTracks = 0x2,
  ownsStyle = 0x4,
  ownsTail = 0x8,
  ownsPose = 0x10,
  ownsRare = 0x20,
  ownsPaints = 0x40,
  ownsTransform = 0x80,
};

// Bits of node::logical: values given on a logical side.
enum : uint8_t {
  logPadStart = 0x01,
  logPadEnd = 0x02,
  logMarginStart = 0x04,
  logMarginEnd = 0x08,
  logBorderStart = 0x10,
  logBorderEnd = 0x20,
  logInsetStart = 0x40,
  logInsetEnd = 0x80,
};

// Bits of textStyle::set.
enum : uint32_t {
  tsFamily = 0x1,
  tsSize = 0x2,
  tsWeight = 0x4,
  tsItalic = 0x8,
  tsColor = 0x10,
  tsLineHeight = 0x20,
  tsAlign = 0x40,
  tsUnderline = 0x80,
  tsStrike = 0x100,
  tsSpacing = 0x200,
  tsFeatures = 0x400,
  tsDecoColor = 0x800,
  tsDecoThick = 0x1000,
  tsBackground = 0x2000,
  tsSelection = 0x4000,
  tsLang = 0x8000,
  tsAll = 0xFFFF,
};

// What paints an element's background box (Node::fill): its background colour, its linear
// gradient, its stripes, its material, or the conic gradient of its gradient paints.
enum class FillKind : uint8_t { Background = 0, Gradient = 1, Stripes = 2, Material = 3, Conic = 4 };

// Sides and corners: top, right, bottom, left.
enum { sideTop = 0, sideRight = 1, sideBottom = 2, sideLeft = 3 };

// The unit of a Length.
enum class LengthUnit : uint8_t { Auto = 0, Px = 1, Percent = 2 };

// A width, height, limit, basis or inset. The bytes after the unit are a named field, always
// zero, so that a length has no padding: the layout key hashes lengths as bytes.
struct Length {
  float v = 0;
  LengthUnit u = LengthUnit::Auto;
  uint8_t unused[3]{};
  bool operator==(const Length&) const = default;
  // Pixels give v; percent give v / 100 x base when base is finite and not negative; otherwise
  // the length does not resolve.
  bool resolve(float base, float& out) const {
    if (u == LengthUnit::Px) {
      out = v;
      return true;
    }
    if (u == LengthUnit::Percent && base >= 0 && base < std::numeric_limits<float>::infinity()) {
      out = v / 100 * base;
      return true;
    }
    return false;
  }
};
static_assert(sizeof(Length) == sizeof(float) + 4, "a length holds no padding");
// A length made as one word: the value in the low half, the unit above it, the named bytes zero.
// Made field by field, the compiler writes the parts apart and reads them back as one word, which
// stalls the store (a frame's setters make tens of thousands).
inline Length lengthOf(float v, LengthUnit u) {
  static_assert(std::endian::native == std::endian::little);
  return std::bit_cast<Length>(static_cast<uint64_t>(std::bit_cast<uint32_t>(v)) | static_cast<uint64_t>(u)
                                                                                       << 32);
}
inline Length px(float v) { return lengthOf(v, LengthUnit::Px); }
inline Length pct(float v) { return lengthOf(v, LengthUnit::Percent); }

// The plain values of a text style a pass over a styled text reads (the layout key, the commit's
// fold), copied as bytes when a node is cleared: first those before the colours, which the
// commit's fold hashes as bytes, then the colours.
struct TextStyleScalars {
  uint32_t set = 0;
  float size = 0;
  int weight = 0;
  float lineHeight = 0;
  float spacing = 0;
  float decoThick = 0;
  bool italic = false;
  bool fixedLine = false;
  Align align = AlignStart;
  bool underline = false, wavy = false, strike = false;
  uint8_t unused[2]{};  // named so that the record has no padding
};
static_assert(sizeof(TextStyleScalars) == 6 * 4 + 8, "the text style's values hold no padding");
struct TextStyleValues : TextStyleScalars {
  // The colours differ from their defaults only while their bits of set say they were given.
  Color color;
  Color decoColor;
  Color background;
};

// Every value differs from its default only while one of the bits of set says it was given (the
// setters keep to that), so a style whose set is 0 is the default one, and the clear reads a text
// or the selection colour only where its bit is set.
struct TextStyle : TextStyleValues {
  std::string family;
  std::string features;
  std::string lang;
  Color selection;

  // Resets every value to its default, keeping the storage of the texts.
  void clear();
};

struct BoxShadow {
  float x = 0, y = 0, blur = 0, spread = 0;
  Color color;
  bool inset = false;
};

struct StripeFill {
  Color color;
  float width = 0, gap = 0, angle = 0;
};

struct GridCell {
  int16_t col = 0, row = 0, colSpan = 0, rowSpan = 0;
};

// The seldom used paints of an element, made by the first setter that needs them. border: 0 the
// border colour, 1 borderLinear, 2 borderConic.
struct GradientPaints {
  ui::ConicGradient conic;
  ui::LinearGradient borderLinear;
  ui::ConicGradient borderConic;
  uint8_t border = 0;
};

struct Measure {
  float availW = 0, availH = 0, w = 0, h = 0;
};

// What the layout pass keeps of an element's box between frames (layout/layout.cpp): the key of
// its subtree's layout inputs, its box as its parent's layout left it (before placement; boxed
// only when layoutBox ran on it) and a text's laid-out metrics. The build reads it as the element
// closes, so it shares the first line of the element's state with the lookup; packed, so that
// the pass marks fit beside it on that line.
struct [[gnu::packed]] KeptBox {
  uint64_t key = 0;  // 0: nothing kept
  float x = 0, y = 0, w = 0, h = 0;
  // a text element's layout (TextMetrics), handed back to the node with the box
  float textW = 0, textH = 0;
  int textLines = 0;
  bool boxed = false;

  TextMetrics text() const { return {textW, textH, textLines}; }
  void keepText(const TextMetrics& t) {
    textW = t.width;
    textH = t.height;
    textLines = t.lines;
  }
};

// The rest of the layout pass's record of an element: the frame that wrote it and the
// measurements, which depend on the subtree alone and are kept under the same key.
struct LayoutMemo {
  uint64_t saved = 0;  // the frame that wrote it
  float intrinsicW[2] = {0, 0};
  int nmeasure = 0;
  uint8_t intrinsicOK = 0;
  std::array<Measure, 4> measures{};
};

}  // namespace navo::ui
