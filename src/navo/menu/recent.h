// Recent documents and the document registry.
//
// The recent list lives in "recent-documents.json" (a compact JSON array of paths) in the
// "userData" folder; it is read once, shown in every "openRecent" submenu and cleared together
// with the system's recent list. The document registry holds the document kinds and the two
// handlers that decide whether the default menus offer document commands and who carries out
// the document roles; nothing registers kinds unless the program does.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "navo/menu/menu.h"

namespace navo {

// A kind of document the program opens (its name and file extensions).
struct DocumentKind {
  std::string Name;
  std::vector<std::string> Extensions;
};

using DocumentRoleHandler = std::function<void(const std::string& role, Window* window)>;
using DocumentOpenHandler = std::function<void(const std::string& path)>;

// Registers a document kind (the first is the default) and the handlers.
void RegisterDocumentKind(DocumentKind kind);
void SetDocumentHandlers(DocumentRoleHandler role, DocumentOpenHandler open);

// ---- framework-internal ----

// The first registered kind, or none.
std::optional<DocumentKind> defaultDocKind();
bool hasDocuments();
// The handlers; none while no kind is registered.
std::pair<DocumentRoleHandler, DocumentOpenHandler> linkedDocuments();

// The file's full path.
base::Result<std::string> recentFile();
// The content of an "Open Recent" submenu.
MenuItems recentMenuItems();
// Rebuilds every "Open Recent" submenu of the installed menus (UI thread).
void updateRecentMenus();
// Opens one entry: the open handler on a background task, else the open-file listeners.
void openRecentDocument(const std::string& path);
// Replaces the prepared sub-menu of an item.
void replaceSubmenu(const std::shared_ptr<MenuItem>& item, MenuItems children);
// Forgets the loaded list (tests of a fresh process state).
void resetRecentForTest();

}  // namespace navo
