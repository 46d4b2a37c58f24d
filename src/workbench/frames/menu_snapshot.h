// What a frame's menu bar is built from, and the accelerator filter of its command items.
//
// The snapshot is taken at the end of every pass of the window's view and compared with the one
// the installed bar was built from; only a difference rebuilds the bar. Taking and comparing it
// reads fields only and allocates nothing once the scratch snapshot's strings have grown to size
// (the recent list is read through a pointer and copied only when a rebuild is due).
//
// Threads: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "oskel/keymap/keymap.h"
#include "workbench/keys/keys.h"

namespace navo {
class Menu;
}

namespace pelko {

class Application;

// The click value of a recent-folder item: this prefix followed by the folder as stored.
inline constexpr std::string_view kRecentClickPrefix = "file.recent:";

struct NativeMenuSnapshot {
  const Application* owner = nullptr;  // the logical window the bar is for (by identity)
  std::string root;                    // its file root
  std::string theme, appearance;       // the preferences "theme" and "appearance"
  std::string locale;                  // the menu language in force
  std::string language;                // the raw language preference
  // The window's parsed keybindings, compared by identity; held so its address is never reused
  // while the snapshot lives.
  std::shared_ptr<const oskel::keymap::Map> keys;
  KeyPlace focus = KeyPlace::kWindow;  // the keyboard focus place
  int64_t notes = 0;                   // review comments of the file root
  bool vimControl = false;             // editor focused, Vim on outside Insert mode
  bool sessions = false;               // the sessions navigation is shown
  bool autoSave = false, sidebarRight = false, wordWrap = false, vim = false;
  bool projectTabs = false, projectIcons = false, blame = false;
  // The recent folders: a freshly taken snapshot reads the settings' list through recentSource;
  // the snapshot a bar was built from keeps its own copy in recent (recentSource null).
  const std::vector<std::string>* recentSource = nullptr;
  std::vector<std::string> recent;
  std::shared_ptr<navo::Menu> menu;  // the bar built from this snapshot; null until built

  const std::vector<std::string>& recentList() const {
    return recentSource != nullptr ? *recentSource : recent;
  }
};

// Whether a bar built from old still fits fresh: false without old; else every field but menu is
// equal (strings by content, owner and keys by identity, recent element by element).
bool sameNativeMenu(const NativeMenuSnapshot* old, const NativeMenuSnapshot& fresh);

// Fills s (reusing its strings) from the window; menu is left alone and recent is read by
// reference. The file root is the selected session's folder, else the project, else the folder
// workspace's key.
void takeNativeMenuSnapshot(Application& app, NativeMenuSnapshot& s);

// What the accelerator filter reads of the window.
struct MenuAccelFacts {
  const oskel::keymap::Map* keys = nullptr;  // the user's keymap; null: none
  KeyPlace focus = KeyPlace::kWindow;
  bool vimControl = false;  // the active document's Vim owns control keys (editor focused)
};

// The accelerator text shown (and routed) for a command whose default accelerator is accel:
// empty when the accelerator is empty or does not parse as one stroke (it could never be typed); when the
// user's keymap binds a chord beginning with that stroke or removes the command under one of its names; when
// Vim outside Insert mode has the editor and the stroke holds Ctrl but not Super; when a text input has the
// focus; when a terminal has the focus and does not give the stroke up for this command (on the platform the
// program runs on). Otherwise accel unchanged.
std::string nativeMenuAccel(std::string_view id, std::string_view accel,
                            const std::vector<std::string>& names, const MenuAccelFacts& facts);

// The label of a recent-folder item: a remote location as host, ":" and the path; a local folder
// as stored.
std::string recentMenuLabel(std::string_view entry);

// The window's file root: the selected session's folder, else the project, else the folder
// workspace's key.
std::string nativeFileRoot(Application& app);

// The review comments of the file root: the live review state's notes when there is one, else
// the saved folder record's, else 0.
int64_t nativeReviewCount(Application& app, const std::string& root);

}  // namespace pelko
