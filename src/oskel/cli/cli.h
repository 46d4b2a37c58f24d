// Puts the folder of the program's executable on the current user's PATH and takes it off again.
// A receipt (cli-command.json) records which folder was installed and whether installing added
// it, so uninstalling removes only what installing added and never an entry the user made. Every
// change re-reads the PATH first and refuses when someone changed it in between; a failed change
// puts the previous receipt back. The receipt is replaced atomically (flushed, then renamed), so a
// crash never leaves a torn one behind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace oskel::cli {

// A PATH value: entries separated by ";", stored as an expandable string or a plain one.
struct PathValue {
  std::string Text;
  bool Expand = false;
  bool operator==(const PathValue&) const = default;
};

// Where the PATH value lives.
class PathStore {
 public:
  virtual ~PathStore() = default;
  virtual base::Result<PathValue> Read() = 0;
  virtual base::Status Write(const PathValue& value) = 0;
};

// The current user's PATH in the registry (HKCU\<key>, value "Path"). An empty key name stands for
// "Environment"; with `notify`, a successful write announces the change to running programs. Off
// Windows both operations answer "not supported on this platform".
class UserPathStore final : public PathStore {
 public:
  explicit UserPathStore(std::string key_name = "", bool notify = true)
      : key_name_(std::move(key_name)), notify_(notify) {}
  base::Result<PathValue> Read() override;
  base::Status Write(const PathValue& value) override;

 private:
  std::string key_name_;
  bool notify_;
};

struct Change {
  std::string Directory;  // the installed or removed folder (empty: nothing to uninstall)
  bool Changed = false;   // whether the PATH value changed
};

// Installs the folder of `exe` (an absolute path named "PELKO.exe", any letter case).
base::Result<Change> InstallPath(PathStore& store, const std::string& receipt_path, const std::string& exe);
// Removes what the receipt says installing added, and the receipt.
base::Result<Change> UninstallPath(PathStore& store, const std::string& receipt_path);

// The same against the user's PATH with "cli-command.json" in `config_dir`.
base::Result<std::string> InstallSystem(const std::string& exe, const std::string& config_dir);
// The folders taken off PATH: the one folder when the value changed, else none.
base::Result<std::vector<std::string>> UninstallSystem(const std::string& config_dir);

inline constexpr std::string_view kReceiptName = "cli-command.json";
inline constexpr std::string_view kReceiptMark = "# Installed by Pelko Code: File > Install 'pelko' Command.";

// PATH entry helpers, exposed for tests: whether two entries name the same folder (quotes at both
// ends removed, cleaned, letter case ignored); whether a value names a folder; the value without
// the last entry naming a folder.
bool SameDir(std::string_view a, std::string_view b);
bool HasDir(std::string_view value, std::string_view dir);
std::string RemoveDir(std::string_view value, std::string_view dir);

}  // namespace oskel::cli
