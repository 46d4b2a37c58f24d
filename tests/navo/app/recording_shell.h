// A platform shell for the framework's tests on the loop back end: it records every call (one
// text line each, URLs with the thread they were opened on) and opens only https URLs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "navo/internal/platform/platform.h"
#include "navo/queue.h"

namespace navo::testing {

struct RecordingShell final : platform::Shell {
  std::vector<std::string> calls;
  void Beep() override { calls.push_back("beep"); }
  base::Result<std::string> FileIcon(std::string_view, int) override { return base::Fail(base::kNotSupported); }
  base::Status OpenApplication(std::string_view p) override {
    calls.push_back("app " + std::string(p));
    return base::Ok();
  }
  base::Status OpenExternal(std::string_view u) override {
    calls.push_back("url " + std::string(u) + (isMainThread() ? " main" : " other"));
    return u.starts_with("https:") ? base::Ok() : base::Fail("navo: refused");
  }
  base::Status OpenPath(std::string_view p) override {
    calls.push_back("path " + std::string(p));
    return base::Ok();
  }
  void ShowItemInFolder(std::string_view p) override { calls.push_back("show " + std::string(p)); }
  base::Status TrashItem(std::string_view p) override {
    calls.push_back("trash " + std::string(p));
    return base::Fail("navo: cannot move " + std::string(p) + " to the trash");
  }
};

}  // namespace navo::testing
