// The records of settings.json (Prefs) and state.json (State), their defaults, normalisation and
// JSON form. Reading is lenient (keys in any case, unknown keys ignored, missing or null keys keep
// the field); writing puts keys in declared order and leaves out "when set" fields at zero.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "oskel/settings/review_note.h"

namespace oskel::settings {

// The whole of settings.json.
struct Prefs {
  std::string Language;
  bool ReduceMotion = false;
  float FontSize = 0;
  std::string FontFamily;
  int64_t FontWeight = 0;
  std::vector<std::string> FontFeatures;
  float LineHeight = 0;
  std::string TerminalFontFamily;
  float TerminalFontSize = 0;
  bool TerminalCopyOnSelect = false;
  bool AutoSave = false;
  bool WordWrap = false;
  std::string DiffLayout;
  bool ScmTree = false;
  bool ScmAllBranches = false;
  bool Blame = false;
  bool Vim = false;
  bool VimCtrlKeys = false;
  std::string Appearance;
  std::string Theme;
  bool SidebarRight = false;
  bool ProjectTabs = false;
  bool ProjectIcons = false;

  bool operator==(const Prefs&) const = default;
};

// Sidebar and panel sizes of a window or folder.
struct Layout {
  std::string SidebarView;
  bool SidebarClosed = false;
  float SidebarWidth = 0;  // 0: never set
  float PanelHeight = 0;

  // A width of 0 takes `def` whole; then the width is clamped to 160 ... 600 and the height to
  // 100 ... 2000.
  void Normalize(const Layout& def);

  bool operator==(const Layout&) const = default;
};

// Sidebar open, width 248, panel height 260.
Layout DefaultLayout();

struct DiffPosition {
  std::string Path;
  std::string Layer;
  std::string Kind;
  int64_t Old = 0;
  int64_t New = 0;
  double Inset = 0;

  bool operator==(const DiffPosition&) const = default;
};

// One saved tab: a document, a terminal or a diff.
struct Tab {
  std::string File;
  bool External = false;        // "pelkoExternal"
  bool Terminal = false;
  std::string TerminalKind;     // "pelkoTerminalKind"
  bool Preview = false;
  bool Transient = false;
  std::string Diff;
  std::string Layout;           // a diff tab's layout: "", "inline" or "split"
  bool Split = false;
  bool Full = false;
  std::optional<DiffPosition> DiffScroll;  // "pelkoDiffScroll"
  std::optional<DiffPosition> DiffCaret;   // "pelkoDiffCaret"
  std::array<int64_t, 2> Sel{};            // anchor, caret
  float ScrollX = 0;
  float ScrollY = 0;
  std::optional<bool> Wrap;

  bool operator==(const Tab&) const = default;
};

struct Column {
  std::vector<Tab> Tabs;
  int64_t Active = 0;
  float Weight = 0;
  bool Locked = false;

  bool operator==(const Column&) const = default;
};

struct TerminalPanel {
  float Height = 0;
  bool Hidden = false;

  bool operator==(const TerminalPanel&) const = default;
};

// The saved layout of one folder (or a window's loose files).
struct Session : Layout {
  bool Closed = false;                                   // "pelkoClosed"
  std::optional<settings::TerminalPanel> TerminalPanel;  // "pelkoTerminalPanel"
  std::vector<settings::Column> Columns;
  int64_t Column = 0;
  int64_t FileColumn = 0;
  bool PanelOpen = false;
  bool TerminalOpen = false;
  std::vector<std::string> Expanded;
  std::vector<ReviewNote> Review;

  bool operator==(const Session&) const = default;
};

// A window of the older single-file layout.
struct Window : Session {
  int64_t Id = 0;
  std::string Folder;

  bool operator==(const Window&) const = default;
};

// One logical window of the last session and the system window that hosted it.
struct NativeFrame {
  int64_t HostId = 0;
  int64_t Id = 0;
  std::vector<std::string> Projects;
  std::string ActiveProject;
  std::string ActiveSession;

  bool operator==(const NativeFrame&) const = default;
};

// The whole of state.json.
struct State {
  std::vector<NativeFrame> NativeFrames;      // "pelkoNativeFrames"
  std::vector<std::string> ProjectOrder;      // "pelkoProjectOrder"
  std::vector<std::string> ClosedProjects;    // "pelkoClosedProjects"
  std::optional<std::string> ActiveProject;   // "pelkoActiveProject"
  std::string ActiveSession;                  // "pelkoActiveSession"
  std::vector<std::string> Recent;
  std::vector<Window> Windows;
  std::vector<int64_t> Rail;
  std::map<std::string, Session> Sessions;

  bool operator==(const State&) const = default;
};

// The package defaults: font size 13, "monospace", weight 400, line height 1.55, terminal copy on
// select, auto save and blame on, everything else zero.
Prefs Default();

// A normalised copy: language choice, appearance, font bounds, font features, terminal font
// size, and the older "matrix"/"claude" appearances moved into the theme.
Prefs NormalizePrefs(const Prefs& prefs);

// JSON text of the records: two-space indentation, no final newline.
std::string EncodePrefs(const Prefs& prefs);
std::string EncodeState(const State& state);
// Decodes over the values already in `out`. The first type error is returned after every other
// field has been read; a text that is not JSON changes nothing.
base::Status DecodePrefs(std::string_view text, Prefs& out);
base::Status DecodeState(std::string_view text, State& out);

// JSON values of the records, for callers that embed them.
base::Json ToJson(const Prefs& v);
base::Json ToJson(const State& v);
base::Json ToJson(const Session& v);
base::Json ToJson(const Window& v);
base::Json ToJson(const Column& v);
base::Json ToJson(const Tab& v);
base::Json ToJson(const DiffPosition& v);
base::Json ToJson(const NativeFrame& v);
base::Json ToJson(const TerminalPanel& v);
base::Status FromJson(const base::Json& j, Prefs& out);
base::Status FromJson(const base::Json& j, State& out);
base::Status FromJson(const base::Json& j, Session& out);
base::Status FromJson(const base::Json& j, Window& out);
base::Status FromJson(const base::Json& j, Column& out);
base::Status FromJson(const base::Json& j, Tab& out);
base::Status FromJson(const base::Json& j, DiffPosition& out);
base::Status FromJson(const base::Json& j, NativeFrame& out);
base::Status FromJson(const base::Json& j, TerminalPanel& out);

// The keys of the two older layouts, read once by Load and never written.
struct Legacy {
  bool DiffSplit = false;
  std::string Folder;
  std::vector<settings::Column> Columns;
  int64_t Column = 0;
  bool PanelOpen = false;
  bool TerminalOpen = false;
  std::vector<std::string> OpenFiles;
  std::string ActiveFile;
};
struct OldLayout {
  std::optional<bool> SidebarOpen;
  std::string SidebarView;
  float SidebarWidth = 0;
  float PanelHeight = 0;
};
base::Status DecodeLegacy(std::string_view text, Legacy& out);
base::Status DecodeOldLayout(std::string_view text, OldLayout& out);

}  // namespace oskel::settings
