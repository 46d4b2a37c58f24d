#!/usr/bin/env python3
"""Generates the wrapper methods of navo::ui::Element from the table below.

Every wrapper resolves its receiver (a stale handle stops the program, the zero Element and a
handle of a retired owner give nothing), forwards to the Node operation and turns the result back
into a public value. Run from the repository root:

    python3 tools/gen_ui_element.py

It writes src/navo/ui/element/element_methods.inc (declarations inside class Element), one
src/navo/ui/element/wrappers/<topic>.inc of definitions per topic of the table, and
src/navo/ui/element/element_wrappers.cpp, which holds the resolving helpers every wrapper shares
and compiles the topics as one unit, beside the node operations the wrappers inline. The outputs
are committed.
"""
import os

# Shapes:
#   S  setter:        name | parameters | Node call                (result Element)
#   L  list setter:   name | element type | Node call on (ptr, n)  (variadic and span forms)
#   E  element arg:   name | parameters after the Element | Node call with `o` (the other Node or null)
#   F  free setter:   name | parameters | call of a free function on `n` (result Element)
#   Q  query:         name | result | parameters | expression on `n` | mode
#      mode: no (any resolved Node), live (zero value without live state), input (live, and the
#      value inputs finished so far are applied before the query answers)
# Parameters may carry default values; the definitions leave them out.
# A line "@ topic | what it holds" starts the wrappers written to wrappers/<topic>.inc; lines
# starting with "#" are comments, copied above the next wrapper.
TABLE = """
@ layout | flex and grid containers and items, padding, margins, borders, sizes and placement
S Row | | Row()
S Column | | Column()
S Reverse | | Reverse()
S Wrap | | Wrap()
S WrapReverse | | WrapReverse()
S Gap | float v | Gap(v)
S GapX | float v | GapX(v)
S GapY | float v | GapY(v)
S Justify | Align a | Justify(a)
S AlignItems | Align a | AlignItems(a)
S AlignSelf | Align a | AlignSelf(a)
S AlignContent | Align a | AlignContent(a)
S Center | | Center()
S Grow | float g | Grow(g)
S Shrink | float s | Shrink(s)
S Basis | float v | Basis(v)
S BasisPercent | float v | BasisPercent(v)
S Grid | | Grid()
S Columns | int count | Columns(count)
S GridRows | int count | Rows(count)
L ColumnTracks | Track | ColumnTracks
L RowTracks | Track | RowTracks
S ColumnStart | int v | ColumnStart(v)
S RowStart | int v | RowStart(v)
S ColumnSpan | int v | ColumnSpan(v)
S RowSpan | int v | RowSpan(v)
S JustifyItems | Align a | JustifyItems(a)
S JustifySelf | Align a | JustifySelf(a)
L Padding | float | Padding
S PaddingX | float v | PaddingX(v)
S PaddingY | float v | PaddingY(v)
S PaddingStart | float v | PaddingStart(v)
S PaddingEnd | float v | PaddingEnd(v)
L Margin | float | Margin
S MarginX | float v | MarginX(v)
S MarginY | float v | MarginY(v)
S MarginStart | float v | MarginStart(v)
S MarginEnd | float v | MarginEnd(v)
S Border | float width, Color color | Border(width, color)
L BorderWidth | float | BorderWidth
S BorderStartWidth | float v | BorderStartWidth(v)
S BorderEndWidth | float v | BorderEndWidth(v)
S BorderColor | Color color | BorderColor(color)
S BorderStyle | ui::BorderStyle style | SetBorderStyle(style)
L ScrollbarInsets | float | ScrollbarInsets
S Width | float v | Width(v)
S Height | float v | Height(v)
S Size | float w, float h | Size(w, h)
S WidthPercent | float v | WidthPercent(v)
S HeightPercent | float v | HeightPercent(v)
S FillWidth | | FillWidth()
S FillHeight | | FillHeight()
S Fill | | Fill()
S MinWidth | float v | MinWidth(v)
S MinHeight | float v | MinHeight(v)
S MaxWidth | float v | MaxWidth(v)
S MaxHeight | float v | MaxHeight(v)
S MinWidthPercent | float v | MinWidthPercent(v)
S MinHeightPercent | float v | MinHeightPercent(v)
S MaxWidthPercent | float v | MaxWidthPercent(v)
S MaxHeightPercent | float v | MaxHeightPercent(v)
S AspectRatio | float r | AspectRatio(r)
F Fit | uint8_t mode | (n->fit = mode, n)
S Absolute | | Absolute()
S Top | float v | Top(v)
S Right | float v | Right(v)
S Bottom | float v | Bottom(v)
S Left | float v | Left(v)
S TopPercent | float v | TopPercent(v)
S RightPercent | float v | RightPercent(v)
S BottomPercent | float v | BottomPercent(v)
S LeftPercent | float v | LeftPercent(v)
S Start | float v | Start(v)
S End | float v | End(v)
S StartPercent | float v | StartPercent(v)
S EndPercent | float v | EndPercent(v)
S Attach | Anchor parent, Anchor own | Attach(parent, own)
E AttachTo | Anchor target, Anchor own | AttachTo(o, target, own)
S Direction | ui::Direction d | Direction(d)
@ look | fills, transforms, corners, shadows, opacity, clipping and the cursor
S Background | Color color | Background(color)
S Stripes | Color color, float width, float gap, float angle | Stripes(color, width, gap, angle)
S Gradient | Color from, Color to, float angle | Gradient(from, to, angle)
S LinearGradient | const ui::LinearGradient& g | LinearGradient(g)
S ConicGradient | const ui::ConicGradient& g | ConicGradient(g)
S BorderLinearGradient | const ui::LinearGradient& g | BorderLinearGradient(g)
S BorderConicGradient | const ui::ConicGradient& g | BorderConicGradient(g)
S Grayscale | | Grayscale()
S Transform | const ui::Transform& t | Transform(t)
S Translate | float x, float y | Translate(x, y)
S Scale | float sx, float sy | Scale(sx, sy)
S Skew | float ax, float ay | Skew(ax, ay)
S Rotate | float degrees | Rotate(degrees)
S RotateX | float degrees | RotateX(degrees)
S RotateY | float degrees | RotateY(degrees)
S Perspective | float d | Perspective(d)
S TransformOrigin | float fx, float fy | TransformOrigin(fx, fy)
S BackfaceHidden | | BackfaceHidden()
L Radius | float | Radius
S Shadow | float x, float y, float blur, float spread, Color color | Shadow(x, y, blur, spread, color)
S InsetShadow | float x, float y, float blur, float spread, Color color | InsetShadow(x, y, blur, spread, color)
S Dividers | float width, Color color | Dividers(width, color)
S Opacity | float o | Opacity(o)
S ContentTransition | const ui::ContentTransition& ct | ContentTransition(ct)
S Blur | float r | Blur(r)
S Invisible | | Invisible()
S Clip | | Clip()
S ClipX | | ClipX()
S ClipY | | ClipY()
S Cursor | ui::Cursor cursor | Cursor(cursor)
S Debug | | Debug()
S Selectable | | Selectable()
S Unselectable | | Unselectable()
@ text | the text style, line limits and the ellipsis
S Font | std::string_view family | Font(family)
S FontSize | float v | FontSize(v)
S FontWeight | int w | FontWeight(w)
S Bold | | Bold()
S Italic | | Italic()
S TextColor | Color color | TextColor(color)
S SelectionColor | Color color | SelectionColor(color)
S LineHeight | float v | LineHeight(v)
S FixedLineHeight | float v | FixedLineHeight(v)
S TextAlign | Align a | TextAlign(a)
S Underline | | Underline()
S WavyUnderline | | WavyUnderline()
S Strikethrough | | Strikethrough()
S DecorationColor | Color color | DecorationColor(color)
S DecorationThickness | float v | DecorationThickness(v)
S TextBackground | Color color | TextBackground(color)
S LetterSpacing | float v | LetterSpacing(v)
L FontFeatures | std::string_view | FontFeatures
S Lang | std::string_view tag | Lang(tag)
S MaxLines | int count | MaxLines(count)
S SingleLine | | SingleLine()
S NoWrap | | NoWrap()
S Ellipsis | std::string_view text | Ellipsis(text)
@ input | enabling, focus marks, input callbacks, carets and scrolling
S Disabled | bool b | Disabled(b)
S Focusable | | Focusable()
S DragWindow | | DragWindow()
S PassThrough | | PassThrough()
S FocusRing | bool b | FocusRing(b)
S KeepFocus | | KeepFocus()
S Label | std::string_view text | Label(text)
S HandleInput | std::function<bool(InputEvent&)> fn | HandleInput(std::move(fn))
S HandleKeyFirst | std::function<bool(InputEvent&)> fn | HandleKeyFirst(std::move(fn))
S TextCaret | Rect r | TextCaret(r.X, r.Y, r.W, r.H)
S InputMethod | bool on | InputMethod(on)
S TrackScroll | ScrollState* s | TrackScroll(s)
S ScrollIntoView | | ScrollIntoView()
E ScrollWith | | ScrollWith(o)
S RowWidth | float w | RowWidth(w)
@ queries | the identity, bounds, one-pass input results, hover, press and focus
Q ID | uint64_t | | n->id | no
Q IsDisabled | bool | | n->IsDisabled() | no
Q Bounds | Rect | | transformRect(n->st->world, n->Bounds()) | live
Q Changed | bool | | n->Changed() | live
Q Submitted | bool | | n->Submitted() | live
S SetChanged | | SetChanged()
Q Clicked | bool | | n->Clicked() | input
Q Shortcut | bool | Modifiers mods, ui::Key key | n->Shortcut(mods, key) | input
Q Clicks | int | | n->Clicks() | input
Q DoubleClicked | bool | | n->DoubleClicked() | input
Q RightClicked | bool | | n->RightClicked() | input
Q ClickModifiers | Modifiers | | n->ClickModifiers() | live
Q Hovered | bool | | n->Hovered() | no
Q Pressed | bool | | n->Pressed() | no
Q PointerPosition | PointerAt | | n->PointerPosition() | no
Q Dragged | DragDelta | | n->Dragged() | live
Q DragVelocity | ui::Velocity | | n->DragVelocity() | no
Q DragEnded | DragRelease | | n->DragEnded() | live
Q InView | bool | | n->InView() | live
Q LayoutBounds | Rect | | n->LayoutBounds() | live
Q LocalToWindow | Point | float x, float y | n->LocalToWindowPoint(x, y) | no
Q WindowToLocal | LocalPoint | float x, float y | n->WindowToLocalPoint(x, y) | no
S Focus | | Focus()
S AutoFocus | | AutoFocus()
Q Focused | bool | | n->Focused() | live
Q FocusVisible | bool | | n->FocusVisible() | live
Q FocusWithin | bool | | n->FocusWithin() | live
S FocusGroup | Orientation o | FocusGroup(o)
@ access | text input clients and the accessibility values
S HandleTextInput | platform::TextInputClient* client | HandleTextInput(client)
S Role | ui::Role r | Role(r)
S Value | std::string_view v | Value(v)
S Range | double min, double max, double value | Range(min, max, value)
S Step | double s | Step(s)
S Level | int level | Level(level)
S Checked | bool b | Checked(b)
S Mixed | | Mixed()
S Expanded | bool b | Expanded(b)
# A form field also shows its description and error under itself (widgets/form.cpp).
F Description | std::string_view text | (n->Description(text), showFieldText(n, text, false))
F Error | std::string_view text | (n->Error(text), showFieldText(n, text, true))
S Vertical | | Vertical()
E ActiveDescendant | | ActiveDescendant(o)
S Access | std::function<void(platform::AccessNode&)> fn | Access(std::move(fn))
@ drag | dismissal, highlight, drags, drops and transitions
Q Dismissed | bool | | n->Dismissed() | no
Q Highlighted | bool | | n->Highlighted() | no
S Drag | std::any value | Drag(std::move(value))
Q Dragging | bool | | n->Dragging() | no
# How the element's value drag ended, in the pass after its end: true when a drop target took it.
Q DragOutcome | std::optional<bool> | | n->DragOutcome() | no
S DragData | transfer::Data data, std::vector<transfer::DragOptions> options = {} | DragData(std::move(data), options)
S DragDataFrom | std::function<transfer::Data()> fn, std::vector<transfer::DragOptions> options = {} | DragDataFrom(std::move(fn), options)
Q DroppedFiles | std::vector<std::string> | | n->DroppedFiles() | no
Q FileDragOver | bool | | n->FileDragOver() | no
Q DataDrop | std::optional<transfer::Drop> | transfer::DropOptions options | n->DataDrop(std::move(options)) | no
F Draggable | Point* position, const DraggableOptions& options = {} | ui::Draggable(n, position, options)
Q DragOffset | Point | | ui::DragOffset(n) | no
S Transition | const ui::ElementTransition& t | Transition(t)
Q Transitioning | bool | | n->Transitioning() | live
"""

