// Go to Symbol: the quick picker's mode whose query starts with "@". It lists the outline of the
// active document (declarations, or the headings of a Markdown file), filters it fuzzily by the
// rest of the query and selects the chosen symbol's name. The outline is scanned on a background
// thread whenever the active document, its buffer version or its path changed, and is shown only
// while it is current for the document in front.
//
// Threads: the state is the UI thread's; a scan reads an immutable snapshot and hands its outline
// back through the window's post queue. At most one scan runs at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "navo/ui/element/element.h"
#include "oskel/symbols/symbols.h"
#include "oskel/workspace/workspace.h"
#include "workbench/columns/columns.h"
#include "workbench/columns/folder.h"

namespace pelko {

class Application;

inline constexpr int kMaxSymbolMatches = 200;

class SymbolPicker {
 public:
  explicit SymbolPicker(Application& app);
  // Waits for a running scan; its outcome is dropped.
  ~SymbolPicker();
  SymbolPicker(const SymbolPicker&) = delete;
  SymbolPicker& operator=(const SymbolPicker&) = delete;

  // "go.symbol": opens the picker with the query "@".
  void open();
  // Closes it; the window's quick picker closes too.
  void close();
  bool isOpen() const { return open_; }
  // The quick picker's own query turned to "@": the picker takes over, keeping the query.
  void adopt() { open_ = true; }

  // Brings the outline up to date for the workspace's active document.
  void followSymbols(FolderWorkspace& ws);
  // Whether the outline belongs to the active document at its current version and path.
  bool ready(const FolderWorkspace& ws) const;
  // The query without surrounding blanks and one leading "@".
  static std::string filterOf(std::string_view query);
  // The matches of the current query, best first (document order for an empty filter); empty
  // while the outline is not ready.
  std::vector<oskel::workspace::Match> matches(const FolderWorkspace& ws) const;
  // The status line: "Open a file to go to its symbols", "Reading declarations…", "No matching
  // symbols", or empty.
  std::string statusLine(const FolderWorkspace* ws) const;
  // Selects match i's name in the active document and closes the picker; false when it cannot.
  bool goTo(FolderWorkspace& ws, int i);
  const std::vector<oskel::symbols::Symbol>& items() const { return items_; }
  bool running() const { return running_; }

  // Draws the picker over the window while it is open and the query starts with "@".
  void symbolView(navo::ui::Context& c);

 private:
  Application& app_;
  bool open_ = false;
  std::weak_ptr<oskel::editor::Document> doc_;
  const oskel::editor::Document* docKey_ = nullptr;  // identity of doc_, none forces a scan
  uint64_t version_ = 0;
  std::string path_;
  bool running_ = false;
  std::vector<oskel::symbols::Symbol> items_;
  std::vector<std::string> names_;
  std::string input_;  // the input's text, kept in step with the window's quick query
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::jthread scan_;  // last: joined first
};

}  // namespace pelko
