// The clipboard of the Linux back end. With the back end's own display connection it owns the X
// clipboard selection itself: other programs get every format of what was copied (text,
// "text/uri-list", "text/html", "image/png", the toolkit's own formats), and reads of what other
// programs copied take their formats as transfer formats, at most 64 MiB per representation;
// while this process owns the clipboard, reads are answered from memory. Without that connection
// text goes through SDL and other formats are kept in this process, answered only while the
// system clipboard still holds the text put there. UI thread only (the selection is served by the
// loop).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "navo/internal/platform/platform.h"
#include "navo/internal/sdl/selection.h"

namespace navo::sdl {

class Clipboard final : public platform::Clipboard {
 public:
  // Text through SDL, other formats in this process.
  Clipboard() = default;
  // Through the display connection side answers (when it answers one).
  explicit Clipboard(std::function<SideDisplay*()> side) : side_(std::move(side)) {}
  ~Clipboard() override;

  std::vector<std::string> AvailableFormats() override;
  base::Status Clear() override;
  void Close() override;
  // Hands the contents to the desktop's clipboard manager; platform::kClipboardNotPersisted
  // without one, or (without the display connection) when data of other formats, kept in this
  // process, would be lost.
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

  // The X clipboard, once the display connection is there.
  SelectionOwner* selection();
  // The X target that carries format among the owner's targets, empty when none does.
  static std::string targetFor(const std::vector<std::string>& targets, std::string_view format);
  base::Result<std::string> readSystem(std::string_view format);

  std::function<SideDisplay*()> side_;
  std::unique_ptr<SelectionOwner> selection_;
  std::optional<transfer::Data> data_;
  std::string text_;  // the text we gave the system with data_
  std::function<void()> released_;
};

}  // namespace navo::sdl
