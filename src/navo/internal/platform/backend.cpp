#include "navo/internal/platform/backend.h"

#include <atomic>
#include <memory>

#include "base/file.h"

namespace navo::platform {
namespace {

std::shared_ptr<const Texts> defaultTexts() {
  Texts t;
  t.OK = "OK";
  t.Cancel = "Cancel";
  t.Open = "Open";
  t.Save = "Save";
  t.SelectFolder = "Select Folder";
  t.About = std::string("About ") + '\0';
  return std::make_shared<const Texts>(std::move(t));
}

std::atomic<std::shared_ptr<const Texts>>& textsSlot() {
  static std::atomic<std::shared_ptr<const Texts>> slot{defaultTexts()};
  return slot;
}

}  // namespace

Texts CurrentTexts() { return *textsSlot().load(); }

void SetTexts(Texts texts) { textsSlot().store(std::make_shared<const Texts>(std::move(texts))); }

base::Status Backend::ReplaceFile(const std::string& destination, const std::string& source) {
  return base::Rename(source, destination);
}

}  // namespace navo::platform
