// Plain records that cross between the framework and a desktop back end beside the surface's:
// the application's own records, dialogs, file watching, notifications, jump lists, cookies,
// displays and the platform's standard button texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/platform.h"

namespace navo::platform {

// ---- application ----

struct AppOptions {
  std::string Name;
  std::string ActivationPolicy;  // how the application presents itself; ignored where meaningless
};

// An installed application.
struct Application {
  std::string Name, ID, Path;
  bool operator==(const Application&) const = default;
};

// The installed package of this program, when it runs packaged.
struct PackageInfo {
  std::string Name, Version, Identifier;
  bool operator==(const PackageInfo&) const = default;
};

struct AboutPanelOptions {
  std::string ApplicationName, ApplicationVersion, Version, Copyright, Credits;
};

struct Notification {
  std::string ID, Title, Subtitle, Body;
  bool Silent = false;
  std::string Group;
};

struct JumpListTask {
  std::string Title, Description, Path;
  std::vector<std::string> Args;
  std::string WorkingDir, IconPath;
  int IconIndex = 0;
  bool operator==(const JumpListTask&) const = default;
};
struct JumpList {
  std::vector<JumpListTask> Tasks;
};

struct Cookie {
  std::string Name, Value, Domain, Path;
  std::chrono::system_clock::time_point Expires;
  bool Secure = false, HTTPOnly = false;
  std::string SameSite;
};
struct CookieKey {
  std::string Name, Domain, Path;
};

struct NetworkStatus {
  bool Online = false, Metered = false;
  bool operator==(const NetworkStatus&) const = default;
};

// Bounds and WorkArea are in device pixels.
struct Display {
  int64_t ID = 0;
  std::string Label;
  Rect Bounds, WorkArea;
  double ScaleFactor = 1;
  int Rotation = 0;  // degrees
  bool Internal = false, Primary = false;
  bool operator==(const Display&) const = default;
};

// The platform's standard button texts. In About the first NUL character stands for the
// application's name.
struct Texts {
  std::string OK, Cancel, Open, Save, SelectFolder, About;
  bool operator==(const Texts&) const = default;
};

// The texts native dialogs and panels use now: a process-wide value that SetTexts replaces
// atomically; safe from any thread.
Texts CurrentTexts();
void SetTexts(Texts texts);

// The credential store's answer for a missing credential; compare with base::Is.
inline constexpr base::ErrorKind kSecretNotFound{"navo: secret not found"};
// The clipboard changed hands while this program read or persisted its own data.
inline constexpr base::ErrorKind kClipboardChanged{"navo: clipboard contents changed while reading"};
// Flush: nothing on the desktop keeps the clipboard's contents once this program exits.
inline constexpr base::ErrorKind kClipboardNotPersisted{"navo: desktop cannot persist clipboard contents"};
// The user turned notifications off for this program.
inline constexpr base::ErrorKind kNotificationsDenied{"navo: the user does not allow notifications"};

// ---- dialogs ----

struct MessageBoxOptions {
  std::string Type;  // "info", "error", "warning" or "question"; anything else shows no icon
  std::string Title, Message, Detail;
  std::vector<std::string> Buttons;  // none gives a single "OK"
  int DefaultID = 0, CancelID = 0;   // button indexes
  std::string CheckboxLabel;
  bool CheckboxChecked = false;
};
struct MessageBoxResult {
  int Response = 0;  // the index of the chosen button
  bool CheckboxChecked = false;
  bool operator==(const MessageBoxResult&) const = default;
};

struct FileFilter {
  std::string Name;
  std::vector<std::string> Extensions;  // without dots
};

struct OpenDialogOptions {
  std::string Title, DefaultPath, ButtonLabel, Message;
  std::vector<FileFilter> Filters;
  bool OpenFiles = false, OpenDirectories = false, Multiple = false, ShowHiddenFiles = false,
       CreateDirectories = false, TreatPackagesAsDirectories = false;
};
struct SaveDialogOptions {
  std::string Title, DefaultPath, ButtonLabel, Message, NameFieldLabel;
  std::vector<FileFilter> Filters;
  bool ShowHiddenFiles = false, CreateDirectories = false, TreatPackagesAsDirectories = false;
};

// ---- file watching ----

// The kind of a file change; the values are the framework's file-watch kinds.
using FileWatchKind = uint8_t;

// The metadata of a watched file as last seen.
struct FileWatchInfo {
  bool Exists = false;
  bool Directory = false;
  int64_t Size = 0;
  int64_t ModTimeNanos = 0;
  uint32_t Mode = 0;
  bool operator==(const FileWatchInfo&) const = default;
};

struct FileWatchTarget {
  uint64_t ID = 0;  // chosen by the caller
  std::string Path;
  bool Directory = false;
  FileWatchInfo Info;
  bool Subtree = false;  // watch the whole tree
};

struct FileWatchNotice {
  uint64_t Target = 0;  // the target's ID
  FileWatchKind Kind = 0;
  std::string Name;  // the changed entry
  std::optional<base::Error> Err;  // set when watching failed
};

}  // namespace navo::platform
