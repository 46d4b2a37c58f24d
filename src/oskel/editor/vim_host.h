// The Vim emulation's host over one editor view: the engine reads the view's document, changes it through the
// view's edit (one undo step, or joined as the history group says), steps its history, reaches the
// clipboard through functions the window provides, scrolls the view and runs the line operations; its
// queued steps go on the view's command list.
#pragma once

#include <functional>
#include <string>

#include "oskel/editor/vim.h"

namespace oskel::editor {

class EditorView;

// The window's clipboard as Vim reaches it. Without functions the clipboard reads empty and ignores
// writes, as the window's services do once the window is gone.
struct VimClipboard {
  std::function<std::string()> read;
  std::function<void(const std::string&)> write;
};

class EditorVimHost final : public VimHost {
 public:
  explicit EditorVimHost(EditorView& view) : v_(view) {}

  navo::ui::TextSnapshot snapshot() override;
  Sel selection() override;
  void setSelection(Sel s) override;
  void apply(const EditBatch& batch) override;
  bool undo() override;
  bool redo() override;
  void setGroup(VimGroup g) override;
  void observe() override;
  std::string clipboard() override;
  void setClipboard(const std::string& text) override;
  float lineHeight() override;
  float scrollY() override;
  float scrollMax() override;
  void setScrollY(float y) override;
  void indentLines(bool outdent) override;
  void toggleComment() override;
  void insertLine(bool above) override;
  void queue(std::function<void()> step) override;
  bool queued() override;

  VimClipboard clip;

 private:
  EditorView& v_;
};

}  // namespace oskel::editor
