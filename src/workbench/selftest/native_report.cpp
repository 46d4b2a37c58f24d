#include "workbench/selftest/native_report.h"

#include <optional>

#include "base/file.h"
#include "navo/window.h"
#include "workbench/app/application.h"
#include "workbench/frames/window_group.h"
#include "workbench/selftest/report.h"
#include "workbench/selftest/threads.h"

namespace pelko {

std::shared_ptr<navo::Window> frameworkWindowOf(Application& w) {
  NativeFrame* f = w.frames().nativeFrame();
  return f != nullptr && f->win != nullptr ? f->win->framework() : nullptr;
}

base::Status writeNativeReport(const std::string& path, const nlohmann::json& report, uint32_t mode) {
  // One encoding for every report of the self test.
  TRY(base::WriteFile(path, encodeSmokeReport(base::Json(report)), mode));
  return base::Chmod(path, mode);
}

base::Status writeWindowCapture(std::stop_token stop, navo::Window& window, const std::string& path) {
  // The capture itself runs on the UI thread (where the window's own capture runs at once), so a
  // teardown asking the task to stop never waits for it.
  std::optional<base::Result<std::string>> captured;
  if (!onMainUnless(stop, [&] { captured = window.CapturePage(); }) || !captured)
    return base::Fail("navo: the capture did not finish");
  std::string png = TRY(std::move(*captured));
  TRY(base::WriteFile(path, png, 0600));
  return base::Chmod(path, 0600);
}

}  // namespace pelko
