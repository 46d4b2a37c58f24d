/*
 * Keeps an outline of the active document and lets the user filter it and jump to an entry. While
 * the picker is drawn, followSymbols compares the outline's key with the active document and
 * starts a scan on a mismatch, then matches filters the names and goTo selects the chosen one. The
 * text lives in the window's quick query, which drawing and choosing both read. items_ and names_
 * run in the same order, so an index found in one is used in the other and they must change
 * together.
 */
#include "workbench/files/symbols.h"

#include <cmath>

#include "base/strings.h"
#include "navo/ui/text/textinput.h"
#include "navo/ui/widgets/overlay.h"
#include "oskel/editor/document.h"
#include "oskel/markdown/markdown.h"
#include "workbench/app/application.h"
#include "workbench/commands/overlay_list.h"

namespace pelko {

namespace ui = navo::ui;

SymbolPicker::SymbolPicker(Application& app) : app_(app) {}

// A posted result can outlive the picker, so it shares alive_ and tests it before touching a
// member. The flag is cleared before scan_ is joined by its own destructor, so whatever a
// finishing scan still posts does nothing.
SymbolPicker::~SymbolPicker() { *alive_ = false; }

void SymbolPicker::open() {
  open_ = true;
  app_.commands().setQuickQuery("@");
}

void SymbolPicker::close() {
  open_ = false;
  app_.commands().closeQuick();
  FolderWorkspace* ws = app_.columns().fileSpace();
  if (ws != nullptr && ws->active) ws->active->Focus();
}

// Trims twice so that blanks after the "@" go too: " @ foo " gives "foo". Only one "@" is taken
// off, so "@@x" gives "@x".
std::string SymbolPicker::filterOf(std::string_view query) {
  std::string_view q = base::TrimSpace(query);
  if (q.starts_with('@')) q.remove_prefix(1);
  return std::string(base::TrimSpace(q));
}

bool SymbolPicker::ready(const FolderWorkspace& ws) const {
  const auto& doc = ws.active;
  // An address alone does not prove identity once its document is destroyed, so doc_ must also be
  // unexpired.
  return doc && docKey_ == doc.get() && !doc_.expired() && !running_ && version_ == doc->Version() &&
         path_ == doc->Path();
}

void SymbolPicker::followSymbols(FolderWorkspace& ws) {
  const auto& doc = ws.active;
  if (!doc) return;
  // The key is recorded when a scan starts, so this also returns while a scan of the same version
  // is still running.
  if (docKey_ == doc.get() && !doc_.expired() && version_ == doc->Version() && path_ == doc->Path()) return;
  if (running_) return;  // the next frame asks again
  doc_ = doc;
  docKey_ = doc.get();
  version_ = doc->Version();
  path_ = doc->Path();
  running_ = true;
  items_.clear();
  names_.clear();
  navo::ui::TextSnapshot snap = doc->Snapshot();
  bool markdown = oskel::markdown::IsMarkdown(path_);
  FolderWorkspace* wsp = &ws;
  uint64_t version = version_;
  std::string path = path_;
  std::weak_ptr<oskel::editor::Document> weak = doc;
  // Assigning joins the previous thread. That one has already posted its result, since only the
  // posted function sets running_ back to false. The new thread holds the document weakly, so a
  // scan does not keep a closed document alive.
  scan_ =
      std::jthread([this, wsp, snap, markdown, version, path, weak, alive = alive_](std::stop_token stop) {
        std::vector<oskel::symbols::Symbol> found = oskel::symbols::Find(snap, markdown);
        if (stop.stop_requested()) return;
        app_.post([this, wsp, version, path, weak, alive, found = std::move(found)]() mutable {
          // Must stay ahead of every member access, because this may be dangling by now.
          if (!*alive) return;
          running_ = false;
          auto doc = weak.lock();
          if (!wsp->closed && doc && doc->Version() == version && doc->Path() == path) {
            items_ = std::move(found);
            names_.clear();
            for (const auto& s : items_) names_.push_back(s.Name);
          } else {
            docKey_ = nullptr;  // scanned something that changed meanwhile: scan again
          }
        });
      });
}

std::vector<oskel::workspace::Match> SymbolPicker::matches(const FolderWorkspace& ws) const {
  if (!ready(ws)) return {};
  return oskel::workspace::Fuzzy(names_, filterOf(app_.commands().quickQuery()), kMaxSymbolMatches);
}

std::string SymbolPicker::statusLine(const FolderWorkspace* ws) const {
  if (ws == nullptr || !ws->active) return "Open a file to go to its symbols";
  // Tested before the matches, which are also empty while the outline is not ready and would give
  // the wrong message.
  if (running_ || !ready(*ws)) return "Reading declarations…";
  if (matches(*ws).empty()) return "No matching symbols";
  return "";
}

// i is a position in the filtered list, not in items_. The list is computed again and i checked
// against it, as the outline or query may have changed since the choice. If the matches hold the
// indexes 4 and 9, i = 1 selects items_[9].
bool SymbolPicker::goTo(FolderWorkspace& ws, int i) {
  if (!ready(ws)) return false;
  auto list = matches(ws);
  if (i < 0 || static_cast<size_t>(i) >= list.size()) return false;
  const oskel::symbols::Symbol& s = items_[static_cast<size_t>(list[static_cast<size_t>(i)].Index)];
  const auto& doc = ws.active;
  navo::ui::TextSnapshot snap = doc->Snapshot();
  int64_t start = snap.LineRange(s.Line).first + s.Col;
  // Counted in runes, not bytes: "größe" has 5 runes in 7 UTF-8 bytes, so a start of 125 selects
  // 125 to 130.
  int64_t length = static_cast<int64_t>(base::RuneCount(s.Name));
  doc->SelectKeepFocus(start, start + length);
  if (app_.prefs().settingsOpen()) app_.prefs().closeSettings();
  close();
  return true;
}

void SymbolPicker::symbolView(ui::Context& c) {
  if (!open_) return;
  // open_ is left set here, so typing the "@" again brings the picker back.
  if (!base::TrimSpace(app_.commands().quickQuery()).starts_with('@')) return;
  FolderWorkspace* ws = app_.columns().fileSpace();
  // Comes before matches, which returns nothing until the outline is current.
  if (ws != nullptr) followSymbols(*ws);
  std::vector<oskel::workspace::Match> list;
  if (ws != nullptr) list = matches(*ws);
  int sel = app_.commands().quickSelection();
  const oskel::theme::Palette& pal = app_.chrome().palette();
  bool filtered = !filterOf(app_.commands().quickQuery()).empty();
  // Only recorded while drawing. goTo closes the picker and moves the focus, so it waits until the
  // overlay is complete.
  int chosen = -1;
  bool closing = overlayList(c, "symbol-picker", app_.tr("Go to Symbol"), pal, pal.Chrome, [&] {
    input_ = app_.commands().quickQuery();
    c.Key(std::string_view("symbol-picker-input"));
    ui::Element input = ui::TextInput(c, &input_)
                            .Label(app_.tr("Go to Symbol"))
                            .Placeholder(app_.tr("@ Declaration or Markdown heading"))
                            .AutoFocus();
    // list was made before the input ran, so an edit filters the rows from the next frame on.
    if (input_ != app_.commands().quickQuery()) app_.commands().setQuickQuery(input_);
    if (input.Shortcut(ui::Modifiers::kNone, ui::Key::kDown)) app_.commands().paletteNext(list.size());
    if (input.Shortcut(ui::Modifiers::kNone, ui::Key::kUp)) app_.commands().palettePrevious();
    // Read again instead of using sel, which was taken before the arrow keys above were handled.
    if (input.Submitted()) chosen = app_.commands().quickSelection();
    std::string status = statusLine(ws);
    if (!status.empty()) ui::Text(c, app_.tr(status)).TextColor(pal.Muted);
    ui::Scroll(c).MaxHeight(380).FillWidth().Children([&] {
      ui::Column(c).Gap(2).FillWidth().Children([&] {
        for (size_t i = 0; i < list.size(); ++i) {
          const oskel::symbols::Symbol& s = items_[static_cast<size_t>(list[i].Index)];
          ui::Element row = ui::Row(c)
                                .Key(s.Line)
                                .Role(ui::RoleButton)
                                .Label(s.Name)
                                .FillWidth()
                                .MinHeight(30)
                                .Padding(5, 8)
                                .Gap(10)
                                .AlignItems(ui::AlignCenter);
          if (static_cast<int>(i) == sel) row.Background(pal.Active).ScrollIntoView();
          if (row.Clicked()) chosen = static_cast<int>(i);
          row.Children([&] {
            // Indented only in document order, since a filtered list is ranked and may lack the
            // parents. Depth 3 gives a width of 12, and from depth 24 on it stays at 96.
            if (!filtered && s.Depth > 0) {
              ui::Box(c).Width(static_cast<float>(std::min<int64_t>(s.Depth, 24) * 4)).Shrink(0);
            }
            ui::Text(c, app_.tr(s.Kind)).FontSize(11).TextColor(pal.Accent).Width(65).Shrink(0);
            ui::Text(c, s.Name).SingleLine().Shrink(0);
            ui::Text(c, s.Detail)
                .FontSize(12)
                .TextColor(pal.Muted)
                .SingleLine()
                .Grow(1)
                .Shrink(1)
                .MinWidth(0);
            // Line counts from zero, so 41 is shown as 42.
            ui::Text(c, std::to_string(s.Line + 1)).FontSize(11).TextColor(pal.Muted).Shrink(0);
          });
        }
      });
    });
    ui::Text(c, app_.tr("↑ ↓ select · Enter go to · Esc close")).FontSize(11).TextColor(pal.Muted);
  });
  if (closing) {
    close();
    return;
  }
  if (chosen >= 0 && ws != nullptr) goTo(*ws, chosen);
}

}  // namespace pelko
