// The shell and dialog modules: each operation runs the back end's service on the main thread
// and hands its result back unchanged.
#include "navo/app/application.h"
#include "navo/core/backend.h"
#include "navo/modules/modules.h"
#include "navo/core/queue.h"
#include "navo/window/window.h"

namespace navo {

ShellModule Shell;
DialogModule Dialog;

namespace {

base::Error stopped() { return base::Error("navo: the event loop has stopped"); }

// Runs op on the main thread; "the event loop has stopped" when it never runs.
template <class T>
T onMainOr(std::function<T()> op) {
  // Starts as the failure so that an op that never runs needs no separate check. T must therefore
  // be constructible from base::Fail, as both Status and Result are.
  T result = base::Fail(stopped());
  // Both result and op are captured by reference, which is sound only because onMain waits for the
  // call to finish.
  onMain([&] { result = op(); });
  return result;
}

// The platform window of a dialog's parent on the main thread; null without one.
platform::Window* ownerOf(const std::shared_ptr<Window>& parent) {
  if (!parent) return nullptr;
  return parent->Native().get();
}

// Copies everything except Parent, which the caller passes on separately so that ownerOf can
// resolve it on the main thread.
platform::MessageBoxOptions messageBoxOptions(const MessageOptions& o) {
  platform::MessageBoxOptions p;
  p.Type = o.Type;
  p.Title = o.Title;
  p.Message = o.Message;
  p.Detail = o.Detail;
  p.Buttons = o.Buttons;
  p.DefaultID = o.DefaultID;
  p.CancelID = o.CancelID;
  p.CheckboxLabel = o.CheckboxLabel;
  p.CheckboxChecked = o.CheckboxChecked;
  return p;
}

// Queues the dialog on the main thread (also when called there) and waits for its completion;
// the main thread keeps its loop running meanwhile.
template <class T>
base::Result<T> runDialog(std::function<void(std::function<void(base::Result<T>)>)> show) {
  // The posted function and the completion callback each hold the queue, so it outlives whichever
  // of them ends first; the dialog may complete long after show has returned.
  auto q = std::make_shared<ResultQueue<base::Result<T>>>();
  // show is moved into the posted function, so whatever it needs must be captured by value, as
  // Open, Save and Message do with their options and parent.
  bool queued = postMain([q, show = std::move(show)] {
    show([q](base::Result<T> r) { deliver(*q, std::move(r)); });
  });
  // Without this return, await would wait for a result that nobody is left to deliver.
  if (!queued) return base::Fail(stopped());
  return await(*q);
}

}  // namespace

// ---- shell ----

base::Status ShellModule::OpenExternal(std::string_view url) {
  needsApp("Shell.OpenExternal");
  std::string u(url);
  // The lambda may refer to the local u because onMainOr waits for it. The other shell operations
  // with a path follow the same pattern.
  return onMainOr<base::Status>([&] { return CurrentBackend().Shell().OpenExternal(u); });
}

void ShellModule::ShowItemInFolder(std::string_view path) {
  needsApp("Shell.ShowItemInFolder");
  std::string p(path);
  // There is no result to carry a failure, so a stopped loop goes unreported here, and in Beep as
  // well.
  onMain([&] { CurrentBackend().Shell().ShowItemInFolder(p); });
}

base::Status ShellModule::TrashItem(std::string_view path) {
  needsApp("Shell.TrashItem");
  std::string p(path);
  return onMainOr<base::Status>([&] { return CurrentBackend().Shell().TrashItem(p); });
}

base::Status ShellModule::OpenPath(std::string_view path) {
  needsApp("Shell.OpenPath");
  std::string p(path);
  return onMainOr<base::Status>([&] { return CurrentBackend().Shell().OpenPath(p); });
}

void ShellModule::Beep() {
  needsApp("Shell.Beep");
  onMain([] { CurrentBackend().Shell().Beep(); });
}

base::Result<std::string> ShellModule::FileIcon(std::string_view path, int size) {
  needsApp("Shell.FileIcon");
  std::string p(path);
  return onMainOr<base::Result<std::string>>([&] { return CurrentBackend().Shell().FileIcon(p, size); });
}

base::Result<std::vector<platform::Application>> ShellModule::InstalledApps() {
  needsApp("Shell.InstalledApps");
  // The list comes from the back end itself, not from its Shell service as in the other
  // operations.
  return onMainOr<base::Result<std::vector<platform::Application>>>(
      [] { return CurrentBackend().Applications(); });
}

base::Status ShellModule::LaunchApp(std::string_view path) {
  needsApp("Shell.LaunchApp");
  std::string p(path);
  return onMainOr<base::Status>([&] { return CurrentBackend().Shell().OpenApplication(p); });
}

// ---- dialogs ----

base::Result<std::vector<std::string>> DialogModule::Open(const OpenDialogOptions& o) {
  needsApp("Dialog.Open");
  platform::OpenDialogOptions p;
  p.Title = o.Title;
  p.DefaultPath = o.DefaultPath;
  p.ButtonLabel = o.ButtonLabel;
  p.Message = o.Message;
  p.Filters = o.Filters;
  // One option sets both flags, so the dialog picks either files or folders: Directory false gives
  // OpenFiles true and OpenDirectories false, and Directory true the reverse.
  p.OpenFiles = !o.Directory;
  p.OpenDirectories = o.Directory;
  p.Multiple = o.Multiple;
  p.ShowHiddenFiles = o.ShowHiddenFiles;
  p.CreateDirectories = o.CreateDirectories;
  p.TreatPackagesAsDirectories = o.TreatPackagesAsDirectories;
  // The posted function owns this copy, which keeps the window alive until the dialog is shown.
  // Its native window is looked up only then, on the main thread, and not here on the caller's
  // thread.
  std::shared_ptr<Window> parent = o.Parent;
  return runDialog<std::vector<std::string>>([p, parent](auto done) {
    CurrentBackend().Dialogs().ShowOpenDialog(ownerOf(parent), p, std::move(done));
  });
}

base::Result<std::string> DialogModule::Save(const SaveDialogOptions& o) {
  needsApp("Dialog.Save");
  platform::SaveDialogOptions p;
  p.Title = o.Title;
  p.DefaultPath = o.DefaultPath;
  p.ButtonLabel = o.ButtonLabel;
  p.Message = o.Message;
  p.NameFieldLabel = o.NameFieldLabel;
  p.Filters = o.Filters;
  p.ShowHiddenFiles = o.ShowHiddenFiles;
  p.CreateDirectories = o.CreateDirectories;
  p.TreatPackagesAsDirectories = o.TreatPackagesAsDirectories;
  std::shared_ptr<Window> parent = o.Parent;
  // As in Open, options and parent are captured by value. Cancelling is not turned into an error
  // here: whatever the service hands to done is returned as it is.
  return runDialog<std::string>([p, parent](auto done) {
    CurrentBackend().Dialogs().ShowSaveDialog(ownerOf(parent), p, std::move(done));
  });
}

base::Result<platform::MessageBoxResult> DialogModule::Message(const MessageOptions& o) {
  needsApp("Dialog.Message");
  // The options are converted on the calling thread, so the posted function does not touch the
  // caller's MessageOptions.
  platform::MessageBoxOptions p = messageBoxOptions(o);
  std::shared_ptr<Window> parent = o.Parent;
  return runDialog<platform::MessageBoxResult>([p, parent](auto done) {
    CurrentBackend().Dialogs().ShowMessageBox(ownerOf(parent), p, std::move(done));
  });
}

base::Status DialogModule::Error(std::string_view title, std::string_view text) {
  // Checked here although Message checks again, so that a call made too early is reported under
  // this operation's name and not as Dialog.Message.
  needsApp("Dialog.Error");
  MessageOptions o;
  o.Type = "error";
  o.Title = title;
  o.Message = text;
  // Buttons is left empty, which gives the single OK. The chosen button and the check box carry no
  // information then, so only a failure to show the box is passed on.
  auto r = Message(o);
  if (!r) return base::Fail(r.error());
  return base::Ok();
}

}  // namespace navo
