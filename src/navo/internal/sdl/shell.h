// Shell services of the Linux back end. URLs open through xdg-open, started directly (no shell
// reads the URL) and only after the URL passed platform::CheckExternalURL; items go to the
// freedesktop.org trash of the user, or the call fails: nothing is ever deleted instead.
#pragma once

#include "navo/internal/platform/platform.h"

namespace navo::sdl {

class Shell final : public platform::Shell {
 public:
  void Beep() override;
  base::Result<std::string> FileIcon(std::string_view, int) override { return base::Fail(base::kNotSupported); }
  base::Status OpenApplication(std::string_view path) override;
  base::Status OpenExternal(std::string_view url) override;
  base::Status OpenPath(std::string_view path) override;
  void ShowItemInFolder(std::string_view path) override;
  base::Status TrashItem(std::string_view path) override;
};

// Moves path into the trash under trash_dir ("<data home>/Trash": files/ and info/), writing the
// .trashinfo record first; fails without touching path when it cannot be moved by a rename (an
// item on another file system included).
base::Status MoveToTrash(const std::string& path, const std::string& trash_dir);

// The user's trash folder: $XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash.
base::Result<std::string> UserTrashDir();

}  // namespace navo::sdl
