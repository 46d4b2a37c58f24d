// JSON form, defaults and normalisation of the settings and state records.
#include "oskel/settings/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "base/strings.h"
#include "localization/localization.h"

namespace oskel::settings {
namespace {

using base::Json;

// The member of state.json holding the bytes of names that are not UTF-8 (see base::KeepBytes).
constexpr std::string_view kBytesMember = "pelkoBytes";

// Collects the first error of a decode and keeps going, so one field of the wrong type does not
// lose the others.
struct Decoder {
  // Truthy while no field has failed. The decoding functions return it after their last read, so
  // an error never stops the reads that follow it.
  base::Status status;

  void Note(base::Status s) {
    // The test of status makes the first failure stick; later ones are dropped, so the reported
    // field is the first bad one in the order of the reads, not in the order of the text.
    if (!s && status) status = std::move(s);
  }
  void Fail(std::string_view key, std::string_view kind) {
    Note(base::Failf("json: field {}: expected {}", key, kind));
  }
  void Str(const Json& o, std::string_view key, std::string& out) { Note(base::Read(o, key, out)); }
  void Bool(const Json& o, std::string_view key, bool& out) { Note(base::Read(o, key, out)); }
  void Int(const Json& o, std::string_view key, int64_t& out) { Note(base::Read(o, key, out)); }
  void F64(const Json& o, std::string_view key, double& out) { Note(base::Read(o, key, out)); }
  // Reads through a double that starts at the current value, so a missing key writes the same
  // float back. On a type error it returns before the assignment and the field keeps its value.
  void F32(const Json& o, std::string_view key, float& out) {
    double d = out;
    auto s = base::Read(o, key, d);
    if (!s) return Note(std::move(s));
    out = static_cast<float>(d);
  }
  void Strs(const Json& o, std::string_view key, std::vector<std::string>& out) {
    Note(base::Read(o, key, out));
  }
  // The presence test comes first because the code below always stores a value. Without it a
  // missing key would turn an unset optional into a set, empty string.
  void OptStr(const Json& o, std::string_view key, std::optional<std::string>& out) {
    if (base::Member(o, key) == nullptr) return;
    std::string v;
    auto s = base::Read(o, key, v);
    if (!s) return Note(std::move(s));
    out = std::move(v);
  }
  // Tells a missing key from an explicit false: the first leaves the optional as it was, the
  // second sets it to false.
  void OptBool(const Json& o, std::string_view key, std::optional<bool>& out) {
    if (base::Member(o, key) == nullptr) return;
    bool v = false;
    auto s = base::Read(o, key, v);
    if (!s) return Note(std::move(s));
    out = v;
  }
  // A value that is not a list leaves the vector alone, but a bad element is found after the
  // clear. For example [3, 4, "x", 5] leaves 3 and 4 in the vector and notes an error. A fraction
  // such as 3.5 counts as a bad element.
  void Ints(const Json& o, std::string_view key, std::vector<int64_t>& out) {
    const Json* m = base::Member(o, key);
    if (m == nullptr) return;
    if (!m->is_array()) return Fail(key, "list");
    out.clear();
    for (const Json& e : *m) {
      if (!e.is_number_integer()) return Fail(key, "list of integers");
      out.push_back(e.get<int64_t>());
    }
  }
  // A record inside an object.
  template <typename T>
  void Obj(const Json& o, std::string_view key, T& out) {
    const Json* m = base::Member(o, key);
    if (m == nullptr) return;
    if (!m->is_object()) return Fail(key, "object");
    Note(FromJson(*m, out));
  }
  template <typename T>
  void OptObj(const Json& o, std::string_view key, std::optional<T>& out) {
    // Decodes into a fresh record, so a value already in the optional is replaced whole and not
    // merged. The record is stored even when one of its fields failed, with the fields that could
    // be read.
    const Json* m = base::Member(o, key);
    if (m == nullptr) return;
    if (!m->is_object()) return Fail(key, "object");
    T v{};
    Note(FromJson(*m, v));
    out = std::move(v);
  }
  // A list of records; a null entry becomes a zero record, or is dropped with `drop_null`.
  template <typename T, typename F>
  void ListOf(const Json& o, std::string_view key, std::vector<T>& out, F&& decode, bool drop_null = false) {
    // An element that fails to decode is still appended, so the later elements keep their
    // positions. For example [{}, null, 5] gives three records and an error for the 5; with
    // `drop_null` it gives two. The old contents go only once the value is known to be a list.
    const Json* m = base::Member(o, key);
    if (m == nullptr) return;
    if (!m->is_array()) return Fail(key, "list");
    out.clear();
    for (const Json& e : *m) {
      if (e.is_null()) {
        if (!drop_null) out.emplace_back();
        continue;
      }
      T v{};
      Note(decode(e, v));
      out.push_back(std::move(v));
    }
  }
  template <typename T>
  void List(const Json& o, std::string_view key, std::vector<T>& out, bool drop_null = false) {
    // FromJson is a set of overloads and cannot be passed as an argument by name; the lambda picks
    // the overload for T.
    ListOf(
        o, key, out, [](const Json& e, T& v) { return FromJson(e, v); }, drop_null);
  }
};

// Null passes as well as an object, so a null record is no error. Callers wrap this in TRY and so
// return before the first field is read when the type is wrong.
base::Status ExpectObject(const Json& j, std::string_view what) {
  if (j.is_object() || j.is_null()) return base::Ok();
  return base::Failf("json: cannot read {} from {}", what, j.type_name());
}

// A 32-bit float as the shortest decimal that reads back as the same float ("1.55", not
// "1.5499999523"), and integral values without a fraction ("13").
Json F32(float v) {
  // The finite test and the bound of 1e15 come before the cast, because converting a float that
  // does not fit into int64_t is undefined. Larger integral values take the path through text
  // below.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return Json(static_cast<int64_t>(v));
  // JSON has no NaN or infinity. Null takes their place, and a null key keeps the field when it is
  // read.
  if (!std::isfinite(v)) return Json(nullptr);
  char buf[64];
  // With no format or precision given, to_chars writes the shortest digits that identify the
  // float, far fewer than 64 characters. It writes no terminator, which strtod needs. 1.55f gives
  // the text 1.55, and strtod turns that into the double nearest to 1.55 rather than the widened
  // float.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  *r.ptr = '\0';
  return Json(std::strtod(buf, nullptr));
}

Json F64(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return Json(static_cast<int64_t>(v));
  if (!std::isfinite(v)) return Json(nullptr);
  return Json(v);
}

// NaN differs from zero, so it is not left out but written as null by F32.
void SetF32IfNotZero(Json& o, std::string_view key, float v) {
  if (v != 0) o[std::string(key)] = F32(v);
}

// A list that is always written: null when empty (never filled).
Json StrList(const std::vector<std::string>& v) {
  // Null reads back as "keep the field", so a fresh record ends up with an empty list again, while
  // decoding over a filled record keeps the old entries.
  if (v.empty()) return Json(nullptr);
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

template <typename T>
Json ListJson(const std::vector<T>& v) {
  if (v.empty()) return Json(nullptr);
  Json a = Json::array();
  for (const auto& e : v) a.push_back(ToJson(e));
  return a;
}

template <typename T>
void SetListIfNotEmpty(Json& o, std::string_view key, const std::vector<T>& v) {
  if (!v.empty()) o[std::string(key)] = ListJson(v);
}

// Works with the caller's decoder, so an error here competes with those of the surrounding record
// for first place. The keys lie flat beside the session's own keys, not in an object of their own.
void ReadLayout(Decoder& d, const Json& j, Layout& out) {
  d.Str(j, "sidebarView", out.SidebarView);
  d.Bool(j, "sidebarClosed", out.SidebarClosed);
  d.F32(j, "sidebarWidth", out.SidebarWidth);
  d.F32(j, "panelHeight", out.PanelHeight);
}

void WriteLayout(Json& o, const Layout& v) {
  base::SetIfNotEmpty(o, "sidebarView", v.SidebarView);
  base::SetIfTrue(o, "sidebarClosed", v.SidebarClosed);
  SetF32IfNotZero(o, "sidebarWidth", v.SidebarWidth);
  SetF32IfNotZero(o, "panelHeight", v.PanelHeight);
}

// Shared by Session and Window. It passes the Layout base of `out` on to ReadLayout first, then
// reads the session's own keys from the same object. A key added here needs its counterpart in
// WriteSession.
void ReadSession(Decoder& d, const Json& j, Session& out) {
  ReadLayout(d, j, out);
  d.Bool(j, "pelkoClosed", out.Closed);
  d.OptObj(j, "pelkoTerminalPanel", out.TerminalPanel);
  d.List(j, "columns", out.Columns);
  d.Int(j, "column", out.Column);
  d.Int(j, "fileColumn", out.FileColumn);
  d.Bool(j, "panelOpen", out.PanelOpen);
  d.Bool(j, "terminalOpen", out.TerminalOpen);
  d.Strs(j, "expanded", out.Expanded);
  d.List(j, "review", out.Review);
}

// The order of these calls is the order of the keys in the text. Fields at zero, false or empty
// are left out, which reads back correctly because a fresh Session starts with the same values.
void WriteSession(Json& o, const Session& v) {
  WriteLayout(o, v);
  base::SetIfTrue(o, "pelkoClosed", v.Closed);
  // Written whenever the optional is set, even if the panel's fields are all zero, so that a set
  // panel and no panel stay distinct.
  if (v.TerminalPanel) o["pelkoTerminalPanel"] = ToJson(*v.TerminalPanel);
  SetListIfNotEmpty(o, "columns", v.Columns);
  base::SetIfNotZero(o, "column", v.Column);
  base::SetIfNotZero(o, "fileColumn", v.FileColumn);
  base::SetIfTrue(o, "panelOpen", v.PanelOpen);
  base::SetIfTrue(o, "terminalOpen", v.TerminalOpen);
  base::SetIfNotEmpty(o, "expanded", v.Expanded);
  if (!v.Review.empty()) {
    Json a = Json::array();
    for (const ReviewNote& n : v.Review) a.push_back(ToJson(n));
    o["review"] = std::move(a);
  }
}

}  // namespace

// ---- defaults and normalisation ----

Prefs Default() {
  // The sizes, weight and line height lie inside the bounds that NormalizePrefs enforces, so
  // normalising the defaults does not move them. A new default has to stay within those bounds
  // too.
  Prefs p;
  p.FontSize = 13;
  p.FontFamily = "monospace";
  p.FontWeight = 400;
  p.LineHeight = 1.55f;
  p.TerminalCopyOnSelect = true;
  p.AutoSave = true;
  p.Blame = true;
  return p;
}

Layout DefaultLayout() {
  Layout l;
  // Must not be zero: Normalize reads a width of 0 as never set, and would then copy that 0 and
  // clamp it to 160.
  l.SidebarWidth = 248;
  l.PanelHeight = 260;
  return l;
}

void Layout::Normalize(const Layout& def) {
  // Replaces the view, the closed flag and the height along with the width. Called on a Session it
  // assigns the Layout base only, so columns and the rest stay. A height of 0 beside a set width
  // does not take the default: width 300 and height 0 become 300 and 100.
  if (SidebarWidth == 0) *this = def;
  SidebarWidth = std::clamp(SidebarWidth, 160.0f, 600.0f);
  PanelHeight = std::clamp(PanelHeight, 100.0f, 2000.0f);
}

Prefs NormalizePrefs(const Prefs& in) {
  Prefs p = in;  // a copy: the caller's font features are never changed
  p.Language = localization::NormalizeChoice(p.Language);
  // Unknown names become empty. "matrix" and "claude" have to pass here, because the last step
  // still needs them to set the theme.
  if (!p.Appearance.empty() && p.Appearance != "light" && p.Appearance != "dark" &&
      p.Appearance != "matrix" && p.Appearance != "claude")
    p.Appearance.clear();
  if (!(p.FontSize >= 9)) p.FontSize = 9;  // NaN too
  p.FontSize = std::min(p.FontSize, 28.0f);
  if (base::TrimSpace(p.FontFamily).empty()) p.FontFamily = "monospace";
  // Zero means unset and has to be replaced before the clamp, which would otherwise make it 100. A
  // weight of 50 becomes 100 and 1000 becomes 900.
  if (p.FontWeight == 0) p.FontWeight = 400;
  p.FontWeight = std::clamp<int64_t>(p.FontWeight, 100, 900);
  // Zero is replaced first for the same reason. After that 0.5 becomes 1 and 4 becomes 3; NaN
  // fails the comparison and becomes 1.
  if (p.LineHeight == 0) p.LineHeight = 1.55f;
  if (!(p.LineHeight >= 1)) p.LineHeight = 1;
  p.LineHeight = std::min(p.LineHeight, 3.0f);
  // Drops blank entries only; the others keep any spaces around them.
  std::erase_if(p.FontFeatures, [](const std::string& f) { return base::TrimSpace(f).empty(); });
  // Zero stays zero here, unlike the editor's font size, and ToJson then leaves the key out. Any
  // other value is bounded: 4 becomes 9, 40 becomes 28, NaN becomes 9.
  if (p.TerminalFontSize != 0) {
    if (!(p.TerminalFontSize >= 9)) p.TerminalFontSize = 9;
    p.TerminalFontSize = std::min(p.TerminalFontSize, 28.0f);
  }
  // Overwrites a theme that was already set. Appearance is empty afterwards, so normalising the
  // result again leaves the theme alone.
  if (p.Appearance == "matrix" || p.Appearance == "claude") {
    p.Theme = p.Appearance;
    p.Appearance.clear();
  }
  return p;
}

// ---- records to JSON ----

Json ToJson(const Prefs& v) {
  // The keys written without a condition are those that Default() sets to something other than
  // zero. If a false "autoSave" were left out, decoding over the defaults would turn it back on. A
  // field given a non-zero default must join them.
  Json o = Json::object();
  base::SetIfNotEmpty(o, "language", v.Language);
  base::SetIfTrue(o, "reduceMotion", v.ReduceMotion);
  o["fontSize"] = F32(v.FontSize);
  o["fontFamily"] = v.FontFamily;
  o["fontWeight"] = v.FontWeight;
  base::SetIfNotEmpty(o, "fontFeatures", v.FontFeatures);
  o["lineHeight"] = F32(v.LineHeight);
  base::SetIfNotEmpty(o, "terminalFontFamily", v.TerminalFontFamily);
  SetF32IfNotZero(o, "terminalFontSize", v.TerminalFontSize);
  o["terminalCopyOnSelect"] = v.TerminalCopyOnSelect;
  o["autoSave"] = v.AutoSave;
  base::SetIfTrue(o, "wordWrap", v.WordWrap);
  base::SetIfNotEmpty(o, "diffLayout", v.DiffLayout);
  base::SetIfTrue(o, "scmTree", v.ScmTree);
  base::SetIfTrue(o, "scmAllBranches", v.ScmAllBranches);
  o["blame"] = v.Blame;
  base::SetIfTrue(o, "vim", v.Vim);
  base::SetIfTrue(o, "vimCtrlKeys", v.VimCtrlKeys);
  base::SetIfNotEmpty(o, "appearance", v.Appearance);
  base::SetIfNotEmpty(o, "theme", v.Theme);
  base::SetIfTrue(o, "sidebarRight", v.SidebarRight);
  base::SetIfTrue(o, "projectTabs", v.ProjectTabs);
  base::SetIfTrue(o, "projectIcons", v.ProjectIcons);
  return o;
}

Json ToJson(const DiffPosition& v) {
  Json o = Json::object();
  o["path"] = v.Path;
  base::SetIfNotEmpty(o, "layer", v.Layer);
  o["kind"] = v.Kind;
  o["old"] = v.Old;
  o["new"] = v.New;
  if (v.Inset != 0) o["inset"] = F64(v.Inset);
  return o;
}

Json ToJson(const Tab& v) {
  Json o = Json::object();
  base::SetIfNotEmpty(o, "file", v.File);
  base::SetIfTrue(o, "pelkoExternal", v.External);
  base::SetIfTrue(o, "terminal", v.Terminal);
  base::SetIfNotEmpty(o, "pelkoTerminalKind", v.TerminalKind);
  base::SetIfTrue(o, "preview", v.Preview);
  base::SetIfTrue(o, "transient", v.Transient);
  base::SetIfNotEmpty(o, "diff", v.Diff);
  base::SetIfNotEmpty(o, "layout", v.Layout);
  base::SetIfTrue(o, "split", v.Split);
  base::SetIfTrue(o, "full", v.Full);
  if (v.DiffScroll) o["pelkoDiffScroll"] = ToJson(*v.DiffScroll);
  if (v.DiffCaret) o["pelkoDiffCaret"] = ToJson(*v.DiffCaret);
  // Both numbers are written if either is set, so the positions keep their meaning: anchor 0 and
  // caret 5 give [0, 5]. The pair 0, 0 is left out and equals a fresh tab's value.
  if (v.Sel[0] != 0 || v.Sel[1] != 0) o["sel"] = Json::array({v.Sel[0], v.Sel[1]});
  SetF32IfNotZero(o, "scrollX", v.ScrollX);
  SetF32IfNotZero(o, "scrollY", v.ScrollY);
  // An explicit false is written, since it differs from a tab without a choice of its own.
  if (v.Wrap) o["wrap"] = *v.Wrap;
  return o;
}

Json ToJson(const Column& v) {
  Json o = Json::object();
  // Present even for a column without tabs, where it is null.
  o["tabs"] = ListJson(v.Tabs);
  o["active"] = v.Active;
  o["weight"] = F32(v.Weight);
  base::SetIfTrue(o, "locked", v.Locked);
  return o;
}

Json ToJson(const TerminalPanel& v) {
  Json o = Json::object();
  o["height"] = F32(v.Height);
  base::SetIfTrue(o, "hidden", v.Hidden);
  return o;
}

Json ToJson(const Session& v) {
  Json o = Json::object();
  WriteSession(o, v);
  return o;
}

Json ToJson(const Window& v) {
  Json o = Json::object();
  // The window's own keys come first, then the session's keys in the same object; ReadSession
  // finds them there without any nesting.
  o["id"] = v.Id;
  base::SetIfNotEmpty(o, "folder", v.Folder);
  WriteSession(o, v);
  return o;
}

Json ToJson(const NativeFrame& v) {
  Json o = Json::object();
  base::SetIfNotZero(o, "hostId", v.HostId);
  o["id"] = v.Id;
  base::SetIfNotEmpty(o, "projects", v.Projects);
  base::SetIfNotEmpty(o, "activeProject", v.ActiveProject);
  base::SetIfNotEmpty(o, "activeSession", v.ActiveSession);
  return o;
}

namespace {

// The state's record; its folder records ("sessions", the last member) only when asked for.
Json StateJson(const State& v, bool sessions) {
  // EncodeStateBySession appends the folder records to this text itself, so "sessions" has to stay
  // the last member; a new member goes above it.
  Json o = Json::object();
  SetListIfNotEmpty(o, "pelkoNativeFrames", v.NativeFrames);
  base::SetIfNotEmpty(o, "pelkoProjectOrder", v.ProjectOrder);
  base::SetIfNotEmpty(o, "pelkoClosedProjects", v.ClosedProjects);
  // Tests whether the optional is set, not whether the string is empty, so a set but empty project
  // is written.
  if (v.ActiveProject) o["pelkoActiveProject"] = *v.ActiveProject;
  base::SetIfNotEmpty(o, "pelkoActiveSession", v.ActiveSession);
  // Written even when there is nothing to list. EncodeStateBySession relies on that: with one
  // member always present, the text has a last member that a comma can follow.
  o["recent"] = StrList(v.Recent);
  SetListIfNotEmpty(o, "windows", v.Windows);
  if (!v.Rail.empty()) {
    Json a = Json::array();
    for (int64_t id : v.Rail) a.push_back(id);
    o["rail"] = std::move(a);
  }
  if (sessions && !v.Sessions.empty()) {
    Json m = Json::object();  // std::map iterates in byte order of the keys
    for (const auto& [k, s] : v.Sessions) m[k] = ToJson(s);
    o["sessions"] = std::move(m);
  }
  return o;
}

// Whether every key and string below holds valid UTF-8, so that KeepBytes has nothing to keep.
bool AllValidUTF8(const Json& j) {
  // The reference avoids copying each string just to check it.
  if (j.is_string()) return base::ValidUTF8(j.get_ref<const std::string&>());
  if (j.is_array()) return std::all_of(j.begin(), j.end(), [](const Json& e) { return AllValidUTF8(e); });
  // Numbers, booleans and null hold no text.
  if (!j.is_object()) return true;
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Keys count too, because the folder records are keyed by strings that need not be UTF-8. The
    // first bad string ends the walk.
    if (!base::ValidUTF8(it.key()) || !AllValidUTF8(it.value())) return false;
  }
  return true;
}

// The encoded text of one folder record, kept while the record stays the same: a layout save
// changes one folder's record, and the other folders' records are not encoded again. Per thread,
// so encoders on different threads share nothing.
struct SessionText {
  // The session as it was when `text` was made; comparing it with the current one decides whether
  // the text can be used again.
  Session record;
  std::string key;   // the folder key as a JSON string
  std::string text;  // the record's JSON at the top level's indentation
};
// Holds the folders of this thread's last successful EncodeStateBySession and no others.
thread_local std::map<std::string, SessionText, std::less<>> sessionTexts;

// The state's text with each folder record's text reused or made alone, the same bytes as the
// whole document's dump; none when some text needs KeepBytes (then the whole document is made).
std::optional<std::string> EncodeStateBySession(const State& state) {
  Json head = StateJson(state, false);
  // Returning here leaves the cache untouched, since no entry has been moved yet.
  if (!AllValidUTF8(head)) return std::nullopt;
  std::string out = base::DumpJson(head);
  // The head always holds "recent", so its text ends with a newline and the closing brace; the
  // folder records follow as its last member, two levels deep.
  if (!out.ends_with("\n}")) return std::nullopt;
  // Cuts the newline and the closing brace, so the text ends with the value of the last member and
  // the comma below continues the object.
  out.resize(out.size() - 2);
  out += ",\n  \"sessions\": {";
  // Entries move here as their folders are met. Those left behind belong to folders no longer in
  // the state and are freed when the cache is replaced at the end. An early return drops the
  // entries already moved, which costs only encoding them again.
  std::map<std::string, SessionText, std::less<>> kept;
  bool first = true;
  for (const auto& [key, session] : state.Sessions) {
    if (!base::ValidUTF8(key)) return std::nullopt;
    // Taking the node out and inserting it elsewhere moves the entry without copying its text. The
    // insertion cannot meet a duplicate, as the keys come from a map.
    auto node = sessionTexts.extract(key);
    SessionText& t = node.empty() ? kept.emplace(key, SessionText{}).first->second
                                  : kept.insert(std::move(node)).position->second;
    // A stored key holds at least its two quotes, so an empty one marks a new entry. Without that
    // test a new folder with a default Session would equal the default record and be written with
    // no text at all.
    if (t.key.empty() || !(t.record == session)) {
      Json j = ToJson(session);
      if (!AllValidUTF8(j)) return std::nullopt;
      std::string text = base::DumpJson(j);
      // Nested two levels: every line after the first moves four columns right.
      std::string nested;
      nested.reserve(text.size() + text.size() / 8);
      for (char ch : text) {
        nested.push_back(ch);
        // JSON escapes newlines inside strings, so a raw one is a line break of the layout. A
        // member that DumpJson puts at column 2 lands at column 6, and the closing brace moves
        // from 0 to 4, under the folder key.
        if (ch == '\n') nested += "    ";
      }
      // Dumping the key as a JSON value adds the quotes and the escapes it needs.
      t = SessionText{session, base::DumpJson(Json(key)), std::move(nested)};
    }
    // The separator goes before each record, so no comma follows the last one. The four spaces are
    // the indentation of a folder key.
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += t.key;
    out += ": ";
    out += t.text;
  }
  // Closes "sessions" at two columns and then the state. The caller has at least one folder, so
  // the braces are never empty.
  out += "\n  }\n}";
  sessionTexts = std::move(kept);
  return out;
}

}  // namespace

Json ToJson(const State& v) { return StateJson(v, true); }

// ---- JSON to records ----

base::Status FromJson(const Json& j, Prefs& out) {
  // Only types are checked here. Values out of range are stored as read, and NormalizePrefs is
  // what bounds them.
  TRY(ExpectObject(j, "preferences"));
  Decoder d;
  d.Str(j, "language", out.Language);
  d.Bool(j, "reduceMotion", out.ReduceMotion);
  d.F32(j, "fontSize", out.FontSize);
  d.Str(j, "fontFamily", out.FontFamily);
  d.Int(j, "fontWeight", out.FontWeight);
  d.Strs(j, "fontFeatures", out.FontFeatures);
  d.F32(j, "lineHeight", out.LineHeight);
  d.Str(j, "terminalFontFamily", out.TerminalFontFamily);
  d.F32(j, "terminalFontSize", out.TerminalFontSize);
  d.Bool(j, "terminalCopyOnSelect", out.TerminalCopyOnSelect);
  d.Bool(j, "autoSave", out.AutoSave);
  d.Bool(j, "wordWrap", out.WordWrap);
  d.Str(j, "diffLayout", out.DiffLayout);
  d.Bool(j, "scmTree", out.ScmTree);
  d.Bool(j, "scmAllBranches", out.ScmAllBranches);
  d.Bool(j, "blame", out.Blame);
  d.Bool(j, "vim", out.Vim);
  d.Bool(j, "vimCtrlKeys", out.VimCtrlKeys);
  d.Str(j, "appearance", out.Appearance);
  d.Str(j, "theme", out.Theme);
  d.Bool(j, "sidebarRight", out.SidebarRight);
  d.Bool(j, "projectTabs", out.ProjectTabs);
  d.Bool(j, "projectIcons", out.ProjectIcons);
  return d.status;
}

base::Status FromJson(const Json& j, DiffPosition& out) {
  TRY(ExpectObject(j, "diff position"));
  Decoder d;
  d.Str(j, "path", out.Path);
  d.Str(j, "layer", out.Layer);
  d.Str(j, "kind", out.Kind);
  d.Int(j, "old", out.Old);
  d.Int(j, "new", out.New);
  d.F64(j, "inset", out.Inset);
  return d.status;
}

base::Status FromJson(const Json& j, Tab& out) {
  TRY(ExpectObject(j, "tab"));
  Decoder d;
  d.Str(j, "file", out.File);
  d.Bool(j, "pelkoExternal", out.External);
  d.Bool(j, "terminal", out.Terminal);
  d.Str(j, "pelkoTerminalKind", out.TerminalKind);
  d.Bool(j, "preview", out.Preview);
  d.Bool(j, "transient", out.Transient);
  d.Str(j, "diff", out.Diff);
  d.Str(j, "layout", out.Layout);
  d.Bool(j, "split", out.Split);
  d.Bool(j, "full", out.Full);
  d.OptObj(j, "pelkoDiffScroll", out.DiffScroll);
  d.OptObj(j, "pelkoDiffCaret", out.DiffCaret);
  if (const Json* sel = base::Member(j, "sel")) {
    if (!sel->is_array()) {
      d.Fail("sel", "two integers");
    } else {
      // Elements past the second are ignored and a short list sets only what it has. [4, null]
      // sets the anchor to 4 and keeps the caret; [4, "x"] does the same but notes an error.
      for (size_t i = 0; i < sel->size() && i < 2; ++i) {
        const Json& e = (*sel)[i];
        if (e.is_number_integer()) {
          out.Sel[i] = e.get<int64_t>();
        } else if (!e.is_null()) {
          d.Fail("sel", "two integers");
        }
      }
    }
  }
  d.F32(j, "scrollX", out.ScrollX);
  d.F32(j, "scrollY", out.ScrollY);
  d.OptBool(j, "wrap", out.Wrap);
  return d.status;
}

base::Status FromJson(const Json& j, Column& out) {
  TRY(ExpectObject(j, "column"));
  Decoder d;
  d.List(j, "tabs", out.Tabs);
  d.Int(j, "active", out.Active);
  d.F32(j, "weight", out.Weight);
  d.Bool(j, "locked", out.Locked);
  return d.status;
}

base::Status FromJson(const Json& j, TerminalPanel& out) {
  TRY(ExpectObject(j, "terminal panel"));
  Decoder d;
  d.F32(j, "height", out.Height);
  d.Bool(j, "hidden", out.Hidden);
  return d.status;
}

base::Status FromJson(const Json& j, Session& out) {
  TRY(ExpectObject(j, "session"));
  Decoder d;
  ReadSession(d, j, out);
  return d.status;
}

base::Status FromJson(const Json& j, Window& out) {
  TRY(ExpectObject(j, "window"));
  Decoder d;
  // One decoder serves the window's keys and the session's, so the first error across both is the
  // one returned.
  d.Int(j, "id", out.Id);
  d.Str(j, "folder", out.Folder);
  ReadSession(d, j, out);
  return d.status;
}

base::Status FromJson(const Json& j, NativeFrame& out) {
  TRY(ExpectObject(j, "frame"));
  Decoder d;
  d.Int(j, "hostId", out.HostId);
  d.Int(j, "id", out.Id);
  d.Strs(j, "projects", out.Projects);
  d.Str(j, "activeProject", out.ActiveProject);
  d.Str(j, "activeSession", out.ActiveSession);
  return d.status;
}

base::Status FromJson(const Json& j, State& out) {
  TRY(ExpectObject(j, "state"));
  Decoder d;
  d.List(j, "pelkoNativeFrames", out.NativeFrames);
  d.Strs(j, "pelkoProjectOrder", out.ProjectOrder);
  d.Strs(j, "pelkoClosedProjects", out.ClosedProjects);
  d.OptStr(j, "pelkoActiveProject", out.ActiveProject);
  d.Str(j, "pelkoActiveSession", out.ActiveSession);
  d.Strs(j, "recent", out.Recent);
  // Kept null entries would become windows with id 0 and no folder.
  d.List(j, "windows", out.Windows, /*drop_null=*/true);
  d.Ints(j, "rail", out.Rail);
  // Merges into the map, whereas the lists above are replaced: a folder already in `out` but
  // absent from the text stays.
  if (const Json* m = base::Member(j, "sessions")) {
    if (!m->is_object()) {
      d.Fail("sessions", "object");
    } else {
      for (auto it = m->begin(); it != m->end(); ++it) {
        if (it.value().is_null()) continue;  // a null layout is dropped
        // Starts from a fresh record, so a folder named in the text loses its former values whole.
        // If one of its fields fails, the others are still stored.
        Session s;
        d.Note(FromJson(it.value(), s));
        out.Sessions[it.key()] = std::move(s);
      }
    }
  }
  return d.status;
}

std::string EncodePrefs(const Prefs& prefs) { return base::DumpJson(ToJson(prefs)); }
std::string EncodeState(const State& state) {
  // The shortcut pays off only when there are folder records to reuse; a state without them is
  // encoded directly.
  if (!state.Sessions.empty()) {
    if (std::optional<std::string> text = EncodeStateBySession(state)) return std::move(*text);
  }
  Json j = ToJson(state);
  // Folder names and paths need not be UTF-8; their bytes travel beside the stand-ins.
  base::KeepBytes(j, kBytesMember);
  return base::DumpJson(j);
}

base::Status DecodePrefs(std::string_view text, Prefs& out) {
  // Bad text returns here, before `out` is touched.
  Json j = TRY(base::ParseJson(text));
  return FromJson(j, out);
}

base::Status DecodeState(std::string_view text, State& out) {
  Json j = TRY(base::ParseJson(text));
  TRY(base::RestoreBytes(j, kBytesMember));
  return FromJson(j, out);
}

base::Status DecodeLegacy(std::string_view text, Legacy& out) {
  Json j = TRY(base::ParseJson(text));
  TRY(ExpectObject(j, "settings"));
  Decoder d;
  d.Bool(j, "diffSplit", out.DiffSplit);
  d.Str(j, "folder", out.Folder);
  // Uses the same column and tab decoding as the current records, so a change to those keys also
  // affects what is read from this older form.
  d.List(j, "columns", out.Columns);
  d.Int(j, "column", out.Column);
  d.Bool(j, "panelOpen", out.PanelOpen);
  d.Bool(j, "terminalOpen", out.TerminalOpen);
  d.Strs(j, "openFiles", out.OpenFiles);
  d.Str(j, "activeFile", out.ActiveFile);
  return d.status;
}

base::Status DecodeOldLayout(std::string_view text, OldLayout& out) {
  Json j = TRY(base::ParseJson(text));
  TRY(ExpectObject(j, "layout"));
  Decoder d;
  // Optional, so that a text without the key can be told from one that says false.
  d.OptBool(j, "sidebarOpen", out.SidebarOpen);
  d.Str(j, "sidebarView", out.SidebarView);
  d.F32(j, "sidebarWidth", out.SidebarWidth);
  d.F32(j, "panelHeight", out.PanelHeight);
  return d.status;
}

}  // namespace oskel::settings
