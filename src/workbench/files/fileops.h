// The explorer's file actions: new file, new folder, rename, delete and save as. The window keeps at
// most one pending prompt; confirming runs the guards on the UI thread, then the disk work as the
// window's job (performFileAction, by value, off the UI thread), whose outcome the Files object
// applies back on the UI thread.
//
// Safety: a file action never overwrites anything it did not ask about. Save As onto an existing
// file first makes an overwrite plan bound to the target's SHA-256 digest; the write then refuses a
// target that changed since. Rename refuses an existing target; Delete moves local entries to the
// system trash and never deletes them when the trash refuses; symbolic links are never renamed or
// deleted through the explorer.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "oskel/editor/document.h"
#include "workbench/columns/tabs.h"

namespace pelko {

// The actions, compared byte for byte and shown translated.
inline constexpr std::string_view kNewFile = "New file";
inline constexpr std::string_view kNewFolder = "New folder";
inline constexpr std::string_view kRename = "Rename";
inline constexpr std::string_view kDelete = "Delete";
inline constexpr std::string_view kSaveAs = "Save as";
// An explorer entry dragged onto another folder: a rename into that folder, without a prompt.
inline constexpr std::string_view kMove = "Move";

// A confirmed replacement: the resolved target and the lower-case hexadecimal SHA-256 of its
// contents when the user was asked.
struct OverwritePlan {
  std::string path;
  std::string expected;
  bool operator==(const OverwritePlan&) const = default;
};

// The pending file action of a window.
struct FilePrompt {
  std::string root;    // the root key of the workspace the action works in
  std::string action;  // one of the actions above
  std::string path;    // the entry the action is about (Rename, Move, Delete source; Save as document path)
  std::string value;   // the target, relative to the folder, with forward slashes
  std::string err;     // shown in the prompt after a refused or failed attempt
  DocumentPtr doc;     // the document Save as writes
  std::optional<OverwritePlan> overwrite;
  // Filled by the system save dialog: the chosen path, the root it is written under and the value
  // the dialog produced.
  std::string nativePath, nativeRoot, nativeValue;
};

// What the job of a file action needs, copied off the UI thread.
struct FileActionRequest {
  std::string action;
  std::string root;   // the workspace root
  std::string path;   // the prompt's path
  std::string value;  // trimmed, forward slashes
  std::string nativePath, nativeRoot, nativeValue;
  std::optional<OverwritePlan> overwrite;
  std::optional<oskel::editor::PreparedSave> save;  // Save as: the buffer's exported request
  std::set<std::string> openElsewhere;              // identities of paths open in other buffers
  // Moves a local entry to the system trash; fails rather than deleting.
  std::function<base::Status(const std::string&)> trash;
};

// What the job hands back to the UI thread.
struct FileActionOutcome {
  std::optional<base::Error> err;
  std::optional<OverwritePlan> plan;                 // a new plan: the prompt asks to replace the file
  std::string source;                                // Rename, Move and Delete: the resolved source
  std::string target;                                // every action but Delete: the resolved target
  std::string writeRoot;                             // the root the target is written under
  std::optional<oskel::editor::PreparedSave> saved;  // Save as: the request as written
};

// The disk work of a file action, steps 6 to 9: resolve the source and the target below their
// roots, refuse links and occupied targets, then act. Any thread; touches no window state.
FileActionOutcome performFileAction(const FileActionRequest& req);

// The value of a new file or folder prompt opened on a folder: its relative path with forward
// slashes and a trailing "/", empty for the root itself or a folder outside it.
std::string folderPrefill(const std::string& root, const std::string& folder);

}  // namespace pelko
