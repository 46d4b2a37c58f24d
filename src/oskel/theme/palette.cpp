// The seven built-in palettes as one table, their builders, derive, and the shared palettes made
// at start-up.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "oskel/theme/theme.h"

namespace oskel::theme {
namespace {

using navo::ui::Hex;

// Tells at() where a row's colour lives: a Palette member named by pointer, or an element of the
// Syntax or Ansi array.
enum class Kind { kField, kSyntax, kAnsi };

// One field of the table. A cell is a colour ("#rrggbb" opaque, "#rrggbbaa"), "X -> white t" or
// "X -> black t" (the field X already stored, mixed toward opaque white or black by t), "=X" (a
// copy of the field X), or empty (left zero: filled by derive, or unset).
struct Row {
  // The key by which other cells refer to this row, as in "=Text" or "Fill -> white 0.10". row()
  // matches it exactly and takes the first hit, so names must stay unique.
  const char* name;
  // Null in the Syntax and Ansi rows, whose target is an array element picked by index. A kField
  // row must set it, because at() dereferences it without a check.
  Color Palette::*field;
  Kind kind;
  // The element of Syntax (0 to 16) or Ansi (0 to 15). The array access is unchecked, so a larger
  // number would write outside the array. kField rows carry 0, which is not read.
  int index;
  // One string for each Column, in that order. An unset colour is written as "" and not left out:
  // a missing trailing string would be a null pointer, from which build cannot make a string_view.
  const char* cells[7];
};

// Columns, in this order: dark, light, matrix, claude dark, claude light, qoder dark, qoder light.
enum Column { kDark, kLight, kMatrix, kClaudeDark, kClaudeLight, kQoderDark, kQoderLight };

// Row order matters: build fills a palette from top to bottom, so a row named by a "=X" or "X ->
// ..." cell must stand above the row that uses it. Fill therefore precedes FillHover, and Added
// and Removed precede the Syntax rows that copy them. A reference to a later row would find its
// name but read a colour not stored yet. Surface has no row because derive computes it, and derive
// also overwrites the rows whose seven cells are all empty.
const Row kRows[] = {
    {"Editor", &Palette::Editor, Kind::kField, 0, {"#18181d", "#fcfcfd", "#050a06", "#1f1e1d", "#faf9f5", "#191b1a", "#ffffff"}},
    {"Chrome", &Palette::Chrome, Kind::kField, 0, {"#131317", "#f4f4f7", "#020503", "#191918", "#f0eee6", "#242624", "#f2f4f2"}},
    {"Panel", &Palette::Panel, Kind::kField, 0, {"#151519", "#f8f8fa", "#040806", "#1c1b1a", "#f5f4ee", "#1c1f1d", "#f5f7f5"}},
    {"Border", &Palette::Border, Kind::kField, 0, {"#26262e", "#e4e4ea", "#0f2a16", "#2e2c2a", "#e3dfd3", "#363c37", "#e3e6e3"}},
    {"Hover", &Palette::Hover, Kind::kField, 0, {"#ffffff0b", "#0000000a", "#00ff410f", "#fff5e60b", "#1414130b", "#dcf0e10d", "#0000000a"}},
    {"Active", &Palette::Active, Kind::kField, 0, {"#8b7cf629", "#6d5bd01f", "#00ff4124", "#d9775729", "#c9644221", "#4d9c6133", "#4b6f5a1f"}},
    {"Text", &Palette::Text, Kind::kField, 0, {"#d6d6de", "#2a2a33", "#4af07a", "#e8e6dc", "#141413", "#d9dcd9", "#141414"}},
    {"Muted", &Palette::Muted, Kind::kField, 0, {"#8c8c99", "#6c6c79", "#2a9d4c", "#a39e93", "#6b675f", "#949d96", "#636261"}},
    {"Faint", &Palette::Faint, Kind::kField, 0, {"#666672", "#8e8e9a", "#1a5c2e", "#75716a", "#938d82", "#6b736d", "#838280"}},
    {"Accent", &Palette::Accent, Kind::kField, 0, {"#8b7cf6", "#6d5bd0", "#00ff41", "#d97757", "#c96442", "#8ee5a1", "#4b6f5a"}},
    {"AccentDim", &Palette::AccentDim, Kind::kField, 0, {"#8b7cf68c", "#6d5bd080", "#00ff4180", "#d977578c", "#c9644280", "#8ee5a180", "#4b6f5a80"}},
    {"Fill", &Palette::Fill, Kind::kField, 0, {"#7260e3", "#6d5bd0", "#00d43a", "#b8573a", "#b8573a", "#4d9c61", "#4b6f5a"}},
    {"FillHover", &Palette::FillHover, Kind::kField, 0, {"Fill -> white 0.10", "Fill -> black 0.10", "Fill -> white 0.15", "Fill -> white 0.10", "Fill -> black 0.10", "#62ad78", "#436651"}},
    {"FillPressed", &Palette::FillPressed, Kind::kField, 0, {"Fill -> black 0.15", "Fill -> black 0.22", "Fill -> black 0.15", "Fill -> black 0.15", "Fill -> black 0.22", "#428955", "#3a5747"}},
    {"FillText", &Palette::FillText, Kind::kField, 0, {"#ffffff", "#ffffff", "#000000", "#ffffff", "#ffffff", "#080807", "#fdfdfd"}},
    {"DangerFill", &Palette::DangerFill, Kind::kField, 0, {"#bb3253", "#d0365a", "#ff4a5a", "#b5402f", "#bf4d3a", "#ff4d4f", "#c9363e"}},
    {"DangerHover", &Palette::DangerHover, Kind::kField, 0, {"", "", "", "", "", "", ""}},
    {"DangerPressed", &Palette::DangerPressed, Kind::kField, 0, {"", "", "", "", "", "", ""}},
    {"DangerText", &Palette::DangerText, Kind::kField, 0, {"#ffffff", "#ffffff", "#000000", "#ffffff", "#ffffff", "#080807", "#ffffff"}},
    {"SurfaceHover", &Palette::SurfaceHover, Kind::kField, 0, {"#272730", "#f2f2f6", "#0c1d10", "#2d2b29", "#f5f3ec", "#2d332e", "#f6f6f6"}},
    {"SurfacePressed", &Palette::SurfacePressed, Kind::kField, 0, {"#2e2e38", "#eaeaf0", "#102615", "#34322f", "#ece9df", "#363d37", "#efefef"}},
    {"Scrollbar", &Palette::Scrollbar, Kind::kField, 0, {"#ffffff29", "#0000002e", "#00ff4133", "#fff5e629", "#1414132e", "#dcf0e129", "#0000002e"}},
    {"Inverse", &Palette::Inverse, Kind::kField, 0, {"#2b2b34", "", "#0f2a16", "#302e2b", "", "#303632", ""}},
    {"InverseText", &Palette::InverseText, Kind::kField, 0, {"#e6e6ee", "", "#8dffad", "#f0eee6", "", "#eeeeeb", ""}},
    {"Line", &Palette::Line, Kind::kField, 0, {"#ffffff09", "#00000008", "#00ff410a", "#fff5e609", "#14141308", "#dcf0e109", "#00000008"}},
    {"Selection", &Palette::Selection, Kind::kField, 0, {"#8b7cf64d", "#6d5bd033", "#00ff4138", "#d9775747", "#d9775738", "#4d9c6152", "#4b6f5a38"}},
    {"Selected", &Palette::Selected, Kind::kField, 0, {"", "", "", "", "", "", ""}},
    {"SelectedDim", &Palette::SelectedDim, Kind::kField, 0, {"", "", "", "", "", "", ""}},
    {"Gutter", &Palette::Gutter, Kind::kField, 0, {"#62626e", "#93939f", "#1f6b36", "#6b675f", "#a39e93", "#646d66", "#949391"}},
    {"GutterNow", &Palette::GutterNow, Kind::kField, 0, {"#b9b9c6", "#4a4a55", "#6dff94", "#c4bfb3", "#3d3a35", "#b3bab4", "#474645"}},
    {"Status", &Palette::Status, Kind::kField, 0, {"#131317", "#f4f4f7", "#020503", "#191918", "#f0eee6", "#242624", "#f2f4f2"}},
    {"StatusFg", &Palette::StatusFg, Kind::kField, 0, {"#8c8c99", "#6c6c79", "#2a9d4c", "#a39e93", "#6b675f", "#949d96", "#636261"}},
    {"Modified", &Palette::Modified, Kind::kField, 0, {"#e8b86d", "#c4862a", "#d9b44a", "#e3b25f", "#b5791f", "#faad14", "#b77a0a"}},
    {"Danger", &Palette::Danger, Kind::kField, 0, {"#f0718b", "#d0365a", "#ff4a5a", "#e8705f", "#bf4d3a", "#ff6b70", "#c9363e"}},
    {"Match", &Palette::Match, Kind::kField, 0, {"#e8b86d33", "#e6a02838", "#d9b44a38", "#e3b25f33", "#d4a2403d", "#faad1433", "#efb0413d"}},
    {"MatchNow", &Palette::MatchNow, Kind::kField, 0, {"#e8b86d61", "#e6a0286b", "#d9b44a66", "#e3b25f61", "#d4a24070", "#faad1461", "#efb04170"}},
    {"MatchRing", &Palette::MatchRing, Kind::kField, 0, {"#e8b86dd9", "#c47814e6", "#d9b44ad9", "#e3b25fd9", "#b5791fe6", "#faad14d9", "#b77a0ae6"}},
    {"Guide", &Palette::Guide, Kind::kField, 0, {"#ffffff11", "#00000012", "#00ff4112", "#fff5e611", "#14141312", "#dcf0e111", "#00000012"}},
    {"GuideNow", &Palette::GuideNow, Kind::kField, 0, {"#ffffff38", "#0000003d", "#00ff4140", "#fff5e638", "#1414133d", "#dcf0e138", "#0000003d"}},
    {"Bracket", &Palette::Bracket, Kind::kField, 0, {"#ffffff4d", "#00000047", "#00ff4159", "#fff5e64d", "#14141347", "#dcf0e14d", "#00000047"}},
    {"Word", &Palette::Word, Kind::kField, 0, {"#ffffff13", "#00000011", "#00ff4117", "#fff5e613", "#14141311", "#dcf0e113", "#00000011"}},
    {"Cursor", &Palette::Cursor, Kind::kField, 0, {"", "", "", "", "", "", ""}},
    {"Shadow", &Palette::Shadow, Kind::kField, 0, {"#00000059", "#0000001f", "#00000099", "#00000059", "#281e141f", "#00000059", "#0000001f"}},
    {"Added", &Palette::Added, Kind::kField, 0, {"#4fa86d", "#3fa363", "#00d43a", "#7ba05b", "#5e8a3a", "#73cd94", "#579b6e"}},
    {"Changed", &Palette::Changed, Kind::kField, 0, {"#5a8ee0", "#4a7fd4", "#3fd0b0", "#6a9bcc", "#4a7fb5", "#5a9fe0", "#3b81e9"}},
    {"Removed", &Palette::Removed, Kind::kField, 0, {"#e0607e", "#d6456a", "#e0505e", "#d9634f", "#c4513c", "#e86a70", "#ea7485"}},
    {"Syntax 0", nullptr, Kind::kSyntax, 0, {"=Text", "=Text", "=Text", "=Text", "=Text", "=Text", "=Text"}},
    {"Syntax 1", nullptr, Kind::kSyntax, 1, {"#b99cf7", "#7c3bd6", "#b6ffc8", "#d97757", "#b8573a", "#73cd94", "#2f7550"}},
    {"Syntax 2", nullptr, Kind::kSyntax, 2, {"#7dcfe0", "#0b7c99", "#00ff9c", "#7fbfb3", "#2f8378", "#82d2ce", "#0b7f78"}},
    {"Syntax 3", nullptr, Kind::kSyntax, 3, {"#8fb4ff", "#2a5bd7", "#66ff8a", "#8fb6dd", "#3b6ea8", "#87c3ff", "#0969a8"}},
    {"Syntax 4", nullptr, Kind::kSyntax, 4, {"#a9d48f", "#3d8a28", "#8fd94a", "#b3c98a", "#5e8a3a", "#d8c07a", "#8a5a00"}},
    {"Syntax 5", nullptr, Kind::kSyntax, 5, {"#f2a679", "#c2571a", "#c8ff5a", "#d4a27f", "#a85a1f", "#efb080", "#b85a1f"}},
    {"Syntax 6", nullptr, Kind::kSyntax, 6, {"#747481", "#868692", "#1f7a3a", "#7d786f", "#938d82", "#758077", "#848c86"}},
    {"Syntax 7", nullptr, Kind::kSyntax, 7, {"#a0a5b8", "#555a6b", "#3fbf63", "#b0aa9e", "#5c5850", "#a3aba5", "#555b57"}},
    {"Syntax 8", nullptr, Kind::kSyntax, 8, {"#8a8e9e", "#6c6f80", "#2e8f4a", "#938d82", "#75716a", "#8a948c", "#6c726d"}},
    {"Syntax 9", nullptr, Kind::kSyntax, 9, {"#f2a679", "#c2571a", "#c8ff5a", "#d4a27f", "#a85a1f", "#efb080", "#b85a1f"}},
    {"Syntax 10", nullptr, Kind::kSyntax, 10, {"#e8c482", "#a86a0c", "#7dffcf", "#e3b25f", "#a3680f", "#aaa0fa", "#8e4e8b"}},
    {"Syntax 11", nullptr, Kind::kSyntax, 11, {"#f590a8", "#c8264f", "#00ff9c", "#e8705f", "#bf4d3a", "#e394dc", "#b3434a"}},
    {"Syntax 12", nullptr, Kind::kSyntax, 12, {"#e8c482", "#a86a0c", "#8fd94a", "#e3b25f", "#a3680f", "#aaa0fa", "#8e4e8b"}},
    {"Syntax 13", nullptr, Kind::kSyntax, 13, {"#e2e2ea", "#2a2a33", "#5af58a", "#ebe9e0", "#141413", "#e4e7e4", "=Text"}},
    {"Syntax 14", nullptr, Kind::kSyntax, 14, {"#8fb4ff", "#2a5bd7", "#b6ffc8", "#d97757", "#b8573a", "#8ee5a1", "#2f7550"}},
    {"Syntax 15", nullptr, Kind::kSyntax, 15, {"#f0718b", "#c8264f", "=Removed", "#e8705f", "#bf4d3a", "#ff6b70", "#c9363e"}},
    {"Syntax 16", nullptr, Kind::kSyntax, 16, {"#a9d48f", "#3d8a28", "=Added", "#9cbf7a", "#5e8a3a", "#73cd94", "#2e7d4f"}},
    {"Ansi 0", nullptr, Kind::kAnsi, 0, {"#2a2a33", "#2a2a33", "#0a1a0e", "#2e2c2a", "#141413", "#2b302c", "#24262b"}},
    {"Ansi 1", nullptr, Kind::kAnsi, 1, {"#f0718b", "#c8264f", "#e0505e", "#e8705f", "#bf4d3a", "#ff6b70", "#c9363e"}},
    {"Ansi 2", nullptr, Kind::kAnsi, 2, {"#a9d48f", "#3d8a28", "#00ff41", "#9cbf7a", "#5e8a3a", "#73cd94", "#2e7d4f"}},
    {"Ansi 3", nullptr, Kind::kAnsi, 3, {"#e8c482", "#a86a0c", "#d9b44a", "#e3b25f", "#a3680f", "#ffd666", "#8a5a00"}},
    {"Ansi 4", nullptr, Kind::kAnsi, 4, {"#8fb4ff", "#2a5bd7", "#2fbf8f", "#6a9bcc", "#3b6ea8", "#75beff", "#0969a8"}},
    {"Ansi 5", nullptr, Kind::kAnsi, 5, {"#b99cf7", "#7c3bd6", "#8fd94a", "#c68fb5", "#9a4f86", "#d59bd1", "#8e4e8b"}},
    {"Ansi 6", nullptr, Kind::kAnsi, 6, {"#7dcfe0", "#0b7c99", "#00ff9c", "#7fbfb3", "#2f8378", "#79e0d4", "#0b7f78"}},
    {"Ansi 7", nullptr, Kind::kAnsi, 7, {"#d6d6de", "#a3a3ae", "#4af07a", "#e8e6dc", "#b0aa9e", "#f4f5f3", "#a7ada8"}},
    {"Ansi 8", nullptr, Kind::kAnsi, 8, {"#5a5a66", "#6c6c79", "#1f7a3a", "#6b675f", "#6b675f", "#8b918d", "#727a74"}},
    {"Ansi 9", nullptr, Kind::kAnsi, 9, {"#ff8fa5", "#e0405f", "#ff6b78", "#f08a78", "#d9634f", "#ff8a8e", "#e04b53"}},
    {"Ansi 10", nullptr, Kind::kAnsi, 10, {"#bfe6a5", "#4fa63a", "#6dff94", "#b3d496", "#76a34f", "#9be6b3", "#3f9a64"}},
    {"Ansi 11", nullptr, Kind::kAnsi, 11, {"#f5d699", "#c4862a", "#f0d070", "#f0c87e", "#c4862a", "#ffe58f", "#b77a0a"}},
    {"Ansi 12", nullptr, Kind::kAnsi, 12, {"#a9c6ff", "#4a78e8", "#5fe8c4", "#8fb6dd", "#5a8cc4", "#a3d3ff", "#2b83c1"}},
    {"Ansi 13", nullptr, Kind::kAnsi, 13, {"#cdb5fa", "#9558e8", "#b0f070", "#d9a8cb", "#b56aa1", "#e6b9e2", "#aa69a7"}},
    {"Ansi 14", nullptr, Kind::kAnsi, 14, {"#9ee0ee", "#1a9cbd", "#7dffcf", "#9fd6cb", "#45a093", "#a2ede5", "#249d94"}},
    {"Ansi 15", nullptr, Kind::kAnsi, 15, {"#ffffff", "#d6d6de", "#c8ffd6", "#faf9f5", "#e3dfd3", "#ffffff", "#d5dbd8"}},
};

// Resolves a row to the colour it stands for in p. The result is a reference, so build uses the
// same function to store a cell and to read the field another cell refers to.
Color& at(Palette& p, const Row& r) {
  switch (r.kind) {
    case Kind::kSyntax: return p.Syntax[r.index];
    case Kind::kAnsi: return p.Ansi[r.index];
    // Leaves the switch for the member access below, which array rows must not reach with their
    // null field pointer.
    case Kind::kField: break;
  }
  return p.*(r.field);
}

// Finds a row by name with a linear scan, which is enough for a table read only while palettes are
// built. An unknown name ends the program: the name comes from a cell of the table, so it is a
// typing mistake there, and kStarted makes it show at start-up.
const Row& row(std::string_view name) {
  for (const Row& r : kRows)
    if (name == r.name) return r;
  // The name is a view into a longer cell and need not end in a null character, so its length is
  // passed along with it.
  std::fprintf(stderr, "theme: no palette field %.*s\n", int(name.size()), name.data());
  std::abort();
}

// Turns one column of the table into a palette. Each cell is interpreted by its first character,
// and the result is stored before the next row is read, which is what lets later cells build on
// earlier ones. The colours derive computes are not ready yet in the palette returned here.
Palette build(Column col, bool dark, bool mono) {
  Palette p;
  p.Dark = dark;
  p.Mono = mono;
  for (const Row& r : kRows) {
    std::string_view cell = r.cells[col];
    // The field keeps its default value, as Inverse does in the light columns.
    if (cell.empty()) continue;
    if (cell[0] == '#') {
      at(p, r) = Hex(cell);
    } else if (cell[0] == '=') {
      // For "=Removed" in the matrix column, substr(1) gives "Removed", and Syntax 15 receives the
      // #e0505e stored by that earlier row.
      at(p, r) = at(p, row(cell.substr(1)));
    } else {
      // "X -> white t" or "X -> black t"
      size_t arrow = cell.find(" -> ");
      // The 4 is the length of " -> ". For "Fill -> white 0.10" the arrow is at 4, rest is "white
      // 0.10", the space in it is at 5, and t becomes 0.10. The form is not checked, so a cell
      // must have exactly these single spaces.
      std::string_view rest = cell.substr(arrow + 4);
      size_t space = rest.find(' ');
      // Any word other than "white" counts as black.
      Color toward = rest.substr(0, space) == "white" ? Hex("#ffffff") : Hex("#000000");
      // strtof needs a null-terminated string, which a string_view does not promise, hence the
      // copy.
      float t = std::strtof(std::string(rest.substr(space + 1)).c_str(), nullptr);
      // Mixes from the colour already in p, so in the dark column FillHover starts from the
      // #7260e3 that the Fill row has just stored.
      at(p, r) = at(p, row(cell.substr(0, arrow))).Mix(toward, t);
    }
  }
  return p;
}

// Continues the step from pressed to hover by the same distance on the other side of hover, for
// one channel. In the dark palette red is hover 0x27 (39) and pressed 0x2e (46), giving 2 * 39 -
// 46 = 32, or 0x20. In the light palette 242 and 234 give 250, so there the result is the lighter
// one.
uint8_t stepBelow(uint8_t hover, uint8_t pressed) {
  // Computed as int because the result can leave the byte range: hover 250 and pressed 240 give
  // 260, which the next line clamps to 255 where a byte would wrap to 4.
  int v = 2 * int(hover) - int(pressed);
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Holds the finished palettes by value in one object, so the references For hands out all point
// into the single static instance.
struct Palettes {
  Palette light, dark, matrix, claudeLight, claudeDark, qoderLight, qoderDark;
};

// Returns the one shared set. The language guarantees that a local static is initialised once even
// if several threads arrive together, and that later calls only read it.
const Palettes& palettes() {
  // Built in this order on first use, before any window reads them; read-only afterwards.
  static const Palettes all = [] {
    // Each palette is built and then derived, in that order, since derive reads colours that build
    // stores. A new palette needs both calls here, a member in Palettes and a branch in For.
    Palettes a;
    a.light = lightPalette();
    a.light.derive();
    a.dark = darkPalette();
    a.dark.derive();
    a.matrix = matrixPalette();
    a.matrix.derive();
    a.claudeLight = claudeLightPalette();
    a.claudeLight.derive();
    a.claudeDark = claudeDarkPalette();
    a.claudeDark.derive();
    a.qoderLight = qoderLightPalette();
    a.qoderLight.derive();
    a.qoderDark = qoderDarkPalette();
    a.qoderDark.derive();
    return a;
  }();
  return all;
}

// Made when the program starts, so that no window builds them.
[[maybe_unused]] const Palettes& kStarted = palettes();

}  // namespace

// The dark flag passed here has to suit the column: it becomes Palette::Dark, which selects the
// branch in derive and reaches the toolkit theme through Apply. These functions return a fresh
// value, so changing the result does not touch the shared palettes.
Palette darkPalette() { return build(kDark, true, false); }
Palette lightPalette() { return build(kLight, false, false); }
// The only builder that sets Mono, which makes Apply use the caller's font for the interface.
Palette matrixPalette() { return build(kMatrix, true, true); }
Palette claudeDarkPalette() { return build(kClaudeDark, true, false); }
Palette claudeLightPalette() { return build(kClaudeLight, false, false); }
Palette qoderDarkPalette() { return build(kQoderDark, true, false); }
Palette qoderLightPalette() { return build(kQoderLight, false, false); }

// Reads only fields that it does not write, so a second call gives the same result, and it must
// run again if DangerFill, Selection, Editor, Accent, SurfaceHover or SurfacePressed changes.
// Whatever the table stored in the fields computed here is overwritten.
Palette& Palette::derive() {
  const Color white = Hex("#ffffff"), black = Hex("#000000");
  // Dark palettes lighten on hover and darken when pressed; light ones darken for both, with
  // pressed further than hover. The amounts match the FillHover and FillPressed cells of the
  // default dark and light columns.
  if (Dark) {
    DangerHover = DangerFill.Mix(white, 0.10f);
    DangerPressed = DangerFill.Mix(black, 0.15f);
  } else {
    DangerHover = DangerFill.Mix(black, 0.10f);
    DangerPressed = DangerFill.Mix(black, 0.22f);
  }
  // Selection is translucent in the table, so it is laid over Editor to get the colour seen on the
  // editor's background. These two fields therefore suit that background and not Panel or Chrome.
  Selected = Selection.Over(Editor);
  SelectedDim = Selection.Alpha(0.5f).Over(Editor);
  Cursor = Accent.Alpha(0.5f);
  // A raised surface at rest: opaque, as far below SurfaceHover as SurfacePressed is above it.
  Surface = Color{stepBelow(SurfaceHover.R, SurfacePressed.R), stepBelow(SurfaceHover.G, SurfacePressed.G),
                  stepBelow(SurfaceHover.B, SurfacePressed.B), 255, {}};
  return *this;
}

// The reference points into the shared static set, so it can be kept without copying. Callers
// should take the dark flag from the returned palette and not from their own argument:
// For("matrix", false) returns a palette whose Dark is true.
const Palette& For(std::string_view id, bool dark) {
  const Palettes& a = palettes();
  // Tested before the flag is looked at, since this theme has a single palette.
  if (id == "matrix") return a.matrix;
  if (id == "claude") return dark ? a.claudeDark : a.claudeLight;
  if (id == "qoder") return dark ? a.qoderDark : a.qoderLight;
  // Unknown ids end here too, so a stale or mistyped setting still gets a usable palette.
  return dark ? a.dark : a.light;
}

// Has to agree with For about which themes ignore the appearance: another theme that is always
// dark needs a branch in both functions.
std::string Source(std::string_view id, std::string_view appearance) {
  if (id == "matrix") return "dark";
  return std::string(appearance);
}

navo::plugins::terminal::Theme Palette::Terminal() const {
  navo::plugins::terminal::Theme t;
  t.Foreground = Text;
  // The terminal is drawn on Panel, which is why the plain Selection is passed below and not
  // Selected, already blended with Editor.
  t.Background = Panel;
  // Takes Accent itself; the Cursor field holds the variant derive made with Alpha(0.5f).
  t.Cursor = Accent;
  t.Selection = Selection;
  // Copies by position, so the order of the Ansi rows is the terminal's colour numbering, and
  // t.Palette must have room for all 16.
  for (size_t i = 0; i < Ansi.size(); ++i) t.Palette[i] = Ansi[i];
  return t;
}

}  // namespace oskel::theme