HEADER = "// Generated by tools/gen_ui_element.py from its table; do not edit.\n"

# The wrappers run for every property of every element of a pass: the handle of the element just
# made is resolved in place without further calls, so that the wrapper needs no stack frame; any
# other handle goes through one shared slow path. An operation that answers the receiver's own
# node hands the receiver back instead of building the handle again.
HELPERS = """namespace {

// The node of any handle of the current pass; any other handle goes through resolve(), which
// answers null or stops the program. An operation on an element other than the newest may change
// what its closed layout key read.
[[gnu::noinline]] Node* anyHandleNode(const Element& e) {
  const ElementOwner* o = e.owner;
  if (o != nullptr && o->rt != nullptr && e.gen == o->generation) {
    Engine* rt = o->rt;
    if (rt->inFrame && e.slot < static_cast<uint32_t>(rt->build.used)) {
      Node* n = rt->build.nodeAt(static_cast<int>(e.slot));
      if (rt->build.keying && e.slot + 1 != static_cast<uint32_t>(rt->build.used)) rt->build.touchClosed(n);
      return n;
    }
  }
  return e.resolve();
}

// The node of a handle that names the element just made, which its owner holds; null for any
// other handle. Nearly every wrapper call names it.
[[gnu::always_inline]] inline Node* newestNode(const Element& e) {
  const ElementOwner* o = e.owner;
  return o != nullptr ? o->newestAt(e.slot, e.gen) : nullptr;
}

// The operation on the node of any other handle: the zero value when it resolves to none.
template <typename R, typename Op>
[[gnu::noinline]] R onAnyHandle(const Element& e, Op op) {
  Node* n = anyHandleNode(e);
  if (n == nullptr) return R{};
  return op(n);
}

// The handle of r, the answer of an operation on n, the node of e.
inline Element handleResult(const Element& e, const Node* n, Node* r) { return r == n ? e : Element::wrap(r); }

}  // namespace
"""


