/*
 * Gives every native check a fixed failure without probing anything. The chrome probe and the
 * restore check run their callback inside the call, while the multi-window check posts it to the
 * source window.
 */
#include "workbench/selftest/native_pending.h"

#include "base/log.h"
#include "workbench/app/application.h"
#include "workbench/selftest/report.h"

namespace pelko {

void smokeNativeChrome(Application&, NativeChromeDone done) {
  done(base::Fail("the native menu and caption probe is not available yet"), NativeChromeProof{});
}

void smokeNativeWindows(Application& source, const std::string&, std::function<void(base::Status)> done) {
  source.post(
      [done = std::move(done)] { done(base::Fail("the native multi-window check is not available yet")); });
}

void smokeNativeRestore(WindowGroup&, const std::string& reportPath,
                        std::optional<std::vector<oskel::settings::NativeFrame>>,
                        std::function<void(bool passed)> finished) {
  base::Json report = {{"passed", false}, {"error", "the window-restore check is not available yet"}};
  // A failed write is only logged; finished still runs with false.
  if (auto st = writeSmokeReport(reportPath, report); !st) base::LogLine(st.error().Message());
  finished(false);
}

}  // namespace pelko
