// Loading the library once per process, the function table, the layout check against the
// library's type description, and the result codes.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <mutex>
#include <optional>

#include "base/strings.h"
#include "navo/plugins/terminal/internal/vt/functions.h"
#include "navo/plugins/terminal/internal/vt/loader.h"
#include "navo/plugins/terminal/internal/vt/vt.h"

namespace navo::plugins::terminal::vt {

namespace detail {

void* g_slots[kFunctionCount] = {};
const char* const kFunctionNames[kFunctionCount] = {
#define NAVO_VT_NAME(name) #name,
    NAVO_VT_FUNCTIONS(NAVO_VT_NAME)
#undef NAVO_VT_NAME
};
CellBits g_cell;

}  // namespace detail

namespace {

using detail::BitField;

// The binding's own layouts: size and the offsets of the fields it reads or writes.
struct Field {
  const char* name;
  int offset;
};
struct Layout {
  const char* type;
  int size;
  std::vector<Field> fields;
};

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> kLayouts = {
      {"GhosttyColorRgb", 3, {{"r", 0}, {"g", 1}, {"b", 2}}},
      {"GhosttyStyleColor", 16, {{"tag", 0}, {"value", 8}}},
      {"GhosttyStyle", 72, {{"fg_color", 8}, {"bg_color", 24}, {"underline_color", 40}, {"bold", 56},
                            {"italic", 57}, {"faint", 58}, {"blink", 59}, {"inverse", 60}, {"invisible", 61},
                            {"strikethrough", 62}, {"overline", 63}, {"underline", 64}}},
      {"GhosttyRenderStateCursor", 24, {{"viewport_has_value", 8}, {"viewport_x", 10}, {"viewport_y", 12},
                                        {"wide_tail", 14}, {"visible", 15}, {"blinking", 16},
                                        {"password_input", 17}, {"visual_style", 20}}},
      {"GhosttyRenderStateColors", 792, {{"background", 8}, {"foreground", 11}, {"cursor", 14},
                                         {"cursor_has_value", 17}, {"palette", 18}}},
      {"GhosttyRenderStateRowSelection", 16, {{"start_x", 8}, {"end_x", 10}}},
      {"GhosttyCellsView", 16, {{"ptr", 0}, {"len", 8}}},
      {"GhosttyString", 16, {{"ptr", 0}, {"len", 8}}},
      {"GhosttyTerminalScrollbar", 24, {{"total", 0}, {"offset", 8}, {"len", 16}}},
      {"GhosttyTerminalScrollViewport", 24, {{"tag", 0}, {"value", 8}}},
      {"GhosttyTerminalModeConfig", 4, {{"mode", 0}, {"value", 2}}},
      {"GhosttyGridRef", 24, {{"node", 8}, {"x", 16}, {"y", 18}}},
      {"GhosttyPoint", 24, {{"tag", 0}, {"value", 8}}},
      {"GhosttyPointCoordinate", 8, {{"x", 0}, {"y", 4}}},
      {"GhosttySelection", 64, {{"start", 8}, {"end", 32}, {"rectangle", 56}}},
      {"GhosttyTerminalSelectionFormatOptions", 24, {{"emit", 8}, {"unwrap", 12}, {"trim", 13}, {"selection", 16}}},
      {"GhosttyMouseEncoderSize", 40, {{"screen_width", 8}, {"screen_height", 12}, {"cell_width", 16},
                                       {"cell_height", 20}, {"padding_top", 24}, {"padding_left", 36}}},
      {"GhosttyMousePosition", 8, {{"x", 0}, {"y", 4}}},
      {"GhosttySelectionGestureGeometry", 16, {{"columns", 0}, {"cell_width", 4}, {"padding_left", 8},
                                               {"screen_height", 12}}},
      {"GhosttySurfacePosition", 16, {{"x", 0}, {"y", 8}}},
      {"GhosttySizeReportSize", 12, {{"rows", 0}, {"columns", 2}, {"cell_width", 4}, {"cell_height", 8}}},
      {"GhosttyClipboardWrite", 72, {{"location", 8}, {"contents", 16}, {"contents_len", 24}, {"name", 32},
                                     {"granted", 48}, {"ctx", 56}, {"reply", 64}}},
      {"GhosttyClipboardContent", 32, {{"mime", 0}, {"data", 16}}},
      {"GhosttyClipboardWriteReply", 16, {{"result", 8}, {"remember", 12}}},
      {"GhosttyClipboardRead", 80, {{"location", 8}, {"mimes", 16}, {"mimes_len", 24}, {"list", 32},
                                    {"name", 40}, {"granted", 56}, {"can_remember", 57}, {"ctx", 64},
                                    {"reply", 72}}},
      {"GhosttyClipboardReadReply", 56, {{"result", 8}, {"contents", 16}, {"contents_len", 24},
                                         {"available", 32}, {"available_len", 40}, {"remember", 48}}},
      {"GhosttyPaste", 56, {{"location", 8}, {"source", 12}, {"mimes", 16}, {"mimes_len", 24},
                            {"reader", 32}, {"allow_unsafe", 48}}},
      {"GhosttyMimeReader", 16, {{"read", 0}, {"userdata", 8}}},
      {"GhosttyTerminalDesktopNotification", 40, {{"title", 8}, {"body", 24}}},
      {"GhosttyTerminalProgressReport", 16, {{"state", 8}, {"progress", 12}}},
      {"GhosttyDeviceAttributes", 160, {{"primary", 0}, {"secondary", 144}, {"tertiary", 152}}},
      {"GhosttyRenderStateRowId", 16, {{"bits", 0}}},
      {"GhosttyFormatterTerminalOptions", 56, {{"emit", 8}, {"unwrap", 12}, {"trim", 13}, {"extra", 16},
                                               {"selection", 48}}},
      {"GhosttyFormatterTerminalExtra", 32, {{"keyboard", 13}, {"screen", 16}}},
      {"GhosttyFormatterScreenExtra", 16, {{"charsets", 13}}},
  };
  return kLayouts;
}

struct EnumValue {
  const char* type;
  const char* name;
  int64_t value;
};
constexpr EnumValue kEnumValues[] = {
    {"GhosttyKey", "A", 20},
    {"GhosttyKey", "ARROW_UP", 78},
    {"GhosttyKey", "ESCAPE", 120},
    {"GhosttyKey", "F1", 121},
    {"GhosttyKeyAction", "REPEAT", 2},
    {"GhosttyMouseAction", "MOTION", 2},
    {"GhosttyMouseButton", "FIVE", 5},
    {"GhosttyRenderStateCursorVisualStyle", "BLOCK_HOLLOW", 3},
    {"GhosttyRenderStateDirty", "FULL", 2},
    {"GhosttyCellWide", "SPACER_HEAD", 3},
    {"GhosttyStyleColorTag", "RGB", 2},
    {"GhosttySgrUnderline", "DASHED", 5},
    {"GhosttyTerminalScrollViewportTag", "ROW", 3},
    {"GhosttyPointTag", "VIEWPORT", 1},
    {"GhosttyClipboardWriteResult", "UNSUPPORTED", 2},
    {"GhosttySelectionGestureEventType", "DRAG", 2},
};

using Json = nlohmann::json;

const Json* Member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::optional<int64_t> Int(const Json* j) {
  if (j == nullptr || !j->is_number_integer()) return std::nullopt;
  return j->get<int64_t>();
}

// The cell's bit fields; problems are collected, not stopped at.
void CellFields(const Json& cell, std::vector<std::string>& problems) {
  const Json* bits = Member(cell, "bits");
  auto field = [&](const Json* in, const char* name) -> std::optional<BitField> {
    const Json* f = in == nullptr ? nullptr : Member(*in, name);
    auto lsb = Int(f ? Member(*f, "lsb") : nullptr);
    auto width = Int(f ? Member(*f, "width") : nullptr);
    if (!lsb || !width) return std::nullopt;
    return BitField{static_cast<unsigned>(*lsb), static_cast<unsigned>(*width)};
  };
  auto plain = [&](const char* name, BitField& out) {
    if (auto f = field(bits, name)) {
      out = *f;
    } else {
      problems.push_back(fmt::format("GhosttyCell has no {}", name));
    }
  };
  plain("content_tag", detail::g_cell.tag);
  plain("style_id", detail::g_cell.style);
  plain("wide", detail::g_cell.wide);
  plain("hyperlink", detail::g_cell.hyperlink);
  const Json* content = bits == nullptr ? nullptr : Member(*bits, "content");
  auto contentLsb = Int(content ? Member(*content, "lsb") : nullptr);
  const Json* arms = content == nullptr ? nullptr : Member(*content, "arms");
  struct ArmField {
    const char* arm;
    const char* field;
    BitField* out;
  } wanted[] = {{"CODEPOINT", "codepoint", &detail::g_cell.codepoint},
                {"BG_COLOR_PALETTE", "index", &detail::g_cell.palette},
                {"BG_COLOR_RGB", "r", &detail::g_cell.r},
                {"BG_COLOR_RGB", "g", &detail::g_cell.g},
                {"BG_COLOR_RGB", "b", &detail::g_cell.b}};
  for (const ArmField& w : wanted) {
    const Json* arm = arms == nullptr ? nullptr : Member(*arms, w.arm);
    if (arm == nullptr) {
      problems.push_back(fmt::format("GhosttyCell content has no {}", w.arm));
      continue;
    }
    auto f = field(Member(*arm, "bits"), w.field);
    if (!f) {
      problems.push_back(fmt::format("GhosttyCell content has no {}.{}", w.arm, w.field));
      continue;
    }
    *w.out = BitField{static_cast<unsigned>(contentLsb.value_or(0)) + f->lsb, f->width};
  }
}

base::Status Check(const Json& doc) {
  auto ptr = Int(Member(Member(doc, "abi") ? *Member(doc, "abi") : Json(), "pointer_size"));
  if (ptr.value_or(0) != 8) return base::Failf("built for {}-byte pointers", ptr.value_or(0));
  const Json* types = Member(doc, "types");
  Json empty = Json::object();
  if (types == nullptr) types = &empty;
  for (const Layout& l : Layouts()) {
    const Json* t = Member(*types, l.type);
    if (t == nullptr) return base::Failf("no type {}", l.type);
    int64_t size = Int(Member(*t, "size")).value_or(-1);
    if (size != l.size) return base::Failf("{} is {} bytes, not {}", l.type, size, l.size);
    const Json* fields = Member(*t, "fields");
    for (const Field& f : l.fields) {
      const Json* fi = fields == nullptr ? nullptr : Member(*fields, f.name);
      if (fi == nullptr) return base::Failf("{} has no field {}", l.type, f.name);
      int64_t off = Int(Member(*fi, "offset")).value_or(-1);
      if (off != f.offset) return base::Failf("{}.{} is at {}, not {}", l.type, f.name, off, f.offset);
    }
  }
  for (const EnumValue& e : kEnumValues) {
    const Json* t = Member(*types, e.type);
    const Json* values = t == nullptr ? nullptr : Member(*t, "values");
    auto v = Int(values == nullptr ? nullptr : Member(*values, e.name));
    if (!v || *v != e.value) return base::Failf("{} {} is not {}", e.type, e.name, e.value);
  }
  const Json* cell = Member(*types, "GhosttyCell");
  const Json* kind = cell == nullptr ? nullptr : Member(*cell, "kind");
  if (cell == nullptr || kind == nullptr || !kind->is_string() || kind->get<std::string>() != "packed" ||
      Int(Member(*cell, "size")).value_or(0) != 8) {
    return base::Fail("GhosttyCell is not a packed 64-bit value");
  }
  std::vector<std::string> problems;
  CellFields(*cell, problems);
  if (!problems.empty()) return base::Fail(base::Join(problems, "\n"));
  return base::Ok();
}

std::mutex g_mu;
bool g_loaded = false;
std::optional<base::Error> g_err;

base::Status load(const std::string& path) {
  auto lib = detail::OpenLibrary(path);
  if (!lib) return base::Fail(base::Error(fmt::format("loading {}: {}", path, lib.error().Message()), lib.error()));
  auto notOurs = [&](const base::Error& cause) {
    return base::Fail(base::Error(
        fmt::format("{} is not a libghostty-vt this package binds: {}", path, cause.Message()), cause));
  };
  for (int i = 0; i < detail::kFunctionCount; ++i) {
    auto p = detail::Symbol(*lib, detail::kFunctionNames[i]);
    if (!p) return notOurs(p.error());
    detail::g_slots[i] = *p;
  }
  const char* json = GHOSTTY(ghostty_type_json)();
  base::Status st;
  if (json == nullptr) {
    st = base::Fail("no type manifest");
  } else {
    st = checkTypeJSON(json);
  }
  if (!st) return notOurs(st.error());
  return base::Ok();
}

}  // namespace

