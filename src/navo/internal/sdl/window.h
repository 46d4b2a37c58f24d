// A top-level SDL window behind one framework window: its geometry in device-independent
// pixels, state, abilities, title, background and menu snapshot; the close request of the window
// system goes through the handler's ShouldClose; a window with toolkit content owns its Surface.
// Child windows (a parent in the options) are destroyed with their parent. UI thread only.
#pragma once

#include <SDL2/SDL_video.h>

#include <memory>
#include <vector>

#include "navo/internal/platform/flyout.h"
#include "navo/internal/platform/window.h"
#include "navo/internal/sdl/loop.h"
#include "navo/internal/sdl/surface.h"

namespace navo::sdl {

class Window final : public platform::Window, public WindowSink, public std::enable_shared_from_this<Window> {
 public:
  // Errors "navo: cannot create a window" (with SDL's reason).
  static base::Result<std::shared_ptr<Window>> Create(Loop& loop, const platform::WindowOptions& options,
                                                      platform::WindowHandler* handler);
  ~Window() override;

  SDL_Window* SDLWindow() const { return window_; }
  const std::shared_ptr<platform::Menu>& MenuSnapshot() const { return menu_; }
  bool DocumentEdited() const { return edited_; }
  std::optional<platform::Color> Background() const { return background_; }
  // Destroys the window without asking (its children first); Closed is reported once.
  void Destroy();

  // ---- platform::Window ----
  void Show() override;
  void ShowInactive() override;
  void Hide() override;
  bool IsVisible() override;
  void Focus() override;
  void Blur() override;
  bool IsFocused() override;
  void Close() override { Destroy(); }
  void Maximize() override;
  void Unmaximize() override;
  bool IsMaximized() override;
  void Minimize() override;
  bool IsMinimized() override;
  void Restore() override;
  void SetFullScreen(bool on) override;
  bool IsFullScreen() override;
  platform::Rect Bounds() override;
  void SetBounds(platform::Rect r) override;
  platform::Rect ContentBounds() override;
  void SetContentBounds(platform::Rect r) override;
  void Center() override;
  void SetMinimumSize(platform::Size s) override;
  void SetMaximumSize(platform::Size s) override;
  void SetResizable(bool on) override;
  bool IsResizable() override;
  void SetMovable(bool on) override { movable_ = on; }
  bool IsMovable() override { return movable_; }
  void SetMinimizable(bool on) override { minimizable_ = on; }
  bool IsMinimizable() override { return minimizable_; }
  void SetMaximizable(bool on) override { maximizable_ = on; }
  bool IsMaximizable() override { return maximizable_; }
  void SetClosable(bool on) override { closable_ = on; }
  bool IsClosable() override { return closable_; }
  void SetAlwaysOnTop(bool on) override;
  bool IsAlwaysOnTop() override;
  void SetTitle(std::string_view title) override;
  std::string Title() override;
  void SetBackgroundColor(platform::Color c) override;
  void SetOpacity(double o) override;
  double Opacity() override;
  void SetDocumentEdited(bool edited) override { edited_ = edited; }
  void SetMenu(const std::shared_ptr<platform::Menu>& menu) override { menu_ = menu; }
  void CapturePage(std::function<void(base::Result<std::string>)> done) override;
  uintptr_t Handle() override;
  platform::Surface* Surface() override { return surface_.get(); }
  // Places a flyout window against its anchor (in its parent's client area, DIP) inside the work
  // area of the display that holds the anchor, flipping to the other side when only that fits;
  // a tray anchor (no tray here) centres it on the primary display. Nothing for other windows,
  // or while the parent is gone. A focusable flyout closes (through ShouldClose) when the focus
  // moves to a window outside it and the flyouts opened from it.
  void PlaceFlyout(const platform::Flyout& flyout, platform::Size size) override;

  // ---- WindowSink ----
  double Scale() override;
  void OnSurfaceEvent(const platform::SurfaceEvent& e) override;
  void OnWindowEvent(const SDL_WindowEvent& e) override;
  bool OnDropEvent(const platform::SurfaceEvent& e) override;

 private:
  Window(Loop& loop, platform::WindowHandler* handler) : loop_(loop), handler_(handler) {}
  // Shows the window, the wait for the window manager to map it bounded.
  void showBounded();
  int px(int dip);
  int dip(int px);
  // Paints the background colour where no content draws (windows without a surface).
  void paintBackground();
  // Whether w is this window or one of its children's, at any depth.
  bool holds(SDL_Window* w) const;
  // Closes a focusable flyout that lost the focus to a window outside its family, when its
  // handler agrees.
  void dismissFlyout();

  Loop& loop_;
  platform::WindowHandler* handler_;
  SDL_Window* window_ = nullptr;
  Uint32 id_ = 0;
  std::unique_ptr<sdl::Surface> surface_;
  std::weak_ptr<Window> parent_;
  std::shared_ptr<platform::Flyout> flyout_;  // the placement of a flyout window, else null
  platform::Size flyoutSize_;
  std::vector<std::weak_ptr<Window>> children_;
  std::optional<platform::Color> background_;
  std::shared_ptr<platform::Menu> menu_;
  bool edited_ = false;
  bool movable_ = true, minimizable_ = true, maximizable_ = true, closable_ = true;
  bool maximized_ = false;
  bool closed_ = false;
};

}  // namespace navo::sdl