# Parameters the operation may copy: a wrapper whose parameters are all of these takes them into
# its operation by value, so that the common path keeps them in registers.
COSTLY = ("&", "std::function", "std::any", "std::vector", "transfer::")


def wrapper(result, head, params, body):
    """A wrapper running body (statements ending in a return, on `n`) on the handle's node."""
    cheap = all(not any(t in p for t in COSTLY) for p in split_params(params))
    capture = "[=, this]" if cheap else "[&]"
    return (f"{result} Element::{head} const {{\n"
            f"  const auto op = {capture}(Node* n) -> {result} {{\n{body}  }};\n"
            f"  if (Node* n = newestNode(*this)) return op(n);\n"
            f"  return onAnyHandle<{result}>(*this, op);\n}}\n")


def split_params(params):
    params = params.strip()
    if not params:
        return []
    return [p.strip() for p in params.split(",")]


def without_defaults(params):
    return ", ".join(p.split(" = ")[0] for p in split_params(params))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    decls = []
    topics = []  # (topic, what it holds, definitions)
    comment = []
    for line in TABLE.strip().splitlines():
        if line.startswith("#"):
            comment.append("// " + line[1:].strip() + "\n")
            continue
        shape, rest = line.split(" ", 1)
        cols = [c.strip() for c in rest.split("|")]
        if shape == "@":
            topics.append((cols[0], cols[1], []))
            continue
        defs = topics[-1][2]
        name = cols[0]
        if shape in ("S", "F"):
            params, call = cols[1], cols[2]
            target = f"n->{call}" if shape == "S" else call
            decls.append(f"  Element {name}({params}) const;")
            defs.append(wrapper("Element", f"{name}({without_defaults(params)})", params,
                                f"    return handleResult(*this, n, {target});\n"))
        elif shape == "L":
            elem, call = cols[1], cols[2]
            decls.append(
                f"  Element {name}(std::span<const {elem}> values) const;\n"
                f"  Element {name}(std::initializer_list<{elem}> values) const {{\n"
                f"    return {name}(std::span<const {elem}>(values.begin(), values.size()));\n  }}\n"
                f"  template <typename... V>\n"
                f"    requires(std::is_convertible_v<V, {elem}> && ...)\n"
                f"  Element {name}(V... values) const {{\n"
                f"    const std::array<{elem}, sizeof...(V)> list{{{{static_cast<{elem}>(values)...}}}};\n"
                f"    return {name}(std::span<const {elem}>(list.data(), list.size()));\n  }}")
            defs.append(wrapper("Element", f"{name}(std::span<const {elem}> values)", "",
                                f"    return handleResult(*this, n, n->{call}(values.data(), values.size()));\n"))
        elif shape == "E":
            params, call = cols[1], cols[2]
            full = "Element other" + (", " + params if params else "")
            decls.append(f"  Element {name}({full}) const;")
            defs.append(wrapper("Element", f"{name}({full})", full,
                                f"    Node* o = other.nodeFor(n->c->rt);\n"
                                f"    return handleResult(*this, n, n->{call});\n"))
        elif shape == "Q":
            result, params, expr, mode = cols[1], cols[2], cols[3], cols[4]
            decls.append(f"  {result} {name}({params}) const;")
            live = "    if (!n->hasState()) return {};\n" if mode in ("live", "input") else ""
            if mode == "input":
                # Input queries see what the value inputs finished so far have written.
                live += "    n->c->rt->applyInputs();\n"
            defs.append(wrapper(result, f"{name}({without_defaults(params)})", params, f"{live}    return {expr};\n"))
        else:
            raise SystemExit(f"unknown shape {shape!r} in {line!r}")
        if comment:
            defs[-1] = "".join(comment) + defs[-1]
            comment = []
    inc = HEADER + "// Included inside class navo::ui::Element.\n\n" + "\n".join(decls) + "\n"
    element_dir = os.path.join(root, "src/navo/ui/element")
    with open(os.path.join(element_dir, "element_methods.inc"), "w") as f:
        f.write(inc)
    os.makedirs(os.path.join(element_dir, "wrappers"), exist_ok=True)
    includes = []
    for topic, what, defs in topics:
        with open(os.path.join(element_dir, "wrappers", f"{topic}.inc"), "w") as f:
            f.write(HEADER + f"// The wrappers of Element for {what}.\n"
                    "// Included by element_wrappers.cpp inside namespace navo::ui.\n\n" + "\n".join(defs))
        includes.append(f'// {what[0].upper() + what[1:]}.\n#include "navo/ui/element/wrappers/{topic}.inc"\n')
    # One unit for all topics: in a unity build it shares its batch with the node operations
    # (props.cpp), which the wrappers' common path then inlines.
    cpp = (HEADER + "// The wrappers of Element: the shared resolving helpers, then each topic of the table.\n"
           '#include "navo/ui/element/element.h"\n\n#include "navo/ui/frame/engine.h"\n'
           '#include "navo/ui/widgets/form.h"\n\nnamespace navo::ui {\n\n' + HELPERS + "\n" + "".join(includes) +
           "\n}  // namespace navo::ui\n")
    with open(os.path.join(element_dir, "element_wrappers.cpp"), "w") as f:
        f.write(cpp)

if __name__ == "__main__":
    main()