base::Status detail::TryLoad(const std::string& path) { return load(path); }

base::Status checkTypeJSON(std::string_view json) {
  Json doc = Json::parse(json, nullptr, false);
  if (doc.is_discarded()) return base::Fail("type manifest: invalid JSON");
  return Check(doc);
}

base::Status Load(const std::string& path) {
  std::lock_guard lock(g_mu);
  if (g_loaded) return base::Ok();
  if (g_err) return base::Fail(*g_err);
  base::Status st = load(path);
  if (!st) {
    g_err = st.error();
    return st;
  }
  g_loaded = true;
  return base::Ok();
}

bool Loaded() {
  std::lock_guard lock(g_mu);
  return g_loaded;
}

base::Error Result::Error() const {
  switch (code) {
    case -1: return base::Error("libghostty-vt: out of memory");
    case -2: return base::Error("libghostty-vt: invalid value");
    case -3: return base::Error("libghostty-vt: out of space");
    case -4: return base::Error("libghostty-vt: no value");
    case -5: return base::Error("libghostty-vt: I/O error");
    case -6: return base::Error("libghostty-vt: limit exceeded");
    case -7: return base::Error("libghostty-vt: rejected");
    default: return base::Error(fmt::format("libghostty-vt: error {}", code));
  }
}

base::Status result(int32_t code) {
  if (code == 0) return base::Ok();
  return base::Fail(Result{code}.Error());
}

Cell DecodeCell(uint64_t w) {
  const detail::CellBits& b = detail::g_cell;
  Cell c;
  uint64_t tag = b.tag.Of(w);
  if (tag == 0 || tag == 1) {
    c.Codepoint = static_cast<char32_t>(b.codepoint.Of(w));
    c.Grapheme = tag == 1;
  } else if (tag == 2) {
    c.HasBackground = c.Palette = true;
    c.Background = {static_cast<uint8_t>(b.palette.Of(w)), 0, 0};
  } else if (tag == 3) {
    c.HasBackground = true;
    c.Background = {static_cast<uint8_t>(b.r.Of(w)), static_cast<uint8_t>(b.g.Of(w)),
                    static_cast<uint8_t>(b.b.Of(w))};
  }
  c.Style = static_cast<uint16_t>(b.style.Of(w));
  c.Wide = static_cast<uint8_t>(b.wide.Of(w));
  c.Hyperlink = b.hyperlink.Of(w) != 0;
  return c;
}

}  // namespace navo::plugins::terminal::vt
