// The back end of a platform without one yet: Init fails with "not supported on this platform",
// so App.Run returns that error; services answer their empty values or the same error.
#include <thread>

#include "navo/core/backend.h"

namespace navo {
namespace {

using base::kNotSupported;

class NoClipboard final : public platform::Clipboard {
 public:
  std::vector<std::string> AvailableFormats() override { return {}; }
  base::Status Clear() override { return base::Fail(kNotSupported); }
  void Close() override {}
  base::Status Flush() override { return base::Fail(kNotSupported); }
  std::vector<transfer::Format> Formats() override { return {}; }
  base::Result<transfer::Data> ReadData(const std::vector<transfer::Format>&) override {
    return base::Fail(kNotSupported);
  }
  base::Result<std::string> ReadHTML() override { return base::Fail(kNotSupported); }
  base::Result<std::string> ReadImage() override { return base::Fail(kNotSupported); }
  base::Result<std::string> ReadText() override { return base::Fail(kNotSupported); }
  base::Status WriteData(const transfer::Data&, std::function<void()>) override {
    return base::Fail(kNotSupported);
  }
  base::Status WriteHTML(std::string_view) override { return base::Fail(kNotSupported); }
  base::Status WriteImage(std::string_view) override { return base::Fail(kNotSupported); }
  base::Status WriteText(std::string_view) override { return base::Fail(kNotSupported); }
};

class NoTheme final : public platform::Theme {
 public:
  platform::FontRendering FontRendering() override { return {}; }
  bool IsDark() override { return source_ == "dark"; }
  platform::Preferences Preferences() override { return {}; }
  void SetSource(std::string_view source) override { source_ = source; }
  std::string UIFont() override { return {}; }

 private:
  std::string source_;
};

class NoShell final : public platform::Shell {
 public:
  void Beep() override {}
  base::Result<std::string> FileIcon(std::string_view, int) override { return base::Fail(kNotSupported); }
  base::Status OpenApplication(std::string_view) override { return base::Fail(kNotSupported); }
  base::Status OpenExternal(std::string_view) override { return base::Fail(kNotSupported); }
  base::Status OpenPath(std::string_view) override { return base::Fail(kNotSupported); }
  void ShowItemInFolder(std::string_view) override {}
  base::Status TrashItem(std::string_view) override { return base::Fail(kNotSupported); }
};

class NoDialogs final : public platform::Dialogs {
 public:
  void ShowMessageBox(platform::Window*, const platform::MessageBoxOptions&,
                      std::function<void(base::Result<platform::MessageBoxResult>)> done) override {
    done(base::Fail(kNotSupported));
  }
  void ShowOpenDialog(platform::Window*, const platform::OpenDialogOptions&,
                      std::function<void(base::Result<std::vector<std::string>>)> done) override {
    done(base::Fail(kNotSupported));
  }
  void ShowSaveDialog(platform::Window*, const platform::SaveDialogOptions&,
                      std::function<void(base::Result<std::string>)> done) override {
    done(base::Fail(kNotSupported));
  }
};

class NoNetwork final : public platform::Network {
 public:
  platform::NetworkStatus Status() override { return {}; }
  void Watch() override {}
};

class NoPower final : public platform::Power {
 public:
  std::chrono::milliseconds IdleTime() override { return {}; }
  std::function<void()> KeepAwake(bool, std::string_view) override { return [] {}; }
  bool OnBattery() override { return false; }
  void Watch() override {}
};

class NoScreen final : public platform::Screen {
 public:
  platform::Point CursorPoint() override { return {}; }
  std::vector<platform::Display> Displays() override { return {}; }
};

class NoSecrets final : public platform::Secrets {
 public:
  base::Status DeleteSecret(std::string_view, std::string_view) override { return base::Fail(kNotSupported); }
  base::Result<std::string> Secret(std::string_view, std::string_view) override {
    return base::Fail(kNotSupported);
  }
  base::Status SetSecret(std::string_view, std::string_view, std::string_view) override {
    return base::Fail(kNotSupported);
  }
};

class NoAppController final : public platform::AppController {
 public:
  std::vector<std::string> PreferredLanguages() override { return {}; }
  platform::Region Region() override {
    platform::Region r;
    r.FirstWeekday = -1;
    return r;
  }
};

class UnsupportedBackend final : public platform::Backend {
 public:
  // There is no loop (Run fails), so timers never fire.
  uint64_t AddTimer(std::chrono::milliseconds, std::function<void()>) override { return 0; }
  platform::AppController& App() override { return app_; }
  void CancelTimer(uint64_t) override {}
  platform::Clipboard& Clipboard() override { return clipboard_; }
  platform::Dialogs& Dialogs() override { return dialogs_; }
  base::Status Init(platform::AppHandler*, const platform::AppOptions&) override {
    return base::Fail(kNotSupported);
  }
  bool IsMainThread() override { return std::this_thread::get_id() == detail::mainThreadId(); }
  std::string Name() override { return "unsupported"; }
  platform::Network& Network() override { return network_; }
  base::Result<std::shared_ptr<platform::Window>> NewWindow(const platform::WindowOptions&,
                                                            platform::WindowHandler*) override {
    return base::Fail(kNotSupported);
  }
  void PopupMenu(const std::shared_ptr<platform::Menu>&, platform::Window*, std::optional<platform::Point>) override {}
  platform::Power& Power() override { return power_; }
  void Quit() override {}
  base::Status Run() override { return base::Fail(kNotSupported); }
  platform::Screen& Screen() override { return screen_; }
  platform::Secrets& Secrets() override { return secrets_; }
  void SetApplicationMenu(const std::shared_ptr<platform::Menu>&) override {}
  platform::Shell& Shell() override { return shell_; }
  void Signal() override {}
  void Step() override { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }
  platform::Theme& Theme() override { return theme_; }
  void UpdateMenuItem(const platform::MenuItem&) override {}
  void Wake() override {}

 private:
  NoAppController app_;
  NoClipboard clipboard_;
  NoDialogs dialogs_;
  NoNetwork network_;
  NoPower power_;
  NoScreen screen_;
  NoSecrets secrets_;
  NoShell shell_;
  NoTheme theme_;
};

}  // namespace

std::unique_ptr<platform::Backend> NewUnsupportedBackend() { return std::make_unique<UnsupportedBackend>(); }

}  // namespace navo
