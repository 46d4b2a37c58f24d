// The workbench's icon set: Lucide-style icons (ISC License, Copyright (c) Lucide Icons and
// Contributors) as 24 by 24 SVG documents stroked in the current colour, parsed once; a parse
// failure stops the program.
#include <array>

#include "navo/ui/element/fatal.h"
#include "workbench/files/files.h"

namespace pelko {

namespace {

// An icon is stored as its inner shapes only, and iconSource adds the shared svg wrapper around
// them. Lookups go by position in the table, and the name in each row serves to prove that the
// position is right.
struct IconShapes {
  IconName name;
  std::string_view shapes;
};

// path(d) and the two other shapes the icons use.
#define P(d) "<path d=\"" d "\"/>"
// The arguments must be string literals: the compiler joins neighbouring literals, so a row of
// several shapes becomes one constant string that a string_view can refer to for the whole run.
#define RECT(w, h, x, y, r) "<rect width=\"" w "\" height=\"" h "\" x=\"" x "\" y=\"" y "\" rx=\"" r "\"/>"
#define CIRCLE(cx, cy, r) "<circle cx=\"" cx "\" cy=\"" cy "\" r=\"" r "\"/>"

// Rows must follow the order of IconName, with one row for each value. A surplus row does not
// compile. A missing one leaves a zeroed row at the end, whose name no longer fits its index, and
// the check in icon catches that.
constexpr std::array<IconShapes, kIconCount> kShapes{{
    {IconName::Check, P("M20 6 9 17l-5-5")},
    {IconName::Sliders, P("M20 7h-9") P("M14 17H5") CIRCLE("17", "17", "3") CIRCLE("7", "7", "3")},
    {IconName::Plus, P("M5 12h14") P("M12 5v14")},
    {IconName::ArrowUpRight, P("M7 7h10v10") P("M7 17 17 7")},
    {IconName::Trash,
     P("M3 6h18") P("M19 6v14c0 1-1 2-2 2H7c-1 0-2-1-2-2V6") P("M8 6V4c0-1 1-2 2-2h4c1 0 2 1 2 2v2")},
    {IconName::Maximise, P("M15 3h6v6") P("M9 21H3v-6") P("M21 3l-7 7") P("M3 21l7-7")},
    {IconName::Minimise, P("m14 10 7-7") P("M20 10h-6V4") P("m3 21 7-7") P("M4 14h6v6")},
    {IconName::Close, P("M18 6 6 18") P("m6 6 12 12")},
    {IconName::ChevronRight, P("m9 18 6-6-6-6")},
    {IconName::Lock, RECT("18", "11", "3", "11", "2") P("M7 11V7a5 5 0 0 1 10 0v4")},
    {IconName::Split, RECT("18", "18", "3", "3", "2") P("M12 3v18")},
    {IconName::PanelLeft, RECT("18", "18", "3", "3", "2") P("M9 3v18")},
    {IconName::PanelRight, RECT("18", "18", "3", "3", "2") P("M15 3v18")},
    {IconName::Files,
     P("M20 7h-3a2 2 0 0 1-2-2V2") P("M9 18a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2h7l4 4v10a2 2 0 0 1-2 2Z")
         P("M3 7.6v12.8A1.6 1.6 0 0 0 4.6 22h9.8")},
    {IconName::Image,
     RECT("18", "18", "3", "3", "2") CIRCLE("9", "9", "2") P("m21 15-3.086-3.086a2 2 0 0 0-2.828 0L6 21")},
    {IconName::Search, CIRCLE("11", "11", "8") P("m21 21-4.3-4.3")},
    {IconName::Refresh, P("M3 12a9 9 0 0 1 9-9 9.75 9.75 0 0 1 6.74 2.74L21 8") P("M21 3v5h-5")
                            P("M21 12a9 9 0 0 1-9 9 9.75 9.75 0 0 1-6.74-2.74L3 16") P("M8 16H3v5")},
    {IconName::FilePlus, P("M15 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7Z")
                             P("M14 2v4a2 2 0 0 0 2 2h4") P("M9 15h6") P("M12 18v-6")},
    {IconName::FolderPlus,
     P("M12 10v6") P("M9 13h6") P("M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9L9.6 3.9A2 2 0 "
                                  "0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 "
                                  "2 0 0 0 2 2Z")},
    {IconName::Replace,
     P("M14 4a2 2 0 0 1 2-2") P("M16 10a2 2 0 0 1-2-2") P("M20 2a2 2 0 0 1 2 2") P("M22 8a2 2 0 0 1-2 2")
         P("m3 7 3 3 3-3") P("M6 10V5a3 3 0 0 1 3-3h1") RECT("8", "8", "2", "14", "2")},
    {IconName::Comment, P("M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z")},
}};

#undef P
#undef RECT
#undef CIRCLE

}  // namespace

// The name indexes the table without a range check, so it must be a real icon below kIconCount.
// The stroke uses currentColor, which lets one source serve any text colour.
std::string iconSource(IconName name) {
  const IconShapes& shapes = kShapes[static_cast<size_t>(name)];
  return std::string(
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )"
             R"(stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)") +
         std::string(shapes.shapes) + "</svg>";
}

// The returned reference points into a static array and stays valid until the program ends.
// Copying the pointer shares the parsed icon and does not parse it again.
const std::shared_ptr<navo::ui::SVG>& icon(IconName name) {
  // Parsed once, all together, the first time any icon is asked for.
  static const std::array<std::shared_ptr<navo::ui::SVG>, kIconCount> parsed = [] {
    // Initialising a local static runs once even when several threads arrive together, so the
    // array is complete before a caller can read it.
    std::array<std::shared_ptr<navo::ui::SVG>, kIconCount> out;
    for (size_t i = 0; i < out.size(); ++i) {
      // Without this check, two swapped rows would silently draw each other's icon. With Sliders
      // and Plus exchanged, index 1 would hold Plus and the program would stop there.
      if (kShapes[i].name != static_cast<IconName>(i)) navo::ui::Fatal("icons: declared out of order");
      out[i] = navo::ui::MustParseSVG(iconSource(static_cast<IconName>(i)));
    }
    return out;
  }();
  return parsed[static_cast<size_t>(name)];
}

}  // namespace pelko
