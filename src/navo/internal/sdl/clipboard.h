// The clipboard of the Linux back end: text goes through SDL to the system clipboard; other
// formats (HTML, images, the toolkit's own formats) are kept in this process and answered only
// while the system clipboard still holds the text this process put there, so a copy made by
// another program replaces them. UI thread only (SDL's clipboard is served by its event loop).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "navo/internal/platform/platform.h"

namespace navo::sdl {

class Clipboard final : public platform::Clipboard {
 public:
  ~Clipboard() override;

  std::vector<std::string> AvailableFormats() override;
  base::Status Clear() override;
  void Close() override;
  // Hands the text to the desktop's clipboard manager; platform::kClipboardNotPersisted without
  // one, or when data of other formats (kept in this process) would be lost.
  base::Status Flush() override;
  std::vector<transfer::Format> Formats() override;
  base::Result<transfer::Data> ReadData(const std::vector<transfer::Format>& formats) override;
  base::Result<std::string> ReadHTML() override;
  base::Result<std::string> ReadImage() override;
  base::Result<std::string> ReadText() override;
  base::Status WriteData(const transfer::Data& data, std::function<void()> released) override;
  base::Status WriteHTML(std::string_view html) override;
  base::Status WriteImage(std::string_view png) override;
  base::Status WriteText(std::string_view text) override;

 private:
  // The in-process data while the system clipboard still shows our text, else nothing (and the
  // data is released).
  std::optional<transfer::Data> owned();
  base::Result<std::string> systemText();
  base::Status put(transfer::Data data, std::function<void()> released);
  void release();

  std::optional<transfer::Data> data_;
  std::string text_;  // the text we gave the system with data_
  std::function<void()> released_;
};

}  // namespace navo::sdl
