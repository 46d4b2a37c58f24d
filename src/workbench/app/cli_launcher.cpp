// The two commands that put the running executable on the user's PATH and take it off again.
// The installer (PATH editing and its receipt) belongs to the launcher package; this side runs
// it as a job and reports the outcome on the status line.
#include "base/path.h"
#include "base/strings.h"
#include "base/userdirs.h"
#include "oskel/cli/cli.h"
#include "workbench/app/application.h"

namespace pelko {

namespace {

// The receipt folder: the user configuration folder joined with "Pelko Code".
base::Result<std::string> receiptFolder() {
  std::string config = TRY(base::UserConfigDir());
  return base::filepath::Join(config, "Pelko Code");
}

}  // namespace

void Application::installCLI() {
  job("Installing the pelko command…", [this](std::stop_token) -> base::Result<std::function<void()>> {
    std::string exe = TRY(base::ExecutablePath());
    std::string receipts = TRY(receiptFolder());
    std::string folder = TRY(oskel::cli::InstallSystem(exe, receipts));
    return std::function<void()>([this, folder] {
      setStatus("pelko command installed: " + folder + " · restart your terminal to use it");
    });
  });
}

void Application::uninstallCLI() {
  job("Uninstalling the pelko command…", [this](std::stop_token) -> base::Result<std::function<void()>> {
    std::string receipts = TRY(receiptFolder());
    std::vector<std::string> removed = TRY(oskel::cli::UninstallSystem(receipts));
    return std::function<void()>([this, removed] {
      if (removed.empty()) {
        setStatus("No managed pelko command was installed");
        return;
      }
      setStatus("Removed the managed pelko command: " + base::Join(removed, ", ") +
                " · restart your terminal");
    });
  });
}

}  // namespace pelko
