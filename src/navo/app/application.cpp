// The application object's state: build markers, names, folders, readiness, the dock menu and the
// jump list. Run, the ready hand-over and the quit sequence are in the lifecycle room.
#include "navo/app/application.h"

#include <cstdlib>

#include "base/file.h"
#include "base/path.h"
#include "base/userdirs.h"
#include "navo/app/launch.h"
#include "navo/app/paths.h"
#include "navo/core/backend.h"
#include "navo/core/queue.h"

namespace navo {

// NAVO_PRODUCTION has to expand to a string literal, because its text is compared. A build that
// defines it as "0" is therefore still not a production build.
bool productionBuild() {
#ifdef NAVO_PRODUCTION
  return std::string_view(NAVO_PRODUCTION) == "1";
#else
  return false;
#endif
}

bool IsDev() {
  if (productionBuild()) return false;
  std::optional<std::string> env = base::GetEnv("NAVO_ENV");
  // An unset NAVO_ENV counts as development, and so does a near miss such as "Production", since
  // the comparison is exact.
  return !(env && *env == "production");
}

Application App;

namespace detail {
namespace {
// The development marker: NAVO_DEV exactly "1" in a build that is not a production build. The
// variable is removed in every case, so child processes never inherit it.
const bool kDevMarker = [] {
  std::optional<std::string> v = base::GetEnv("NAVO_DEV");
#ifdef _WIN32
  // On Windows, setting a variable to an empty value removes it. The value was copied into v
  // above, so the test below still sees it.
  _putenv_s("NAVO_DEV", "");
#else
  ::unsetenv("NAVO_DEV");
#endif
  return v && *v == "1" && !productionBuild();
}();
}  // namespace

bool devMarker() { return kDevMarker; }
}  // namespace detail

// ---- Dock and JumpList ----

std::shared_ptr<navo::Menu> Dock::Menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

void Dock::SetMenu(std::shared_ptr<navo::Menu> menu) {
  std::lock_guard lock(mu_);
  menu_ = std::move(menu);
}

std::vector<platform::JumpListTask> JumpList::Tasks() const {
  std::lock_guard lock(mu_);
  return tasks_;
}

base::Status JumpList::SetTasks(std::vector<platform::JumpListTask> tasks) {
  {
    // The lock covers only the copy into tasks_. It is released before onMain, so main-thread code
    // that calls Tasks in the meantime cannot deadlock with this call.
    std::lock_guard lock(mu_);
    tasks_ = tasks;
  }
  // Before the back end is up, storing the list is all that happens, and the call reports success.
  if (!App.initialized()) return {};
  base::Status result;
  // The lambda captures locals by reference and fills result, so this relies on onMain returning
  // only after the lambda has run.
  onMain([&] {
    platform::JumpList list;
    list.Tasks = tasks;
    result = CurrentBackend().App().SetJumpList(list);
  });
  return result;
}

// ---- Application ----

Application::Application()
    : readyFuture_(readyCh_.get_future().share()),
      dock_(std::make_unique<navo::Dock>()),
      jumpList_(std::make_unique<navo::JumpList>()) {}

// ready_ is tested and the function stored under one lock, so readiness cannot change between the
// two steps. Once ready, the function is posted after the lock is released.
void Application::WhenReady(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (!ready_) {
      whenReady_.push_back(std::move(fn));
      return;
    }
  }
  postMain(std::move(fn));
}

bool Application::IsReady() const {
  std::lock_guard lock(mu_);
  return ready_;
}

bool Application::initialized() const { return backendInitialized(); }

// The first non-empty source wins: the name set by the program, then the package's name, then the
// executable's file name. The package is asked only after initialisation, because packageInfo
// calls the back end and keeps its first answer.
std::string Application::Name() const {
  {
    std::lock_guard lock(mu_);
    if (!name_.empty()) return name_;
  }
  if (initialized()) {
    if (auto pkg = packageInfo(); pkg && !pkg->Name.empty()) return pkg->Name;
  }
  return nameFromExecutable(base::ExecutablePath());
}

std::string nameFromExecutable(const base::Result<std::string>& exe) {
  if (!exe) return "Navo";
  std::string base = base::filepath::Base(*exe);
  // "Notes.exe" gives "Notes", while "Notes.EXE" is kept whole because the suffix test is
  // case-sensitive.
  if (base.ends_with(".exe")) base.resize(base.size() - 4);
  return base;
}

void Application::SetName(std::string name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}

std::string Application::Version() const {
  {
    std::lock_guard lock(mu_);
    if (!version_.empty()) return version_;
  }
  // Unlike Name, there is no fallback to the executable: without a set version or a package the
  // result is empty.
  if (initialized()) {
    if (auto pkg = packageInfo()) return pkg->Version;
  }
  return "";
}

void Application::SetVersion(std::string version) {
  std::lock_guard lock(mu_);
  version_ = std::move(version);
}

std::shared_ptr<navo::Menu> Application::Menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

void Application::setMenu(std::shared_ptr<navo::Menu> menu, bool chosen) {
  std::lock_guard lock(mu_);
  menu_ = std::move(menu);
  // The flag is only ever raised here, so a later call with chosen false replaces the menu but
  // does not undo the record of an earlier choice.
  if (chosen) menuSet_ = true;
}

void Application::waitReady() { readyFuture_.wait(); }

std::string Application::activationPolicy() const {
  std::lock_guard lock(mu_);
  return policy_.empty() ? "regular" : policy_;
}

base::Result<std::string> Application::Path(const PathName& name) const {
  {
    std::lock_guard lock(mu_);
    auto it = paths_.find(name);
    // An empty override counts as none, so SetPath(name, "") brings the default folder back.
    if (it != paths_.end() && !it->second.empty()) return it->second;
  }
  DefaultPath d = TRY(defaultPath(name));
  // Either TRY ends the call with its error, so a returned default path that asks for creation has
  // had its folder made.
  if (d.create) TRY(base::MakeDirAll(d.path, 0755));
  return d.path;
}

void Application::SetPath(const PathName& name, std::string path) {
  std::lock_guard lock(mu_);
  paths_[name] = std::move(path);
}

}  // namespace navo
