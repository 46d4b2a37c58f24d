// File dialogs of the Linux back end. SDL draws no file dialogs, so an open or save dialog takes
// its answer from a script that a test installs; without a script the answer is
// base::kNotSupported, never an invented path.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "navo/internal/platform/records.h"

namespace navo::sdl {

// The answers scripted dialogs give; each function sees the options the dialog was asked with.
// A cancelled dialog answers no paths (an empty path) and no error.
struct DialogScript {
  std::function<base::Result<std::vector<std::string>>(const platform::OpenDialogOptions&)> open;
  std::function<base::Result<std::string>(const platform::SaveDialogOptions&)> save;
};

// Installs the script for the dialogs that follow; an empty function removes that answer. Any
// thread.
void SetDialogScript(DialogScript script);

// The open and save dialogs: the script's answer, else base::kNotSupported. The callback runs
// before the call returns.
void ShowScriptedOpenDialog(const platform::OpenDialogOptions& options,
                            const std::function<void(base::Result<std::vector<std::string>>)>& done);
void ShowScriptedSaveDialog(const platform::SaveDialogOptions& options,
                            const std::function<void(base::Result<std::string>)>& done);

}  // namespace navo::sdl
